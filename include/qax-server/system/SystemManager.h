#ifndef QAX_QAXSERVER_SYSTEM_SYSTEMMANAGER_H
#define QAX_QAXSERVER_SYSTEM_SYSTEMMANAGER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/utils/RefPtr.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/system/SystemDB.h"

class Client;
class DoDestiny_SetState;
class DynamicSystemEntity;
class InventoryItem;
class ItemFactory;
class NPC;
class PyServiceMgr;
class SolarSystem;
class SystemBubble;
class SystemEntity;
class SystemManager;

// The NPC spawns of a booted system (the spawn area's): loaded and first spawned when the
// system boots, then run once per destiny tick before the entities move.
class SystemSpawner
{
public:
    virtual ~SystemSpawner() {}
    virtual bool Load() = 0;
    virtual bool DoInitialSpawn() = 0;
    virtual void Process() = 0;
};

// What other areas put into a booted solar system, filled once at start-up. A missing
// builder leaves items of that class out of space (logged).
struct SpaceClassHooks {
    // Loads the item of the row as the builder's class (null when it does not load as
    // that class), adds it to the system's inventory and builds its entity; through
    // DynamicEntityFactory::Build.
    typedef DynamicSystemEntity* (*EntityBuilder)(SystemManager& system, const DBSystemDynamicEntity& row);
    // Creates the local chat channel of a system that has none.
    typedef void (*SystemChannelCreator)(PyServiceMgr& services, uint32_t systemID);
    // A new spawn manager for a system.
    typedef SystemSpawner* (*SpawnerCreator)(SystemManager& system);

    EntityBuilder station = nullptr;    // category 3: StationEntity
    EntityBuilder ship = nullptr;       // category 6, owned by nobody: ShipEntity
    EntityBuilder drone = nullptr;      // category 18: DroneEntity
    EntityBuilder structure = nullptr;  // category 23: StructureEntity
    EntityBuilder asteroid = nullptr;   // category 25: AsteroidEntity
    SystemChannelCreator systemChannel = nullptr;
    SpawnerCreator spawner = nullptr;
};

// The process-wide hooks.
SpaceClassHooks& SpaceClasses();

// One booted solar system: every object in it as a SystemEntity by id, its bubbles and
// its SolarSystem item, whose inventory holds every item in space here. The entity list
// makes and boots one on the first request for a system and keeps it for the rest of the
// run; it runs ProcessDestiny once per destiny tick and Process on every pass.
//
// The manager owns its entities, except clients (the entity list owns them). Adding and
// removing are safe inside an entity's own Process or ProcessDestiny (the passes restart);
// removing never deletes the entity.
class SystemManager : public SpaceSystem
{
public:
    SystemManager(uint32_t systemID, PyServiceMgr& services);
    ~SystemManager() override;
    SystemManager(const SystemManager&) = delete;
    SystemManager& operator=(const SystemManager&) = delete;

    // The map's objects, then the items in space, then the NPC spawns (a failure to load
    // them is logged and leaves the system without NPCs); false when a whole query fails or
    // the system's item does not load. Rows that cannot become entities are logged and left
    // out.
    bool BootSystem();

    // A new entity for an item just put into space (GM commands); false when none is built.
    bool BuildDynamicEntity(Client* who, const DBSystemDynamicEntity& entity);

    // Always true.
    bool Process() override;
    // The spawns first, then every entity.
    void ProcessDestiny() override;

    // A client registers under its ship's id: in space it joins a bubble (without being
    // sent what it sees: its view comes with the set state); docked it joins none. Its
    // ship's place in the system's inventory follows the ship item's own moves.
    void AddClient(Client* client);
    void RemoveClient(Client* client);
    // Any dynamic entity, NPCs and launched drones included.
    void AddNPC(SystemEntity* npc);
    void RemoveNPC(SystemEntity* npc);
    void AddEntity(SystemEntity* entity);
    // Leaves the system (its locks dropped); the caller deletes it.
    void RemoveEntity(SystemEntity* entity);
    // Removes an entity whose life ended (a kill) and deletes it at the end of the pass
    // (a client is only removed: the entity list owns it).
    void DestroyEntity(SystemEntity* entity);

    SystemEntity* GetEntityByID(uint32_t entityID) const;
    uint32_t GetID() const { return m_systemID; }
    const std::string& GetSystemName() const { return m_systemName; }
    const std::string& GetSystemSecurity() const { return m_systemSecurity; }
    PyServiceMgr& GetServiceMgr() const { return m_services; }
    ItemFactory& GetItemFactory() const;
    BubbleManager& GetBubbleManager() { return m_bubbleManager; }
    // Null without a spawn area.
    SystemSpawner* GetSpawnManager() const { return m_spawnManager; }
    SystemDB& GetSystemDB() { return m_db; }
    const RefPtr<SolarSystem>& GetSolarSystem() const { return m_solarSystemRef; }
    size_t GetEntityCount() const { return m_entities.size(); }
    // 3 AU per second for every ship.
    double GetWarpSpeed() const;

    // Fills the state for a client entering the bubble (may be null): every entity visible
    // system-wide and every member of the bubble, each once, in id order; drone state and the solar
    // system's row. The caller has set the stamp and its own fields.
    void MakeSetState(const SystemBubble* bubble, DoDestiny_SetState& into);

    // The item joins or leaves the solar system's inventory.
    void _AddItemToInventory(const RefPtr<InventoryItem>& item);
    void _RemoveItemFromInventory(const RefPtr<InventoryItem>& item);

protected:
    bool _LoadSystemCelestials();
    bool _LoadSystemDynamics();
    // Registers the entity under its id and places it in a bubble.
    void _Register(SystemEntity* entity, bool notify);
    // Drops the entity's entry (only its own: another may hold the id by now).
    void _Unregister(SystemEntity* entity);
    // Runs one step over every entity in id order, each at most once: when a step added
    // or removed entities, the walk goes on after the id it just visited.
    template <typename Step>
    void _Walk(Step step);
    // Deletes the destroyed entities.
    void _DeleteDestroyed();

    BubbleManager m_bubbleManager;
    RefPtr<SolarSystem> m_solarSystemRef;
    const uint32_t m_systemID;
    std::string m_systemName;
    std::string m_systemSecurity;
    SystemDB m_db;
    PyServiceMgr& m_services;
    bool m_entityChanged;
    std::map<uint32_t, SystemEntity*> m_entities;
    SystemSpawner* m_spawnManager;
    // Removed by a kill, deleted at the end of the pass (owned).
    std::vector<SystemEntity*> m_destroyed;
};

// The entity list's booter: a new booted system, or null (the manager deleted) when it
// does not boot.
SpaceSystem* BootSolarSystem(uint32_t systemID, PyServiceMgr& services);
// The system from the entity list, booted on the first request; null when it does not boot.
SystemManager* GetBootedSystem(EntityList& entities, uint32_t systemID);

// Turns an item lying in space into the right kind of dynamic entity, by its category and
// group.
class DynamicEntityFactory
{
public:
    // A new entity (the caller registers it) or null; throws a "CustomError" PyException
    // when the item of a known class cannot be loaded.
    static DynamicSystemEntity* BuildEntity(SystemManager& system, ItemFactory& factory,
                                            const DBSystemDynamicEntity& entity);

    // The common steps of every builder: refuses a null item (throws), adds it to the
    // system's inventory and constructs the entity (item, system, services, position).
    template <class TEntity, class TItem>
    static DynamicSystemEntity* Build(SystemManager& system, const RefPtr<TItem>& item,
                                      const DBSystemDynamicEntity& row)
    {
        if (!item)
            _ThrowUnableToSpawn(row);
        system._AddItemToInventory(RefPtr<InventoryItem>(item.get()));
        return new TEntity(item, &system, system.GetServiceMgr(), row.position);
    }

    [[noreturn]] static void _ThrowUnableToSpawn(const DBSystemDynamicEntity& row);
};

#endif
