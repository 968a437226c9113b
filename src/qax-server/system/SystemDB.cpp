/*
 * Reads a solar system's contents, a stargate's jumps and the faction list from the database. The
 * entity loaders turn rows into plain structs, append them to the caller's vector and report
 * failure through a bool; the List calls hand back a Python rowset, or null when the query fails.
 * Columns are read by position, so a SELECT list and the row indexes below it must change
 * together.
 */
#include "qax-server/system/SystemDB.h"

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"

namespace {

const uint32_t kCategorySystem = 0;
const uint32_t kCategoryStation = 3;

// Turns a NULL column into an empty string, because a std::string must not be built from a null
// pointer.
std::string Text(const DBRowView& row, uint32_t index)
{
    const char* text = row.GetText(index);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

bool SystemDB::LoadSystemEntities(uint32_t systemID, std::vector<DBSystemEntity>& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT itemID, typeID, groupID, orbitID, x, y, z, radius, security, itemName"
                                 " FROM mapDenormalize WHERE solarSystemID = %u",
                                 systemID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    // Rows are collected here and appended only at the end, so a failed query leaves the caller's
    // vector as it was, and a successful one keeps what it already held.
    std::vector<DBSystemEntity> rows;
    DBRowView row;
    while (res.GetRow(row)) {
        DBSystemEntity entity;
        entity.itemID = row.GetUInt(0);
        entity.typeID = row.GetUInt(1);
        entity.groupID = row.GetUInt(2);
        // NULL is mapped by hand for orbit, radius and security, so a row without an orbit carries
        // orbitID 0.
        entity.orbitID = row.IsNull(3) ? 0 : row.GetUInt(3);
        entity.position = GPoint(row.GetDouble(4), row.GetDouble(5), row.GetDouble(6));
        entity.radius = row.IsNull(7) ? 0.0 : row.GetDouble(7);
        entity.security = row.IsNull(8) ? 0.0 : row.GetDouble(8);
        entity.itemName = Text(row, 9);
        rows.push_back(entity);
    }
    into.insert(into.end(), rows.begin(), rows.end());
    return true;
}

bool SystemDB::LoadSystemDynamicEntities(uint32_t systemID, std::vector<DBSystemDynamicEntity>& into)
{
    DBResultSet res;
    // Stations are left out because they come from mapDenormalize through LoadSystemEntities. The
    // category test also drops an entity whose type or group is unknown, despite the LEFT JOINs:
    // its categoryID is NULL, and NULL NOT IN (0, 3) is not true in SQL.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT entity.itemID, entity.itemName, entity.typeID, entity.ownerID,"
                                 " entity.locationID, entity.flag, invTypes.groupID, invGroups.categoryID,"
                                 " 0, 0, entity.x, entity.y, entity.z"
                                 " FROM entity"
                                 " LEFT JOIN invTypes ON entity.typeID = invTypes.typeID"
                                 " LEFT JOIN invGroups ON invTypes.groupID = invGroups.groupID"
                                 " WHERE invGroups.categoryID NOT IN (%u, %u) AND entity.locationID = %u",
                                 kCategorySystem, kCategoryStation, systemID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    std::vector<DBSystemDynamicEntity> rows;
    DBRowView row;
    while (res.GetRow(row)) {
        DBSystemDynamicEntity entity;
        entity.itemID = row.GetUInt(0);
        entity.itemName = Text(row, 1);
        entity.typeID = row.GetUInt(2);
        entity.ownerID = row.IsNull(3) ? 0 : row.GetUInt(3);
        entity.locationID = row.GetUInt(4);
        entity.flag = row.GetUInt(5);
        entity.groupID = row.GetUInt(6);
        entity.categoryID = row.GetUInt(7);
        // Columns 8 and 9 are the two literal zeros in the SELECT; they hold their places so that
        // x, y and z stay at 10 to 12.
        entity.unused1 = row.GetUInt(8);
        entity.unused2 = row.GetUInt(9);
        entity.position = GPoint(row.GetDouble(10), row.GetDouble(11), row.GetDouble(12));
        rows.push_back(entity);
    }
    into.insert(into.end(), rows.begin(), rows.end());
    return true;
}

PyObject* SystemDB::ListJumps(uint32_t stargateID)
{
    DBResultSet res;
    // A jump whose destination has no mapDenormalize row still appears, with a NULL locationID,
    // because of the LEFT JOIN. The caller owns the returned rowset and must release it.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT mapJumps.celestialID AS toCelestialID,"
                                 " mapDenormalize.solarSystemID AS locationID"
                                 " FROM mapJumps"
                                 " LEFT JOIN mapDenormalize ON mapJumps.celestialID = mapDenormalize.itemID"
                                 " WHERE mapJumps.stargateID = %u",
                                 stargateID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

PyObject* SystemDB::ListFactions()
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT factionID FROM chrFactions")) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}
