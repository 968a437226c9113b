#ifndef QAX_QAXSERVER_MARKET_BILLMGRSERVICE_H
#define QAX_QAXSERVER_MARKET_BILLMGRSERVICE_H

#include "qax-server/core/PyService.h"
#include "qax-server/market/MarketDB.h"

// "billMgr": the bill types and the bills the caller's corporation owes and is owed.
// It only reads: nothing here creates or pays a bill.
class BillMgrService : public PyService
{
public:
    explicit BillMgrService(PyServiceMgr* mgr);

    PyResult Handle_GetBillTypes(PyCallArgs& call);
    PyResult Handle_GetCorporationBills(PyCallArgs& call);
    PyResult Handle_GetCorporationBillsReceivable(PyCallArgs& call);

protected:
    MarketDB mDB;
};

// "contractMgr": no contract ever needs attention.
class ContractMgrService : public PyService
{
public:
    explicit ContractMgrService(PyServiceMgr* mgr);

    PyResult Handle_NumRequiringAttention(PyCallArgs& call);
};

#endif
