#ifndef QAX_QAXSERVER_SPAWN_SPAWNMANAGER_H
#define QAX_QAXSERVER_SPAWN_SPAWNMANAGER_H

#include <cstdint>

#include "common/utils/RefPtr.h"
#include "qax-server/spawn/SpawnDB.h"
#include "qax-server/system/SystemManager.h"

class DynamicSystemEntity;
class InventoryItem;

// The NPC spawns of one solar system: its spawn groups and entries, loaded when the system
// boots and run once per destiny tick, before the entities move. Main thread.
class SpawnManager : public SystemSpawner
{
public:
    // Makes the entity of a spawned NPC item (the NPC area sets it): with its corporation and
    // alliance, placed at position without an update and not yet added to the system; the
    // spawner hears of its end. Null when it cannot be made.
    typedef DynamicSystemEntity* (*NPCMaker)(SystemManager& system, const RefPtr<InventoryItem>& item,
                                             uint32_t corporationID, uint32_t allianceID, const GPoint& position,
                                             SpawnEntry* spawner);
    // The process-wide maker; null: nothing spawns (logged).
    static NPCMaker& Maker();

    SpawnManager(SystemManager& system, PyServiceMgr& services);
    // The system's NPCs are gone by now (the system deletes them first).
    ~SpawnManager() override;

    // The groups, then the entries; false (logged) when either fails.
    bool Load() override;
    // Spawns every entry whose first spawn is due now; always true.
    bool DoInitialSpawn() override;
    // Every entry in ascending id, once.
    void Process() override;

    const SpawnGroupMap& Groups() const { return m_groups; }
    const SpawnEntryMap& Spawns() const { return m_spawns; }

protected:
    SystemManager& m_system;
    PyServiceMgr& m_services;
    SpawnDB m_db;
    SpawnGroupMap m_groups;
    SpawnEntryMap m_spawns;
};

// Gives every booted system its spawn manager.
void RegisterSpawnClasses(SpaceClassHooks& space);

#endif
