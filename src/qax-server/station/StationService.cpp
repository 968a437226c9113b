/*
 * Serves client calls about stations and jump clones. StationService answers directly, taking the
 * station from the caller's session or an id from the arguments, and reads through its StationDB
 * or the list of connected clients. JumpCloneService registers no calls itself: a client first
 * binds, and the JumpCloneBound object made for it then handles the clone calls.
 */
#include "qax-server/station/StationService.h"

#include <vector>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"

/************************************************************************/
/* StationService                                                       */
/************************************************************************/
StationService::StationService(PyServiceMgr* mgr) : PyService(mgr, "stationSvc")
{
    RegisterCall("GetStationItemBits", &StationService::Handle_GetStationItemBits);
    RegisterCall("GetGuests", &StationService::Handle_GetGuests);
    RegisterCall("GetSolarSystem", &StationService::Handle_GetSolarSystem);
    RegisterCall("GetStation", &StationService::Handle_GetStation);
}

PyResult StationService::Handle_GetStationItemBits(PyCallArgs& call)
{
    // The station is the one in the caller's session, and the call's arguments aren't looked at.
    return m_db.GetStationItemBits(call.client->GetStationID());
}

PyResult StationService::Handle_GetGuests(PyCallArgs& call)
{
    // Made before the station check, so that a caller in space gets an empty list and not a null
    // result.
    PyList* guests = new PyList();
    const uint32_t stationID = call.client->GetStationID();
    // In space nobody is a guest of the caller.
    if (stationID == 0)
        return guests;
    std::vector<Client*> docked;
    // Fills docked with the clients found for this station. The pointers are used within this call
    // and not kept.
    mManager->entity_list->FindByStation(stationID, docked);
    for (Client* c : docked) {
        // The order is fixed: character, corporation, alliance, then a constant 0. The receiver
        // has to tell the values apart by position, since the tuple carries no names.
        PyTuple* guest = new PyTuple(4);
        guest->SetItem(0, new PyInt(static_cast<int32_t>(c->GetCharacterID())));
        guest->SetItem(1, new PyInt(static_cast<int32_t>(c->GetCorporationID())));
        guest->SetItem(2, new PyInt(static_cast<int32_t>(c->GetAllianceID())));
        guest->SetItem(3, new PyInt(0));
        guests->AddItem(guest);
    }
    return guests;
}

PyResult StationService::Handle_GetSolarSystem(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    // The row comes from the cache in memory with a reference added for this result, so no query
    // runs. An id that isn't in the cache gives null.
    return m_db.GetSolarSystem(args.arg);
}

PyResult StationService::Handle_GetStation(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple)) {
        // The return value of the refusal is dropped here and the client receives the integer 0,
        // whereas Handle_GetSolarSystem returns the refusal itself.
        PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
        return new PyInt(0);
    }
    return m_db.DoGetStation(args.arg);
}

/************************************************************************/
/* JumpCloneService                                                     */
/************************************************************************/
JumpCloneService::JumpCloneService(PyServiceMgr* mgr) : PyService(mgr, "jumpCloneSvc") {}

PyBoundObject* JumpCloneService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    _LogBindRequest("JumpCloneService", bindArgs);
    // Passes the address of the service's own StationDB, so the service has to outlive the objects
    // it binds.
    return new JumpCloneBound(mManager, &m_db);
}

// The calls are registered on the bound object, so they can be reached after a bind and not
// through jumpCloneSvc by name.
JumpCloneBound::JumpCloneBound(PyServiceMgr* mgr, StationDB* db) : PyBoundObject(mgr), m_db(db)
{
    mName = "JumpCloneBound";
    RegisterCall("GetCloneState", &JumpCloneBound::Handle_GetCloneState);
    RegisterCall("InstallCloneInStation", &JumpCloneBound::Handle_InstallCloneInStation);
}

PyResult JumpCloneBound::Handle_GetCloneState(PyCallArgs& call)
{
    sLog.Debug("JumpCloneBound", "Called GetCloneState stub.");
    // The three keys are present with None as their value, so a reader of the util.KeyVal finds
    // the fields without having to test for them.
    PyDict* state = new PyDict();
    state->SetItemString("clones", new PyNone());
    state->SetItemString("implants", new PyNone());
    state->SetItemString("timeLastJump", new PyNone());
    return new PyObject("util.KeyVal", state);
}

PyResult JumpCloneBound::Handle_InstallCloneInStation(PyCallArgs& call)
{
    sLog.Debug("JumpCloneBound", "Called InstallCloneInStation stub.");
    return PyResult();
}
