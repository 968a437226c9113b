#ifndef QAX_QAXSERVER_STATION_STATIONSERVICE_H
#define QAX_QAXSERVER_STATION_STATIONSERVICE_H

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"
#include "qax-server/station/StationDB.h"

// "stationSvc": the item bits of the caller's station, the characters docked with it,
// a solar system's map row and a station's full row. One service answers every call
// of the name.
class StationService : public PyService
{
public:
    explicit StationService(PyServiceMgr* mgr);

    PyResult Handle_GetStationItemBits(PyCallArgs& call);
    PyResult Handle_GetGuests(PyCallArgs& call);
    PyResult Handle_GetSolarSystem(PyCallArgs& call);
    PyResult Handle_GetStation(PyCallArgs& call);

protected:
    StationDB m_db;
};

// "jumpCloneSvc": binds only. Jump clones are not kept: its bound object answers an
// empty clone state.
class JumpCloneService : public PyService
{
public:
    explicit JumpCloneService(PyServiceMgr* mgr);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;

    StationDB m_db;
};

class JumpCloneBound : public PyBoundObject
{
public:
    JumpCloneBound(PyServiceMgr* mgr, StationDB* db);

    void Release() override { delete this; }

    PyResult Handle_GetCloneState(PyCallArgs& call);
    PyResult Handle_InstallCloneInStation(PyCallArgs& call);

protected:
    // The service's; not used by the calls.
    StationDB* m_db;
};

#endif
