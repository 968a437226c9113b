/*
 * Registers the calls of three services, "dungeon", "keeper" and "scenario", with the handlers
 * that answer them. The dungeon and scenario handlers only write a debug line and return a default
 * PyResult. The keeper service does more: it creates KeeperBound objects, either binding one for
 * the caller at once or returning one from its bind hook.
 */
#include "qax-server/system/DungeonService.h"

#include "common/log/LogNew.h"
#include "qax-server/core/PyServiceMgr.h"

/************************************************************************/
/* DungeonService                                                       */
/************************************************************************/
DungeonService::DungeonService(PyServiceMgr* mgr) : PyService(mgr, "dungeon")
{
    RegisterCall("DEGetFactions", &DungeonService::Handle_DEGetFactions);
    RegisterCall("DEGetDungeons", &DungeonService::Handle_DEGetDungeons);
    RegisterCall("DEGetRooms", &DungeonService::Handle_DEGetRooms);
}

// The arguments in call are not read, so whatever the caller passes gets the same
// default-constructed result.
PyResult DungeonService::Handle_DEGetFactions(PyCallArgs& call)
{
    sLog.Debug("DungeonService", "Called DEGetFactions stub.");
    return PyResult();
}

PyResult DungeonService::Handle_DEGetDungeons(PyCallArgs& call)
{
    sLog.Debug("DungeonService", "Called DEGetDungeons stub.");
    return PyResult();
}

PyResult DungeonService::Handle_DEGetRooms(PyCallArgs& call)
{
    sLog.Debug("DungeonService", "Called DEGetRooms stub.");
    return PyResult();
}

/************************************************************************/
/* KeeperService                                                        */
/************************************************************************/
KeeperService::KeeperService(PyServiceMgr* mgr) : PyService(mgr, "keeper")
{
    RegisterCall("GetLevelEditor", &KeeperService::Handle_GetLevelEditor);
}

PyResult KeeperService::Handle_GetLevelEditor(PyCallArgs& call)
{
    // The new object goes straight to BindObject together with the caller, and what that returns
    // is the reply to the call.
    return mManager->BindObject(call.caller, new KeeperBound(mManager));
}

// Makes the same kind of object as Handle_GetLevelEditor but leaves the binding to whoever called
// this. The bind arguments are only logged and client is not used, so neither affects the object.
PyBoundObject* KeeperService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    _LogBindRequest("KeeperService", bindArgs);
    return new KeeperBound(mManager);
}

KeeperBound::KeeperBound(PyServiceMgr* mgr) : PyBoundObject(mgr) { mName = "KeeperBound"; }

/************************************************************************/
/* ScenarioService                                                      */
/************************************************************************/
ScenarioService::ScenarioService(PyServiceMgr* mgr) : PyService(mgr, "scenario")
{
    RegisterCall("ResetD", &ScenarioService::Handle_ResetD);
}

PyResult ScenarioService::Handle_ResetD(PyCallArgs& call)
{
    sLog.Debug("ScenarioService", "Called ResetD stub.");
    return PyResult();
}
