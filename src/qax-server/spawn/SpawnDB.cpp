/*
 * Reads the spawns of one solar system from the database in two stages. LoadSpawnGroups builds the
 * groups with their NPC lines; LoadSpawnEntries then builds the entries that point to those
 * groups, adds their bound points and drops entries whose bounds do not fit. The first must run
 * before the second, because an entry without its group is skipped. Unusable rows are passed over
 * one by one, whereas a failed query makes the whole load return false.
 */
#include "qax-server/spawn/SpawnDB.h"

#include <ctime>
#include <limits>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "common/utils/StrUtils.h"

namespace {

// More bound points than this in one entry are a fault of the data.
const uint32_t kMaxBoundPoints = 16;

// Turns the keys of a map into the inside of an SQL IN list: keys 3 and 7 give the two IDs
// separated by a comma. The "-1" is there for an empty map, since an IN list with nothing in it is
// not standard SQL.
template <class Map>
std::string IdList(const Map& map)
{
    std::vector<int32_t> ids;
    for (const auto& entry : map)
        ids.push_back(static_cast<int32_t>(entry.first));
    std::string list;
    JoinIntList(ids, list, "-1");
    return list;
}

}  // namespace

bool SpawnDB::LoadSpawnGroups(uint32_t systemID, SpawnGroupMap& into)
{
    DBResultSet res;
    // DISTINCT is used because several spawns may share one group. The LEFT JOIN returns NULL
    // columns where the group is missing, which the loop below recognises.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT DISTINCT spawnGroups.spawnGroupID, spawnGroups.spawnGroupName,"
                                 " spawnGroups.formation FROM spawns"
                                 " LEFT JOIN spawnGroups ON spawns.spawnGroupID = spawnGroups.spawnGroupID"
                                 " WHERE spawns.solarSystemID = %u",
                                 systemID)) {
        QLOG_FN(SPAWN__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    while (res.GetRow(row)) {
        // A spawn of a group that does not exist.
        if (row.IsNull(0))
            continue;
        const uint32_t id = row.GetUInt(0);
        if (into.count(id) == 0)
            into[id].reset(new SpawnGroup(id, row.GetString(1), row.GetUInt(2)));
    }

    // This reuses the result set, so the group rows must have been read to the end. The temporary
    // string from IdList lives until the call returns, which keeps its c_str() valid.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT spawnGroupID, npcTypeID, quantity, probability, ownerID, corporationID"
                                 " FROM spawnGroupEntries WHERE spawnGroupID IN (%s)",
                                 IdList(into).c_str())) {
        QLOG_FN(SPAWN__ERROR, "Error in query: %s", res.error.c_str());
        // Groups without their NPC lines would look complete to a caller, so a failure here leaves
        // the map empty.
        into.clear();
        return false;
    }
    while (res.GetRow(row)) {
        SpawnGroup::Entry entry;
        entry.spawnGroupID = row.GetUInt(0);
        entry.npcTypeID = row.GetUInt(1);
        entry.quantity = static_cast<uint8_t>(row.GetUInt(2));
        // A missing probability counts as 0, not as certain, so such a line loses practically
        // every roll in SpawnEntry::_DoSpawn.
        entry.probability = row.IsNull(3) ? 0.0f : row.GetFloat(3);
        entry.ownerID = row.GetUInt(4);
        entry.corporationID = row.GetUInt(5);
        auto group = into.find(entry.spawnGroupID);
        if (group == into.end()) {
            QLOG(SPAWN__ERROR, "Loading spawn group entry failed, unable to find group %u for type %u",
                 entry.spawnGroupID, entry.npcTypeID);
            continue;
        }
        group->second->entries.push_back(entry);
    }
    return true;
}

// Each new entry keeps a pointer to its group, so the groups must outlive the entries built here.
bool SpawnDB::LoadSpawnEntries(uint32_t systemID, SpawnGroupMap& groups, SpawnEntryMap& into)
{
    // Taken once, so that all rows are measured against the same moment.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT spawnID, spawnGroupID, spawnBoundType, spawnTimer, respawnTimeMin,"
                                 " respawnTimeMax FROM spawns WHERE solarSystemID = %u",
                                 systemID)) {
        QLOG_FN(SPAWN__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    while (res.GetRow(row)) {
        const uint32_t spawnID = row.GetUInt(0);
        const uint32_t groupID = row.GetUInt(1);
        const uint32_t boundsType = row.GetUInt(2);
        auto group = groups.find(groupID);
        if (group == groups.end()) {
            QLOG(SPAWN__ERROR, "Error loading spawn entry %u: Unable to find spawn group %u. Skipping.", spawnID,
                 groupID);
            continue;
        }
        if (boundsType != SpawnEntry::BoundsPoint && boundsType != SpawnEntry::BoundsLine &&
            boundsType != SpawnEntry::BoundsShape) {
            QLOG(SPAWN__ERROR, "Error loading spawn entry %u: Bounds type %u is invalid. Skipping.", spawnID,
                 boundsType);
            continue;
        }
        if (into.count(spawnID) != 0)
            continue;
        // The first spawn waits until its stored time; one already past comes at once.
        const int64_t spawnTimer = static_cast<int64_t>(row.GetUInt(3));
        // A time 90 s ahead gives 90000 ms; a past one gives 1, the value SpawnEntry::FireIfDue
        // looks for. The sum is done in 64 bits and then capped at 2147483647 ms, about 24.8 days,
        // which is what the 32-bit timer can hold.
        int64_t delay = spawnTimer > now ? (spawnTimer - now) * 1000 : 1;
        if (delay > std::numeric_limits<int32_t>::max())
            delay = std::numeric_limits<int32_t>::max();
        into[spawnID].reset(new SpawnEntry(spawnID, *group->second, row.GetUInt(4), row.GetUInt(5),
                                           static_cast<int32_t>(delay), boundsType));
    }

    if (!DBcore::get()->RunQuery(res, "SELECT spawnID, pointIndex, x, y, z FROM spawnBounds WHERE spawnID IN (%s)",
                                 IdList(into).c_str())) {
        QLOG_FN(SPAWN__ERROR, "Error in query: %s", res.error.c_str());
        into.clear();
        return false;
    }
    while (res.GetRow(row)) {
        const uint32_t spawnID = row.GetUInt(0);
        const uint32_t index = row.GetUInt(1);
        auto entry = into.find(spawnID);
        if (entry == into.end()) {
            QLOG(SPAWN__ERROR, "Loading spawn group entry failed, unable to find entry %u for bound point %u,%u",
                 spawnID, spawnID, index);
            continue;
        }
        // Must come before the resize, which would otherwise grow the list to whatever index the
        // data holds. Indices 0 to 15 pass.
        if (index >= kMaxBoundPoints) {
            QLOG(SPAWN__ERROR, "Bound point %u of spawn entry %u is out of range. Skipping.", index, spawnID);
            continue;
        }
        std::vector<GPoint>& bounds = entry->second->Bounds();
        // Rows may arrive in any order, so the list grows to fit the index. If index 2 comes
        // first, places 0 and 1 hold the origin until their own rows are read.
        if (bounds.size() <= index)
            bounds.resize(index + 1, GPoint(0.0, 0.0, 0.0));
        bounds[index] = GPoint(row.GetDouble(2), row.GetDouble(3), row.GetDouble(4));
    }

    // Runs after all points are in, as a half-filled entry would fail. Entries with no bound rows
    // at all are dropped here too. The loop header does not advance, because erase already returns
    // the next position.
    for (auto it = into.begin(); it != into.end();) {
        if (it->second->CheckBounds()) {
            ++it;
            continue;
        }
        QLOG(SPAWN__ERROR, "Spawn entry %u removed due to invalid bounds.", it->first);
        it = into.erase(it);
    }
    return true;
}
