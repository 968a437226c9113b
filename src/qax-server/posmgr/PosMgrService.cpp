/*
 * Answers the client's request for control tower fuel requirements: the service's handler passes
 * it to PosMgrDB, whose query result goes back as a rowset.
 */
#include "qax-server/posmgr/PosMgrService.h"

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"

PyObject* PosMgrDB::GetControlTowerFuelRequirements()
{
    DBResultSet res;
    // The query has no filter, so one reply carries the rows for all tower types. A failed query
    // is logged and gives null.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT controlTowerTypeID, resourceTypeID, purpose, quantity, factionID,"
                                 " minSecurityLevel FROM invControlTowerResources")) {
        QLOG(SERVICE__ERROR, "Error in GetControlTowerFuelRequirements query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

PosMgrService::PosMgrService(PyServiceMgr* mgr) : PyService(mgr, "posMgr")
{
    RegisterCall("GetControlTowerFuelRequirements", &PosMgrService::Handle_GetControlTowerFuelRequirements);
}

PyResult PosMgrService::Handle_GetControlTowerFuelRequirements(PyCallArgs& call)
{
    return m_db.GetControlTowerFuelRequirements();
}
