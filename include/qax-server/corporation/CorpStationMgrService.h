#ifndef QAX_QAXSERVER_CORPORATION_CORPSTATIONMGRSERVICE_H
#define QAX_QAXSERVER_CORPORATION_CORPSTATIONMGRSERVICE_H

#include <cstdint>

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"
#include "qax-server/corporation/CorporationDB.h"

// "corpStationMgr": answers binds with a station id only; every call goes to the
// client's CorpStationMgrIMBound for that station.
class CorpStationMgrService : public PyService
{
public:
    explicit CorpStationMgrService(PyServiceMgr* mgr);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;

    CorporationDB mDB;
};

// The corporation side of one station: its owners, resident corporations and offices,
// office rental (the CEO rents for the corporation, at the station's rental cost, from
// the corporation's wallet), the character's clone type (paid from its wallet), and a
// few fixed answers.
class CorpStationMgrIMBound : public PyBoundObject
{
public:
    // The NPC character of the fixed owners line.
    static constexpr uint32_t kFixedOwnerID = 3004349;

    CorpStationMgrIMBound(PyServiceMgr* mgr, CorporationDB& db, uint32_t stationID);

    void Release() override { delete this; }

    uint32_t stationID() const { return mStationID; }

    PyResult Handle_GetQaxOwners(PyCallArgs& call);
    PyResult Handle_GetCorporateStationInfo(PyCallArgs& call);
    PyResult Handle_DoStandingCheckForStationService(PyCallArgs& call);
    PyResult Handle_GetPotentialHomeStations(PyCallArgs& call);
    PyResult Handle_SetHomeStation(PyCallArgs& call);
    PyResult Handle_SetCloneTypeID(PyCallArgs& call);
    PyResult Handle_GetQuoteForRentingAnOffice(PyCallArgs& call);
    PyResult Handle_RentOffice(PyCallArgs& call);
    PyResult Handle_GetCorporateStationOffice(PyCallArgs& call);
    PyResult Handle_GetNumberOfUnrentedOffices(PyCallArgs& call);

protected:
    // Tells the clients concerned of a rented office and mails the renter its bill.
    void _AnnounceOffice(Client* client, const OfficeInfo& office, double balance);

    CorporationDB& mDB;
    const uint32_t mStationID;
};

#endif
