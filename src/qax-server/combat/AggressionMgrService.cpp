/*
 * Answers each bind request with a new AggressionMgrBound, which serves two calls with fixed
 * results. Both decode a single integer first and refuse the call when that fails, but the integer
 * does not influence the answer.
 */
#include "qax-server/combat/AggressionMgrService.h"

#include "common/log/logsys.h"
#include "qax-common/packets/SingleArgs.h"

/************************************************************************/
/* AggressionMgrService                                                 */
/************************************************************************/
AggressionMgrService::AggressionMgrService(PyServiceMgr* mgr) : PyService(mgr, "aggressionMgr") {}

PyBoundObject* AggressionMgrService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    _LogBindRequest("AggressionMgrService", bindArgs);
    return new AggressionMgrBound(mManager);
}

AggressionMgrBound::AggressionMgrBound(PyServiceMgr* mgr) : PyBoundObject(mgr)
{
    mName = "AggressionMgrBound";
    RegisterCall("GetCriminalTimeStamps", &AggressionMgrBound::Handle_GetCriminalTimeStamps);
    RegisterCall("CheckLootRightExceptions", &AggressionMgrBound::Handle_CheckLootRightExceptions);
}

PyResult AggressionMgrBound::Handle_GetCriminalTimeStamps(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(CLIENT__ERROR, "Invalid GetCriminalTimeStamps call");
    // An empty dictionary means no timestamp is reported, whatever integer was sent.
    return new PyDict();
}

PyResult AggressionMgrBound::Handle_CheckLootRightExceptions(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(CLIENT__ERROR, "Invalid CheckLootRightExceptions call");
    // A call that decodes gets true; nothing about the caller or the integer is looked up.
    return new PyBool(true);
}
