/*
 * Serves the client's skill calls: injecting skills, reading and editing the training queue, and a
 * few stubs that answer with fixed or empty data. SkillMgrService only hands out SkillMgrBound
 * objects, which carry the handlers. A working handler decodes its arguments if it takes any,
 * fetches the caller's character, and leaves the real work to Character. Handlers that inject
 * skills or change the queue first set the calling client on the item factory, and those that
 * change the queue finish with UpdateSkillQueue.
 */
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
#include "qax-server/core/CallLists.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/ItemFactory.h"

/************************************************************************/
/* SkillMgrService                                                      */
/************************************************************************/
SkillMgrService::SkillMgrService(PyServiceMgr* mgr) : PyService(mgr, "skillMgr") {}

// bindArgs is only logged. The new object is not tied to a character, because its handlers look
// the character up from the calling client each time.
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


// Null means the client has no character selected, which is already logged here. Callers must test
// for it and then answer with an empty result, not a refusal.
RefPtr<Character> SkillMgrBound::_Character(PyCallArgs& call, const char* callName)
{
    RefPtr<Character> character = call.client->GetChar();
    if (!character)
        QLOG(CLIENT__ERROR, "%s: %s called without a selected character.", call.CallerName(), callName);
    return character;
}

// Reads a single integer only to check the shape of the call, then drops it. The stub handlers
// ignore the returned flag, because they answer with an empty result either way.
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

// Works on as many skills as it can: an item that fails is noted in skipped and the loop goes on.
// The caller gets an empty result whether or not anything was injected.
PyResult SkillMgrBound::Handle_InjectSkillIntoBrain(PyCallArgs& call)
{
    Call_InjectSkillIntoBrain args;
    // The limit is applied to the raw tuple before Decode, so an overlong list is not unpacked
    // first.
    CheckCallListArg(call, 0, "skills", kMaxInjections);
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode arguments", call.CallerName());
    RefPtr<Character> character = _Character(call, "InjectSkillIntoBrain");
    if (!character)
        return PyResult();
    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(call.client);
    // The character's own items, found with one query: no other id is loaded.
    const std::vector<uint32_t> ids = DistinctIDs(args.skills);
    std::set<uint32_t> own;
    // If the query fails nothing is known to be the character's own, so nothing is injected.
    if (!InventoryDB::FilterItems(ids, character->itemID(), 0, own))
        return PyResult();
    // The total given here is the length of the list as sent, repeats included, while the loop
    // below walks the distinct IDs.
    SkippedElements skipped(ITEM__ERROR, std::string(call.CallerName()) + ": InjectSkillIntoBrain",
                            args.skills.size(), "skills");
    for (const uint32_t itemID : ids) {
        // An ID that is not in own gets a null skill without touching the factory, and the test
        // below reports it as skipped.
        RefPtr<Skill> skill = own.count(itemID) != 0 ? factory.GetSkill(itemID) : RefPtr<Skill>();
        // The null test must come first, as the rest uses the pointer. The owner is checked again
        // on the loaded item, because own comes from a separate query.
        if (!skill || skill->ownerID() != character->itemID())
            skipped.Add("no skill item of the character", itemID);
        else if (!character->InjectSkillIntoBrain(skill))
            skipped.Add("not injected", itemID);
    }
    return PyResult();
}

PyResult SkillMgrBound::Handle_CharStartTrainingSkillByTypeID(PyCallArgs& call)
{
    _DecodeStub(call, "CharStartTrainingSkillByTypeID");
    return PyResult();
}

// Stopping drops the whole queue, not just the skill in training. The update comes after the clear
// so that it works on the emptied queue.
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
    // Sent as a PyLong, which takes the 64-bit value whole.
    return new PyLong(character->GetEndOfTraining().get_int());
}

// Answers with the column names and no rows, so the caller still receives a well-formed table. The
// arguments are not decoded.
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

// Replaces the whole queue with the list sent, in the order sent. An empty list therefore empties
// the queue, just as CharStopTrainingSkill does.
PyResult SkillMgrBound::Handle_SaveSkillQueue(PyCallArgs& call)
{
    Call_SaveSkillQueue args;
    CheckCallListArg(call, 0, "skill queue entries", kMaxQueueLength);
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode arguments", call.CallerName());
    RefPtr<Character> character = _Character(call, "SaveSkillQueue");
    if (!character)
        return PyResult();
    // Every entry decodes, or the queue stays as it was: one line, not one an entry.
    std::vector<SkillQueue_Element> queue;
    for (const PyRep* item : *args.queue) {
        // The element is added first and decoded in place, so size() - 1 is its zero-based index:
        // if the third entry fails, size() is 3 and the message names element 2.
        queue.emplace_back();
        if (!queue.back().Decode(const_cast<PyRep*>(item)))
            return PyRefuse(CLIENT__ERROR, "%s: Failed to decode element %zu of SkillQueue. Queue kept.",
                            call.CallerName(), queue.size() - 1);
    }
    mManager->item_factory->SetUsingClient(call.client);
    // The old queue is dropped only now, when no decoding error can still occur.
    character->ClearSkillQueue();
    for (const SkillQueue_Element& element : queue)
        character->AddToSkillQueue(static_cast<uint32_t>(element.typeID), static_cast<uint8_t>(element.level));
    // Runs once after the last entry, so the update sees the complete queue and not a half-built
    // one.
    character->UpdateSkillQueue();
    return PyResult();
}

// arg1 is the skill type ID and arg2 the level, the same pair that SaveSkillQueue passes for each
// entry.
PyResult SkillMgrBound::Handle_AddToEndOfSkillQueue(PyCallArgs& call)
{
    Call_TwoIntegerArgs args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode arguments", call.CallerName());
    RefPtr<Character> character = _Character(call, "AddToEndOfSkillQueue");
    if (!character)
        return PyResult();
    // The test is >= because one entry is about to be added: a queue one short of the limit takes
    // it, a full one throws. SaveSkillQueue holds its list to the same limit.
    if (character->skillQueue().size() >= kMaxQueueLength)
        throw PyException(MakeCustomError("A skill queue holds at most %u entries.",
                                          static_cast<unsigned>(kMaxQueueLength)));
    // The existing entries stay in place here; only the new one is added before the update.
    mManager->item_factory->SetUsingClient(call.client);
    character->AddToSkillQueue(static_cast<uint32_t>(args.arg1), static_cast<uint8_t>(args.arg2));
    character->UpdateSkillQueue();
    return PyResult();
}

// Always reports no free respecs and the current time as the next respec time, without looking at
// the character or the arguments.
PyResult SkillMgrBound::Handle_GetRespecInfo(PyCallArgs& call)
{
    sLog.Debug("SkillMgrBound", "Called GetRespecInfo stub.");
    PyDict* info = new PyDict();
    info->SetItemString("freeRespecs", new PyInt(0));
    info->SetItemString("nextRespecTime", new PyLong(static_cast<int64_t>(GetFileTimeNow())));
    return info;
}
