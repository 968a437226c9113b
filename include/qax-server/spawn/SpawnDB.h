#ifndef QAX_QAXSERVER_SPAWN_SPAWNDB_H
#define QAX_QAXSERVER_SPAWN_SPAWNDB_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/time/Timer.h"
#include "vektal/VkTypes.h"

class PyServiceMgr;
class SystemManager;

// The NPC types that spawn together, how many of each and with what chance.
class SpawnGroup
{
public:
    // One NPC line of a group.
    struct Entry {
        uint32_t spawnGroupID;
        uint32_t npcTypeID;
        // Kept in 8 bits, as the loader reads it.
        uint8_t quantity;
        // The chance of each NPC; 1.0 or more: always.
        float probability;
        // The owner of the NPC items.
        uint32_t ownerID;
        // The corporation of the NPC entities.
        uint32_t corporationID;
    };

    SpawnGroup(uint32_t id, const std::string& name, uint32_t formation) : id(id), name(name), formation(formation) {}

    const uint32_t id;
    const std::string name;
    // Kept; the spawn places its NPCs in a column whatever it says.
    const uint32_t formation;
    std::vector<Entry> entries;
};

// One spawn point of a system: where, of what shape and with which group. It waits on its
// timer, spawns its group, and waits until every NPC of it is gone before the timer runs
// again with a random delay.
class SpawnEntry
{
public:
    // Points of a single point (0), a segment (1), a two-point shape that never spawns (6).
    enum BoundsType : uint32_t { BoundsPoint = 0, BoundsLine = 1, BoundsShape = 6 };

    // The timer runs from now with the initial delay (ms).
    SpawnEntry(uint32_t id, SpawnGroup& group, uint32_t timerMin, uint32_t timerMax, int32_t initialDelay,
               uint32_t boundsType);

    uint32_t GetID() const { return m_id; }
    // Spawns the group when the timer has fired.
    void Process(SystemManager& system, PyServiceMgr& services);
    // Fires the timer at once when it would fire on its next check from now on.
    void FireIfDue();
    // One of its NPCs (by item id) died or left space; once all are gone the timer runs again.
    void SpawnDepopped(uint32_t npcID);
    // The bounds hold as many points as the type needs; false (logged) otherwise.
    bool CheckBounds();

    std::vector<GPoint>& Bounds() { return m_bounds; }
    const std::set<uint32_t>& SpawnedIDs() const { return m_spawnedIDs; }
    const SpawnGroup& Group() const { return *m_group; }
    uint32_t BoundsType() const { return m_boundsType; }
    const Timer& SpawnTimer() const { return m_timer; }

protected:
    void _DoSpawn(SystemManager& system, PyServiceMgr& services);
    // Runs the timer again with a random delay between the two respawn times.
    int32_t _RestartTimer();

    std::vector<GPoint> m_bounds;
    std::set<uint32_t> m_spawnedIDs;
    const uint32_t m_id;
    SpawnGroup* const m_group;
    const uint32_t m_timerMin;
    const uint32_t m_timerMax;
    Timer m_timer;
    const uint32_t m_boundsType;
};

typedef std::map<uint32_t, std::unique_ptr<SpawnGroup>> SpawnGroupMap;
typedef std::map<uint32_t, std::unique_ptr<SpawnEntry>> SpawnEntryMap;

// Reads the spawn configuration of one solar system: its groups first, then its entries
// (which refer to the groups). No state. Lines go to SPAWN__ERROR.
class SpawnDB
{
public:
    // The groups the system's spawns use, with their NPC lines; false when a query fails
    // (the map is then empty or unchanged).
    bool LoadSpawnGroups(uint32_t systemID, SpawnGroupMap& into);
    // The system's spawn entries with their bound points; rows of missing groups, bad bounds
    // types or bounds are dropped. False when a query fails.
    bool LoadSpawnEntries(uint32_t systemID, SpawnGroupMap& groups, SpawnEntryMap& into);
};

#endif
