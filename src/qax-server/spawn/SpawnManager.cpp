/*
 * Keeps a solar system populated with NPCs. SpawnManager loads the groups and entries and passes
 * each Process call on to the entries. An entry waits for its timer, makes the NPCs of its group
 * at one chosen place, and turns the timer off while they exist; SpawnDepopped starts it again
 * once the last one is gone. The NPCs themselves come from the function held by Maker, which must
 * be set before a spawn can produce any. Load has to precede DoInitialSpawn, which works on the
 * entries it read.
 */
#include "qax-server/spawn/SpawnManager.h"

#include <limits>

#include "common/log/logsys.h"
#include "common/utils/Misc.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/SystemEntity.h"

namespace {

// Seconds as the milliseconds a timer holds, at most what it can hold.
int32_t SecondsToMS(int64_t seconds)
{
    // Multiplied in 64 bits so that large values do not overflow before the cap. 30 s gives 30000
    // ms, 0 gives 1 ms, and 3000000 s is cut to 2147483647 ms.
    const int64_t ms = seconds * 1000;
    if (ms <= 0)
        return 1;
    return ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(ms);
}

}  // namespace

/************************************************************************/
/* SpawnEntry                                                           */
/************************************************************************/
SpawnEntry::SpawnEntry(uint32_t id, SpawnGroup& group, uint32_t timerMin, uint32_t timerMax, int32_t initialDelay,
                       uint32_t boundsType)
    : m_id(id),
      m_group(&group),
      m_timerMin(timerMin),
      m_timerMax(timerMax),
      m_timer(initialDelay),
      m_boundsType(boundsType)
{
}

// SpawnDB removes an entry that fails this test, and _DoSpawn depends on that: it reads
// m_bounds[0] and m_bounds[1] without looking at the size.
bool SpawnEntry::CheckBounds()
{
    switch (m_boundsType) {
    case BoundsPoint:
        if (m_bounds.size() == 1)
            return true;
        QLOG(SPAWN__ERROR, "Invalid number of bounds points specified in spawn entry %u with type %u: %lu != 1", m_id,
             m_boundsType, static_cast<unsigned long>(m_bounds.size()));
        return false;
    case BoundsLine:
    case BoundsShape:
        if (m_bounds.size() == 2)
            return true;
        QLOG(SPAWN__ERROR, "Invalid number of bounds points specified in spawn entry %u with type %u: %lu != 2", m_id,
             m_boundsType, static_cast<unsigned long>(m_bounds.size()));
        return false;
    default:
        QLOG(SPAWN__ERROR, "Invalid bounds type %u on spawn entry %u", m_boundsType, m_id);
        return false;
    }
}

void SpawnEntry::FireIfDue()
{
    // A duration of 1 ms marks an entry whose stored time had passed when it was loaded; longer
    // ones go on waiting. The Enabled test leaves out an entry whose timer is off because its NPCs
    // are present.
    if (m_timer.Enabled() && m_timer.GetDuration() <= 1)
        m_timer.FireNow();
}

void SpawnEntry::Process(SystemManager& system, PyServiceMgr& services)
{
    if (!m_timer.Check(true))
        return;
    // The timer is normally off while NPCs are out, so IDs left at this point are an
    // inconsistency. They are forgotten so that the new group is counted on its own.
    if (!m_spawnedIDs.empty()) {
        QLOG(SPAWN__ERROR, "ERROR: spawn entry %u's timer went off when we have active spawn IDs!", m_id);
        m_spawnedIDs.clear();
    }
    _DoSpawn(system, services);
}

int32_t SpawnEntry::_RestartTimer()
{
    // The delay is drawn in seconds and returned in seconds for the log, while the timer gets
    // milliseconds: limits of 60 and 120 may give 90, stored as 90000.
    const int64_t seconds = RandomInteger(m_timerMin, m_timerMax);
    m_timer.Start(SecondsToMS(seconds), true);
    return static_cast<int32_t>(seconds);
}

void SpawnEntry::_DoSpawn(SystemManager& system, PyServiceMgr& services)
{
    QLOG(SPAWN__POP, "Spawning spawn entry %u with group %u", m_id, m_group->id);
    // One point is chosen for the whole group; the NPCs are lined up from it further down.
    GPoint point;
    switch (m_boundsType) {
    case BoundsPoint:
        point = m_bounds[0];
        break;
    case BoundsLine: {
        GPoint direction = m_bounds[1] - m_bounds[0];
        // The random distance divided by the length is a fraction from 0 to 1. On a line of 4000
        // m, a draw of 1000 lands a quarter of the way along. If both ends coincide, the first
        // point is kept and the division by zero avoided.
        const double length = direction.Length();
        point = m_bounds[0];
        if (length > 0.0)
            point = m_bounds[0] + direction * (RandomReal(0.0, length) / length);
        break;
    }
    default:
        QLOG(SPAWN__ERROR, "Invalid bounds type %u on spawn entry %u when spawning...", m_boundsType, m_id);
        return;
    }
    QLOG(SPAWN__POP, "    selected point (%.1f, %.1f, %.1f)", point.x, point.y, point.z);

    SpawnManager::NPCMaker maker = SpawnManager::Maker();
    ItemFactory& factory = *services.item_factory;
    std::vector<DynamicSystemEntity*> spawned;
    for (const SpawnGroup::Entry& line : m_group->entries) {
        QLOG(SPAWN__POP, "    Evaluating spawn entry for NPC type %u in group %u", line.npcTypeID, m_group->id);
        for (int i = 0; i < line.quantity; ++i) {
            // Each NPC rolls for itself, so a quantity of 3 at 0.5 yields between 0 and 3 of them.
            // A probability of 1 or more needs no roll.
            if (line.probability < 1.0f) {
                const double roll = RandomReal(0.0, 1.0);
                if (line.probability < roll) {
                    QLOG(SPAWN__POP, "        [%d] not spawning, p=%.4f failed.", i, line.probability);
                    continue;
                }
                QLOG(SPAWN__POP, "        [%d] passed proability check of p=%.4f", i, line.probability);
            }
            if (maker == nullptr) {
                QLOG(SPAWN__ERROR, "No NPCs can be made: type %u of group %u is not spawned.", line.npcTypeID,
                     m_group->id);
                continue;
            }
            // The item is created at the origin of the system only for the time being; its NPC is
            // given its real place once the whole group is known.
            ItemData data(line.npcTypeID, line.ownerID, system.GetID(), 0, "", GPoint(0.0, 0.0, 0.0));
            RefPtr<InventoryItem> item = factory.SpawnItem(data);
            if (!item) {
                QLOG(SPAWN__ERROR, "Failed to spawn item with type %u for group %u.", line.npcTypeID, m_group->id);
                continue;
            }
            QLOG(SPAWN__POP, "        [%d] spawning NPC id %u", i, item->itemID());
            DynamicSystemEntity* npc = maker(system, item, line.corporationID, 0, point, this);
            if (npc == nullptr) {
                // Nothing stays behind of an NPC that never came.
                QLOG(SPAWN__ERROR, "Failed to make NPC %u of type %u for group %u.", item->itemID(), line.npcTypeID,
                     m_group->id);
                item->Delete();
                continue;
            }
            // Collected first and not yet added to the system, because the positions are still to
            // be set.
            spawned.push_back(npc);
        }
    }
    // With no NPC out, no SpawnDepopped call will come to restart the timer, so it has to be done
    // here or the entry would stay idle.
    if (spawned.empty()) {
        const int32_t delay = _RestartTimer();
        QLOG(SPAWN__POP, "No NPCs produced by spawn entry %u. Resetting spawn timer to %d s.", m_id, delay);
        return;
    }
    // A column along y, 1 km apart.
    GPoint position = point;
    for (DynamicSystemEntity* npc : spawned) {
        QLOG(SPAWN__POP, "Moving NPC %u to (%.1f, %.1f, %.1f) due to formation.", npc->GetID(), position.x, position.y,
             position.z);
        _ForcedSetPosition(npc, position);
        position.y += 1000.0;
    }
    // Starts only after every NPC has been placed, so none enters the system at a provisional
    // position. The ID is recorded before AddNPC, so the entry knows the NPC from the moment it is
    // in the system.
    for (DynamicSystemEntity* npc : spawned) {
        m_spawnedIDs.insert(npc->GetID());
        system.AddNPC(npc);
    }
    // Stays off until SpawnDepopped has seen the last of these IDs go, which prevents a second
    // group from appearing beside the first.
    m_timer.Disable();
}

void SpawnEntry::SpawnDepopped(uint32_t npcID)
{
    if (m_spawnedIDs.erase(npcID) != 0)
        QLOG(SPAWN__DEPOP, "NPC %u depopped for spawn entry %u", npcID, m_id);
    else
        QLOG(SPAWN__ERROR, "SpawnDepopped() called for NPC %u on spawn entry %u, but that NPC is not in our spawned list.",
             npcID, m_id);
    // With three NPCs out, the first two reports merely shrink the set; the third empties it and
    // starts the wait for the next group.
    if (m_spawnedIDs.empty()) {
        const int32_t delay = _RestartTimer();
        QLOG(SPAWN__DEPOP, "Spawn entry %u's entire spawn group has depopped, resetting timer to %d s.", m_id, delay);
    }
}

/************************************************************************/
/* SpawnManager                                                         */
/************************************************************************/
SpawnManager::NPCMaker& SpawnManager::Maker()
{
    // One maker is shared by all spawn managers and returned by reference, so it can be assigned
    // through this function. Until then it is null, and _DoSpawn logs an error instead of making
    // NPCs.
    static NPCMaker maker = nullptr;
    return maker;
}

SpawnManager::SpawnManager(SystemManager& system, PyServiceMgr& services) : m_system(system), m_services(services) {}

SpawnManager::~SpawnManager() {}

// Groups come first because the entries are matched against them. A failure in either step is
// logged and returned as false.
bool SpawnManager::Load()
{
    if (!m_db.LoadSpawnGroups(m_system.GetID(), m_groups)) {
        QLOG(SPAWN__ERROR, "Failed to load spawn groups for system %u!", m_system.GetID());
        return false;
    }
    if (!m_db.LoadSpawnEntries(m_system.GetID(), m_groups, m_spawns)) {
        QLOG(SPAWN__ERROR, "Failed to load spawn entries for system %u!", m_system.GetID());
        return false;
    }
    return true;
}

bool SpawnManager::DoInitialSpawn()
{
    // Entries already due are fired and then handled by the Process call that follows, so they
    // appear at startup without waiting for the next round. The others keep their remaining delay.
    for (auto& entry : m_spawns)
        entry.second->FireIfDue();
    Process();
    return true;
}

void SpawnManager::Process()
{
    for (auto& entry : m_spawns)
        entry.second->Process(m_system, m_services);
}

void RegisterSpawnClasses(SpaceClassHooks& space)
{
    // Sets the hook through which a system obtains its spawner, without the system code naming
    // this class. The new object passes to the caller, and Load is left to be called separately.
    space.spawner = [](SystemManager& system) -> SystemSpawner* {
        return new SpawnManager(system, system.GetServiceMgr());
    };
}
