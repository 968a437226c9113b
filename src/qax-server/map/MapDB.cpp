/*
 * Reads whole map and station tables from the database as rowsets. All the reads go through one
 * helper, which logs a failed query with the reader's name and returns null, so a caller has to
 * tell null from a result.
 */
#include "qax-server/map/MapDB.h"

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"

namespace {

// The whole result of sql as a rowset; what names the query in the error line.
PyObject* Rowset(const char* what, const char* sql)
{
    DBResultSet res;
    // The SQL is passed as an argument to "%s", so a percent sign inside it is not read as a
    // format directive.
    if (!DBcore::get()->RunQuery(res, "%s", sql)) {
        if (is_log_enabled(SERVICE__ERROR))
            LogTypePrint(SERVICE__ERROR, "%s(%s:%d): Error in query: %s", what, LogSourceName(__FILE__), __LINE__,
                         res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

}  // namespace

PyObject* MapDB::GetPseudoSecurities()
{
    return Rowset("MapDB::GetPseudoSecurities", "SELECT solarSystemID, security FROM mapSolarSystems");
}

PyObject* MapDB::GetStationExtraInfo()
{
    return Rowset("MapDB::GetStationExtraInfo",
                  "SELECT stationID, solarSystemID, operationID, stationTypeID, corporationID AS ownerID"
                  " FROM staStations");
}

PyObject* MapDB::GetStationOpServices()
{
    return Rowset("MapDB::GetStationOpServices", "SELECT operationID, serviceID FROM staOperationServices");
}

PyObject* MapDB::GetStationServiceInfo()
{
    return Rowset("MapDB::GetStationServiceInfo", "SELECT serviceID, serviceName FROM staServices");
}
