/*
 * Registers GetContractForShip on insuranceSvc; the handler looks nothing up, logs the call and
 * returns a default-constructed result.
 */
#include "qax-server/ship/InsuranceService.h"

#include "common/log/LogNew.h"

InsuranceService::InsuranceService(PyServiceMgr* mgr) : PyService(mgr, "insuranceSvc")
{
    RegisterCall("GetContractForShip", &InsuranceService::Handle_GetContractForShip);
}

PyResult InsuranceService::Handle_GetContractForShip(PyCallArgs& call)
{
    sLog.Debug("InsuranceService", "Called GetContractForShip stub.");
    return PyResult();
}
