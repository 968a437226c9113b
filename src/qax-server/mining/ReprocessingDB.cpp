#include "qax-server/mining/ReprocessingDB.h"

#include "common/database/dbcore.h"
#include "common/log/logsys.h"

namespace {

// The material rows of a type: refining (activity 6) of the type itself, manufacturing
// (activity 1) of its blueprints; only materials the job uses up.
#define MATERIAL_ROWS                                                                   \
    " FROM typeActivityMaterials"                                                       \
    " LEFT JOIN invBlueprintTypes ON typeActivityMaterials.typeID = blueprintTypeID"    \
    " WHERE damagePerJob = 1"                                                           \
    " AND ((activityID = 6 AND typeActivityMaterials.typeID = %u)"                      \
    " OR (activityID = 1 AND productTypeID = %u))"

}  // namespace

bool ReprocessingDB::IsRefinable(uint32_t typeID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT typeID FROM typeActivityMaterials WHERE typeID = %u AND recycle = 0"
                                      " LIMIT 1",
                                 typeID)) {
        QLOG(DATABASE__ERROR, "Failed to check ore type ID: %s.", res.error.c_str());
        return false;
    }
    DBRowView row;
    return res.GetRow(row);
}

bool ReprocessingDB::IsRecyclable(uint32_t typeID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT requiredTypeID" MATERIAL_ROWS " AND recycle = 1 LIMIT 1", typeID,
                                 typeID)) {
        QLOG(DATABASE__ERROR, "Failed to check item type ID: %s.", res.error.c_str());
        return false;
    }
    DBRowView row;
    return res.GetRow(row);
}

bool ReprocessingDB::LoadStatic(uint32_t stationID, double& efficiency, double& tax)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRowOrLog(res, row, stationID, "Failed to get reprocessing info for station %u: '%s'.",
                                         "No data found for stationID %u.",
                                         "SELECT reprocessingEfficiency, reprocessingStationsTake FROM staStations"
                                         " WHERE stationID = %u",
                                         stationID))
        return false;
    efficiency = row.GetDouble(0);
    tax = row.GetDouble(1);
    return true;
}

bool ReprocessingDB::GetRecoverables(uint32_t typeID, std::vector<Recoverable>& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT requiredTypeID, MIN(quantity)" MATERIAL_ROWS " GROUP BY requiredTypeID",
                                 typeID, typeID)) {
        QLOG(DATABASE__ERROR, "Unable to get recoverables for type ID %u: '%s'", typeID, res.error.c_str());
        return false;
    }
    DBRowView row;
    while (res.GetRow(row))
        into.push_back(Recoverable{row.GetInt(0), row.GetInt(1)});
    return true;
}
