#include "qax-server/character/SkillMgrService.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/packets/Skill.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/Skill.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/ItemFactory.h"

/************************************************************************/
/* SkillMgrService                                                      */
/************************************************************************/
SkillMgrService::SkillMgrService(PyServiceMgr* mgr) : PyService(mgr, "skillMgr") {}

PyBoundObject* SkillMgrService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    _LogBindRequest("SkillMgrService", bindArgs);
    return new SkillMgrBound(mManager);
}

/************************************************************************/
/* SkillMgrBound                                                        */
/************************************************************************/
SkillMgrBound::SkillMgrBound(PyServiceMgr* mgr) : PyBoundObject(mgr)
{
    mName = "SkillMgrBound";
    RegisterCall("InjectSkillIntoBrain", &SkillMgrBound::Handle_InjectSkillIntoBrain);
    RegisterCall("CharStartTrainingSkillByTypeID", &SkillMgrBound::Handle_CharStartTrainingSkillByTypeID);
    RegisterCall("CharStopTrainingSkill", &SkillMgrBound::Handle_CharStopTrainingSkill);
    RegisterCall("GetEndOfTraining", &SkillMgrBound::Handle_GetEndOfTraining);
    RegisterCall("GetSkillHistory", &SkillMgrBound::Handle_GetSkillHistory);
    RegisterCall("CharAddImplant", &SkillMgrBound::Handle_CharAddImplant);
    RegisterCall("RemoveImplantFromCharacter", &SkillMgrBound::Handle_RemoveImplantFromCharacter);
    RegisterCall("GetSkillQueueAndFreePoints", &SkillMgrBound::Handle_GetSkillQueueAndFreePoints);
    RegisterCall("SaveSkillQueue", &SkillMgrBound::Handle_SaveSkillQueue);
    RegisterCall("AddToEndOfSkillQueue", &SkillMgrBound::Handle_AddToEndOfSkillQueue);
    RegisterCall("GetRespecInfo", &SkillMgrBound::Handle_GetRespecInfo);
}


RefPtr<Character> SkillMgrBound::_Character(PyCallArgs& call, const char* callName)
{
    RefPtr<Character> character = call.client->GetChar();
    if (!character)
        QLOG(CLIENT__ERROR, "%s: %s called without a selected character.", call.CallerName(), callName);
    return character;
}

bool SkillMgrBound::_DecodeStub(PyCallArgs& call, const char* stubName)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple)) {
        QLOG(CLIENT__ERROR, "SkillMgrBound::Handle_%s: %s: failed to decode arguments", stubName, call.CallerName());
        return false;
    }
    sLog.Debug("SkillMgrBound", "Called %s stub.", stubName);
    return true;
}

PyResult SkillMgrBound::Handle_InjectSkillIntoBrain(PyCallArgs& call)
{
    Call_InjectSkillIntoBrain args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode arguments", call.CallerName());
    RefPtr<Character> character = _Character(call, "InjectSkillIntoBrain");
    if (!character)
        return PyResult();
    if (args.skills.size() > kMaxInjections)
        throw PyException(MakeCustomError("At most %u skills at a time.", static_cast<unsigned>(kMaxInjections)));
    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(call.client);
    for (int32_t id : args.skills) {
        const uint32_t itemID = static_cast<uint32_t>(id);
        RefPtr<Skill> skill = factory.GetSkill(itemID);
        if (!skill || skill->ownerID() != character->itemID()) {
            QLOG_FN(ITEM__ERROR, "%s: failed to load skill item %u for injection.", call.CallerName(), itemID);
            continue;
        }
        if (!character->InjectSkillIntoBrain(skill))
            QLOG_FN(ITEM__ERROR, "%s: Injection of skill %u failed", call.CallerName(), itemID);
    }
    return PyResult();
}

PyResult SkillMgrBound::Handle_CharStartTrainingSkillByTypeID(PyCallArgs& call)
{
    _DecodeStub(call, "CharStartTrainingSkillByTypeID");
    return PyResult();
}

PyResult SkillMgrBound::Handle_CharStopTrainingSkill(PyCallArgs& call)
{
    RefPtr<Character> character = _Character(call, "CharStopTrainingSkill");
    if (!character)
        return PyResult();
    mManager->item_factory->SetUsingClient(call.client);
    character->ClearSkillQueue();
    character->UpdateSkillQueue();
    return PyResult();
}

PyResult SkillMgrBound::Handle_GetEndOfTraining(PyCallArgs& call)
{
    RefPtr<Character> character = _Character(call, "GetEndOfTraining");
    if (!character)
        return PyResult();
    return new PyLong(character->GetEndOfTraining().get_int());
}

PyResult SkillMgrBound::Handle_GetSkillHistory(PyCallArgs& call)
{
    sLog.Debug("SkillMgrBound", "Called GetSkillHistory stub.");
    util_Rowset rowset;
    rowset.header = {"logDateTime", "eventID", "skillTypeID", "relativePoints", "absolutePoints"};
    rowset.lines = new PyList();
    return rowset.Encode();
}

PyResult SkillMgrBound::Handle_CharAddImplant(PyCallArgs& call)
{
    _DecodeStub(call, "CharAddImplant");
    return PyResult();
}

PyResult SkillMgrBound::Handle_RemoveImplantFromCharacter(PyCallArgs& call)
{
    _DecodeStub(call, "RemoveImplantFromCharacter");
    return PyResult();
}

PyResult SkillMgrBound::Handle_GetSkillQueueAndFreePoints(PyCallArgs& call)
{
    RefPtr<Character> character = _Character(call, "GetSkillQueueAndFreePoints");
    if (!character)
        return PyResult();
    return character->GetSkillQueue();
}

PyResult SkillMgrBound::Handle_SaveSkillQueue(PyCallArgs& call)
{
    Call_SaveSkillQueue args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode arguments", call.CallerName());
    RefPtr<Character> character = _Character(call, "SaveSkillQueue");
    if (!character)
        return PyResult();
    if (args.queue->size() > kMaxQueueLength)
        throw PyException(MakeCustomError("A skill queue holds at most %u entries.",
                                          static_cast<unsigned>(kMaxQueueLength)));
    mManager->item_factory->SetUsingClient(call.client);
    character->ClearSkillQueue();
    for (const PyRep* item : *args.queue) {
        SkillQueue_Element element;
        if (!element.Decode(const_cast<PyRep*>(item))) {
            QLOG(CLIENT__ERROR, "%s: Failed to decode element of SkillQueue. Skipping.", call.CallerName());
            continue;
        }
        character->AddToSkillQueue(static_cast<uint32_t>(element.typeID), static_cast<uint8_t>(element.level));
    }
    character->UpdateSkillQueue();
    return PyResult();
}

PyResult SkillMgrBound::Handle_AddToEndOfSkillQueue(PyCallArgs& call)
{
    Call_TwoIntegerArgs args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode arguments", call.CallerName());
    RefPtr<Character> character = _Character(call, "AddToEndOfSkillQueue");
    if (!character)
        return PyResult();
    if (character->skillQueue().size() >= kMaxQueueLength)
        throw PyException(MakeCustomError("A skill queue holds at most %u entries.",
                                          static_cast<unsigned>(kMaxQueueLength)));
    mManager->item_factory->SetUsingClient(call.client);
    character->AddToSkillQueue(static_cast<uint32_t>(args.arg1), static_cast<uint8_t>(args.arg2));
    character->UpdateSkillQueue();
    return PyResult();
}

PyResult SkillMgrBound::Handle_GetRespecInfo(PyCallArgs& call)
{
    sLog.Debug("SkillMgrBound", "Called GetRespecInfo stub.");
    PyDict* info = new PyDict();
    info->SetItemString("freeRespecs", new PyInt(0));
    info->SetItemString("nextRespecTime", new PyLong(static_cast<int64_t>(GetFileTimeNow())));
    return info;
}
