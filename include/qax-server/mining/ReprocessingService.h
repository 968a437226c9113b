#ifndef QAX_QAXSERVER_MINING_REPROCESSINGSERVICE_H
#define QAX_QAXSERVER_MINING_REPROCESSINGSERVICE_H

#include <cstdint>

#include "common/utils/RefPtr.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"
#include "qax-server/mining/ReprocessingDB.h"

class InventoryItem;

// "reprocessingSvc": answers binds only, with the reprocessing of one station.
class ReprocessingService : public PyService
{
public:
    explicit ReprocessingService(PyServiceMgr* mgr);

protected:
    // The bind argument is a station id; null (logged) for anything else or a station
    // whose rates do not load.
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;

    ReprocessingDB m_db;
};

// The reprocessing of one station for one client: which types can be refined or recycled,
// the station's rates, quotes, and the reprocessing itself. The rates are read once, at
// bind time.
class ReprocessingServiceBound : public PyBoundObject
{
public:
    ReprocessingServiceBound(PyServiceMgr* mgr, ReprocessingDB& db, uint32_t stationID);

    void Release() override { delete this; }
    // The station's rates; false (logged) when they do not load.
    bool Load();

    PyResult Handle_GetOptionsForItemTypes(PyCallArgs& call);
    PyResult Handle_GetReprocessingInfo(PyCallArgs& call);
    PyResult Handle_GetQuote(PyCallArgs& call);
    PyResult Handle_GetQuotes(PyCallArgs& call);
    PyResult Handle_Reprocess(PyCallArgs& call);

    double GetEfficiency() const { return m_staEfficiency; }
    double GetTax() const { return m_tax; }

protected:
    // The station's efficiency plus 0.375, at most 1.0; the item does not change it.
    double _CalcReprocessingEfficiency(const Client* client, const InventoryItem* item) const;
    // A new quote of the caller's item, or null (logged) for an unknown item or one of
    // another owner; throws the portion user error for a stack below one portion.
    PyRep* _GetQuote(uint32_t itemID, Client* client);
    // Reprocesses one item of the caller in one transaction: its materials appear in the
    // station hangar and it is deleted or keeps what is left over. False (logged) when it
    // is skipped or nothing changed.
    bool _Reprocess(Client* client, const RefPtr<InventoryItem>& item);

    ReprocessingDB* const m_db;
    const uint32_t m_stationID;
    double m_staEfficiency;
    double m_tax;
};

#endif
