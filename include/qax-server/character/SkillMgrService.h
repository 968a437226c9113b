#ifndef QAX_QAXSERVER_CHARACTER_SKILLMGRSERVICE_H
#define QAX_QAXSERVER_CHARACTER_SKILLMGRSERVICE_H

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"

class Character;

// "skillMgr": answers binds only; every call goes to the client's SkillMgrBound.
class SkillMgrService : public PyService
{
public:
    explicit SkillMgrService(PyServiceMgr* mgr);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;
};

// The skills of the calling client's character: injection, the training queue, the end
// of training, and a few calls answered with fixed values. Every call that works on the
// character answers None without a selected character.
class SkillMgrBound : public PyBoundObject
{
public:
    // The longest training queue a character keeps.
    static const size_t kMaxQueueLength = 50;
    // The most skill items one injection call names.
    static const size_t kMaxInjections = 50;

    explicit SkillMgrBound(PyServiceMgr* mgr);

    void Release() override { delete this; }

    PyResult Handle_InjectSkillIntoBrain(PyCallArgs& call);
    PyResult Handle_CharStartTrainingSkillByTypeID(PyCallArgs& call);
    PyResult Handle_CharStopTrainingSkill(PyCallArgs& call);
    PyResult Handle_GetEndOfTraining(PyCallArgs& call);
    PyResult Handle_GetSkillHistory(PyCallArgs& call);
    PyResult Handle_CharAddImplant(PyCallArgs& call);
    PyResult Handle_RemoveImplantFromCharacter(PyCallArgs& call);
    PyResult Handle_GetSkillQueueAndFreePoints(PyCallArgs& call);
    PyResult Handle_SaveSkillQueue(PyCallArgs& call);
    PyResult Handle_AddToEndOfSkillQueue(PyCallArgs& call);
    PyResult Handle_GetRespecInfo(PyCallArgs& call);

protected:
    // The caller's character, or empty (logged).
    RefPtr<Character> _Character(PyCallArgs& call, const char* callName);
    // Decodes a one-integer argument of a stub, logging a failure.
    static bool _DecodeStub(PyCallArgs& call, const char* stubName);
};

#endif
