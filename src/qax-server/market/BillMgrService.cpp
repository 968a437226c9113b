/*
 * Answers bill and contract calls through two small services. Bill types go through the shared
 * cache, while a corporation's bills are read from mDB on each call, and the contract service
 * replies with fixed values without touching a database.
 */
#include "qax-server/market/BillMgrService.h"

#include "common/log/LogNew.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"

BillMgrService::BillMgrService(PyServiceMgr* mgr) : PyService(mgr, "billMgr")
{
    RegisterCall("GetBillTypes", &BillMgrService::Handle_GetBillTypes);
    RegisterCall("GetCorporationBills", &BillMgrService::Handle_GetCorporationBills);
    RegisterCall("GetCorporationBillsReceivable", &BillMgrService::Handle_GetCorporationBillsReceivable);
}

PyResult BillMgrService::Handle_GetBillTypes(PyCallArgs& call)
{
    // The cache is given only the service and method names, so this result must not depend on who
    // calls.
    return mManager->cache_service->CachedCallResult(GetName(), "GetBillTypes", [this] { return mDB.GetBillTypes(); });
}

PyResult BillMgrService::Handle_GetCorporationBills(PyCallArgs& call)
{
    // The corporation is taken from the calling client, not from the call's arguments. The flag is
    // all that separates this query from the receivable one, which passes false.
    return mDB.GetCorporationBills(call.client->GetCorporationID(), true);
}

PyResult BillMgrService::Handle_GetCorporationBillsReceivable(PyCallArgs& call)
{
    return mDB.GetCorporationBills(call.client->GetCorporationID(), false);
}

ContractMgrService::ContractMgrService(PyServiceMgr* mgr) : PyService(mgr, "contractMgr")
{
    RegisterCall("NumRequiringAttention", &ContractMgrService::Handle_NumRequiringAttention);
}

PyResult ContractMgrService::Handle_NumRequiringAttention(PyCallArgs& call)
{
    sLog.Debug("ContractMgrService", "Called NumRequiringAttention stub.");
    PyDict* args = new PyDict();
    args->SetItemString("n", new PyInt(0));
    args->SetItemString("ncorp", new PyInt(0));
    // Both counts are always zero.
    return new PyObject("util.KeyVal", args);
}
