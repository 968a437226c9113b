/*
 * Reads the static data that reprocessing works from: which types can be refined or recycled, the
 * efficiency and tax of a station, and the materials a type gives back. The recycling check and
 * the material list share one SQL condition, so they agree on which rows count. Each method
 * returns false when its query fails.
 */
#include "qax-server/mining/ReprocessingDB.h"

#include <string>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "common/utils/StrUtils.h"

namespace {

// The material rows of the types of a list (%s, given twice): refining (activity 6) of
// the type itself, manufacturing (activity 1) of its blueprints; only materials the job
// uses up. MATERIAL_SOURCE is the type a row belongs to.
#define MATERIAL_ROWS                                                                   \
    " FROM typeActivityMaterials"                                                       \
    " LEFT JOIN invBlueprintTypes ON typeActivityMaterials.typeID = blueprintTypeID"    \
    " WHERE damagePerJob = 1"                                                           \
    " AND ((activityID = 6 AND typeActivityMaterials.typeID IN (%s))"                   \
    " OR (activityID = 1 AND productTypeID IN (%s)))"
// The leading space matters: the text is pasted directly behind DISTINCT.
#define MATERIAL_SOURCE " IF(activityID = 6, typeActivityMaterials.typeID, productTypeID)"

}  // namespace

// Adds to both sets without clearing them, and a type may land in both. After a failure they can
// already hold the results of earlier queries.
bool ReprocessingDB::GetOptions(const std::vector<uint32_t>& typeIDs, std::set<uint32_t>& refinable,
                                std::set<uint32_t>& recyclable)
{
    std::string error;
    if (!RunQueryForIDs("SELECT DISTINCT typeID FROM typeActivityMaterials WHERE recycle = 0 AND typeID IN (%s)",
                        typeIDs, refinable, error)) {
        QLOG(DATABASE__ERROR, "Failed to check ore type IDs: %s.", error.c_str());
        return false;
    }
    // The material rows name each list twice: runs of half the length.
    for (const std::vector<uint32_t>& run : IDChunks(typeIDs, kIDsPerQuery / 2)) {
        std::string list;
        JoinUIntList(run, list);
        DBResultSet res;
        // The list is passed twice, once for each %s in MATERIAL_ROWS. For a manufacturing row the
        // selected column is the product, not the blueprint, so the result can be matched against
        // the requested types.
        if (!DBcore::get()->RunQuery(res, "SELECT DISTINCT" MATERIAL_SOURCE MATERIAL_ROWS " AND recycle = 1",
                                     list.c_str(), list.c_str())) {
            QLOG(DATABASE__ERROR, "Failed to check item type IDs: %s.", res.error.c_str());
            return false;
        }
        DBRowView row;
        while (res.GetRow(row))
            recyclable.insert(row.GetUInt(0));
    }
    return true;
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
    // Written only once a row was found; on failure the caller's values stay as they were.
    efficiency = row.GetDouble(0);
    tax = row.GetDouble(1);
    return true;
}

// Appends to the vector. A material found in several rows comes back once with its smallest
// quantity: 5 and 3 give 3. A type without materials is a success that adds nothing, so callers
// must check for an empty list.
bool ReprocessingDB::GetRecoverables(uint32_t typeID, std::vector<Recoverable>& into)
{
    DBResultSet res;
    const std::string type = std::to_string(typeID);
    if (!DBcore::get()->RunQuery(res, "SELECT requiredTypeID, MIN(quantity)" MATERIAL_ROWS " GROUP BY requiredTypeID",
                                 type.c_str(), type.c_str())) {
        QLOG(DATABASE__ERROR, "Unable to get recoverables for type ID %u: '%s'", typeID, res.error.c_str());
        return false;
    }
    DBRowView row;
    while (res.GetRow(row))
        into.push_back(Recoverable{row.GetInt(0), row.GetInt(1)});
    return true;
}
