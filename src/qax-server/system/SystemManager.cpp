/*
 * Runs one solar system: boots it from the database, keeps its entities in a map by ID, steps
 * them, and describes them to clients. Boot turns map rows into static entities or stations and
 * dynamic rows into entities through DynamicEntityFactory, which uses builders that other areas
 * register in SpaceClasses. Registration updates both the map and the bubbles, and raises
 * m_entityChanged so that a running pass finds its place again. Destroyed entities wait in
 * m_destroyed until no pass is using them. Clients are listed here but never deleted.
 */
#include "qax-server/system/SystemManager.h"

#include "qax-server/core/Client.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/core/PyServiceMgr.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Buffer.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-common/packets/DestinyState.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/system/Celestial.h"
#include "qax-server/system/Container.h"
#include "qax-server/system/Deployable.h"
#include "qax-server/system/DestinyBinary.h"
#include "qax-server/system/SolarSystem.h"
#include "qax-server/system/SystemBubble.h"
#include "qax-server/system/SystemEntities.h"
#include "qax-server/system/SystemEntity.h"

namespace {

// Three astronomical units a second.
const double kWarpSpeed = 4.487936121e11;
// Boot writes this to attribute 263 of a station's item and copies it to 264, so the shield starts
// full.
const double kStationShieldCapacity = 20000000.0;

// The entity of a row, from the builder another area registered; logged when none is.
DynamicSystemEntity* ByHook(SpaceClassHooks::EntityBuilder builder, const char* kind, SystemManager& system,
                            const DBSystemDynamicEntity& row)
{
    // A missing builder is an expected case: it is logged with the kind and null is returned,
    // which callers treat as an entity that could not be made.
    if (builder == nullptr) {
        sLog.Error("DynamicEntityFactory::BuildEntity()", "No %s entities in space yet: item %u (type %u).", kind,
                   row.itemID, row.typeID);
        return nullptr;
    }
    return builder(system, row);
}

// Consulted only for category 2 rows that are not cargo containers; a group absent from this list
// gets no entity.
bool IsCelestialGroup(uint32_t groupID)
{
    switch (groupID) {
    case 6: case 7: case 8: case 10: case 13: case 14: case 226: case 227: case 305: case 307: case 310: case 312:
    case 318: case 319: case 366: case 368: case 382: case 411: case 502: case 711: case 835: case 836: case 874:
    case 885: case 897: case 920: case 988: case 995:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The table is created on first use, so builders can be registered from other source files without
// depending on the order of static initialisation. Unset hooks have to be tested for null before
// use, as ByHook does.
SpaceClassHooks& SpaceClasses()
{
    static SpaceClassHooks hooks;
    return hooks;
}

/************************************************************************/
/* Construction and boot                                                */
/************************************************************************/
SpaceSystem* BootSolarSystem(uint32_t systemID, PyServiceMgr& services)
{
    // On success the caller owns the new system. On failure it is deleted here, and the destructor
    // also cleans up whatever was loaded before the boot stopped.
    SystemManager* system = new SystemManager(systemID, services);
    if (system->BootSystem())
        return system;
    delete system;
    return nullptr;
}

// The cast is unchecked and relies on the list holding only systems made as SystemManager, as
// BootSolarSystem does.
SystemManager* GetBootedSystem(EntityList& entities, uint32_t systemID)
{
    return static_cast<SystemManager*>(entities.FindOrBootSystem(systemID));
}

SystemManager::SystemManager(uint32_t systemID, PyServiceMgr& services)
    : m_systemID(systemID), m_services(services), m_entityChanged(false), m_spawnManager(nullptr)
{
    // A constructor cannot return failure, so a solar system item that did not load is left as an
    // empty reference for BootSystem to report.
    m_db.GetSystemInfo(m_systemID, nullptr, nullptr, &m_systemName, &m_systemSecurity);
    m_solarSystemRef = GetItemFactory().GetSolarSystem(m_systemID);
    if (SpaceClasses().systemChannel != nullptr)
        SpaceClasses().systemChannel(m_services, m_systemID);
    // The spawner receives this object, so it is called last, when the name, security and solar
    // system item have been set.
    if (SpaceClasses().spawner != nullptr)
        m_spawnManager = SpaceClasses().spawner(*this);
}

SystemManager::~SystemManager()
{
    // Entities waiting here have already left the map, so the loops below would not reach them.
    _DeleteDestroyed();
    // Out of the bubbles and out of every lock first, while every member is still there to
    // be told.
    for (auto& entry : m_entities)
        m_bubbleManager.Remove(entry.second, false);
    // This is a separate loop so that the locks of all entities end while every partner still
    // exists; joined with the deletion below, it could reach an entity already freed.
    for (auto& entry : m_entities)
        entry.second->targets().DoDestruction();
    auto it = m_entities.begin();
    while (it != m_entities.end()) {
        SystemEntity* entity = it->second;
        ++it;
        // Clients are not owned by the system, so they are only dropped from its books.
        if (!entity->IsClient())
            delete entity;
    }
    m_bubbleManager.clear();
    // Its NPCs have told it they are gone.
    delete m_spawnManager;
}

ItemFactory& SystemManager::GetItemFactory() const { return *m_services.item_factory; }

bool SystemManager::BootSystem()
{
    if (!m_solarSystemRef) {
        QLOG(SERVICE__ERROR, "Unable to load the solar system item %u during boot.", m_systemID);
        return false;
    }
    // Either load failing aborts the boot, with celestials loaded before dynamics. Failed spawns,
    // in contrast, only cost the system its NPCs: it is logged and boot still succeeds.
    if (!_LoadSystemCelestials() || !_LoadSystemDynamics())
        return false;
    if (m_spawnManager != nullptr) {
        if (m_spawnManager->Load())
            m_spawnManager->DoInitialSpawn();
        else
            QLOG(SPAWN__ERROR, "System %u boots without its NPC spawns.", m_systemID);
    }
    return true;
}

// Used while loading. It overwrites the map slot without looking for an earlier holder of the ID
// and leaves the solar system's inventory alone; AddEntity handles both.
void SystemManager::_Register(SystemEntity* entity, bool notify)
{
    m_entities[entity->GetID()] = entity;
    m_bubbleManager.Add(entity, notify);
    m_entityChanged = true;
}

bool SystemManager::_LoadSystemCelestials()
{
    std::vector<DBSystemEntity> rows;
    if (!m_db.LoadSystemEntities(m_systemID, rows)) {
        QLOG(SERVICE__ERROR, "Unable to load celestial entities during boot of system %u.", m_systemID);
        return false;
    }
    ItemFactory& factory = GetItemFactory();
    for (const DBSystemEntity& row : rows) {
        // A map row without a loadable item is skipped silently, and the rest of the system still
        // loads.
        RefPtr<InventoryItem> item = factory.GetItem(row.itemID);
        if (!item)
            continue;

        // Stations are listed among the map objects but need a dynamic entity, so the map row is
        // rewritten as a dynamic one. The owner comes from the item, because the map row has none.
        if (item->categoryID() == 3) {
            DBSystemDynamicEntity stationRow;
            stationRow.itemID = row.itemID;
            stationRow.itemName = row.itemName;
            stationRow.typeID = row.typeID;
            stationRow.groupID = row.groupID;
            stationRow.ownerID = item->ownerID();
            stationRow.locationID = m_systemID;
            stationRow.categoryID = 3;
            stationRow.position = row.position;
            DynamicSystemEntity* entity = nullptr;
            // An exception from the builder costs only this station; without the catch it would
            // end the whole boot.
            try {
                entity = ByHook(SpaceClasses().station, "station", *this, stationRow);
            } catch (const PyException&) {
                entity = nullptr;
            }
            if (entity == nullptr) {
                QLOG_FN(SERVICE__ERROR, "Failed to create entity for item %u (type %u)", row.itemID, row.typeID);
                continue;
            }
            // The item is reset to an undamaged station before it is registered. By the ratios in
            // ItemSystemEntity::GetDamageState, shield is 20000000 / 20000000 = 1.0, and zero in
            // 266 and 3 gives armor 1.0 and structure 1.0. Line order matters for 264, which
            // copies the value just written to 263.
            const ItemType& type = item->type();
            item->SetAttribute(2, 1, true);
            item->SetAttribute(3, 0.0, true);
            item->SetAttribute(263, kStationShieldCapacity, true);
            item->SetAttribute(264, item->GetAttribute(263), true);
            item->SetAttribute(265, type.attributes.GetReal(265), true);
            item->SetAttribute(266, 0.0, true);
            item->SetAttribute(4, type.attributes.mass(), true);
            item->SetAttribute(162, type.attributes.radius(), true);
            item->SetAttribute(161, type.attributes.volume(), true);
            _Register(entity, true);
            continue;
        }

        SimpleSystemEntity* entity = CreateStaticEntity(this, row);
        if (entity == nullptr) {
            QLOG_FN(SERVICE__ERROR, "Failed to create entity for item %u (type %u)", row.itemID, row.typeID);
            continue;
        }
        // The entity is not yet in the map or a bubble, so a plain delete is enough. For a
        // stargate this is where a failed jump query leaves the gate out of the system.
        if (!entity->LoadExtras(m_db)) {
            QLOG(SERVICE__ERROR, "Failed to load additional data for entity %u. Skipping.", entity->GetID());
            delete entity;
            continue;
        }
        _Register(entity, false);
    }
    return true;
}

bool SystemManager::_LoadSystemDynamics()
{
    std::vector<DBSystemDynamicEntity> rows;
    if (!m_db.LoadSystemDynamicEntities(m_systemID, rows)) {
        QLOG(SERVICE__ERROR, "Unable to load dynamic entities during boot of system %u.", m_systemID);
        return false;
    }
    ItemFactory& factory = GetItemFactory();
    for (const DBSystemDynamicEntity& row : rows) {
        DynamicSystemEntity* entity = nullptr;
        try {
            // For container and celestial rows BuildEntity has already called AddEntity; the
            // _Register below then stores the same pointer under the same ID. Entities from the
            // hooks are added to the map by that call at the latest.
            entity = DynamicEntityFactory::BuildEntity(*this, factory, row);
        } catch (const PyException&) {
            // An item that does not load stays out of space; the boot goes on.
            entity = nullptr;
        }
        if (entity == nullptr) {
            QLOG_FN(SERVICE__ERROR, "Failed to create entity for item %u (type %u)", row.itemID, row.typeID);
            continue;
        }
        QLOG(SPAWN__MESSAGE, "Loaded dynamic entity %u of type %u for system %u", row.itemID, row.typeID, m_systemID);
        _Register(entity, false);
    }
    return true;
}

// Unlike the boot loop this does not catch PyException, so an item that fails to load reaches the
// caller as an exception, while an unsupported row gives false.
bool SystemManager::BuildDynamicEntity(Client* who, const DBSystemDynamicEntity& row)
{
    DynamicSystemEntity* entity = DynamicEntityFactory::BuildEntity(*this, GetItemFactory(), row);
    if (entity == nullptr) {
        sLog.Error("SystemManager::BuildDynamicEntity()", "Failed to create entity for item %u (type %u)", row.itemID,
                   row.typeID);
        return false;
    }
    sLog.Debug("SystemManager::BuildDynamicEntity()", "Loaded dynamic entity %u of type %u for system %u", row.itemID,
               row.typeID, m_systemID);
    _Register(entity, false);
    return true;
}

/************************************************************************/
/* Passes                                                               */
/************************************************************************/
template <typename Step>
void SystemManager::_Walk(Step step)
{
    // A step may add or erase entities, even its own, which can leave the iterator dangling. The
    // ID is therefore copied first, and after a change the walk resumes at the next higher ID.
    // With IDs 5, 9 and 12, if the step for 5 erases 9, upper_bound(5) finds 12. An entity added
    // under a lower ID waits for the next pass.
    m_entityChanged = false;
    auto it = m_entities.begin();
    while (it != m_entities.end()) {
        const uint32_t id = it->first;
        step(it->second);
        if (m_entityChanged) {
            m_entityChanged = false;
            it = m_entities.upper_bound(id);
        } else {
            ++it;
        }
    }
}

bool SystemManager::Process()
{
    // Deletion comes after the walk, so an entity may destroy itself or another during its own
    // step. Bubbles are checked last, when the deleted ones are gone.
    _Walk([](SystemEntity* entity) { entity->Process(); });
    _DeleteDestroyed();
    m_bubbleManager.CheckBubbles();
    return true;
}

void SystemManager::ProcessDestiny()
{
    // Spawns run before the walk, so an NPC added to the map now is already moved in this pass.
    if (m_spawnManager != nullptr)
        m_spawnManager->Process();
    _Walk([](SystemEntity* entity) { entity->ProcessDestiny(); });
}

/************************************************************************/
/* Registration                                                         */
/************************************************************************/
void SystemManager::AddNPC(SystemEntity* npc) { AddEntity(npc); }

void SystemManager::RemoveNPC(SystemEntity* npc) { RemoveEntity(npc); }

void SystemManager::AddEntity(SystemEntity* entity)
{
    const uint32_t id = entity->GetID();
    // Another entity under the same id leaves its bubble, so that nobody keeps seeing it.
    auto it = m_entities.find(id);
    // Adding the same entity twice is not a replacement, hence the pointer comparison; only a
    // different holder of the ID is taken out of its bubble.
    if (it != m_entities.end() && it->second != entity) {
        QLOG(SERVICE__ERROR, "Entity %u is replaced in system %u.", id, m_systemID);
        m_bubbleManager.Remove(it->second, false);
    }
    m_entities[id] = entity;
    m_entityChanged = true;
    m_bubbleManager.Add(entity, false);
    // The item is looked up by the entity's ID and placed in the solar system's inventory;
    // RemoveEntity undoes this.
    _AddItemToInventory(GetItemFactory().GetItem(id));
}

void SystemManager::AddClient(Client* client)
{
    DynamicSystemEntity* entity = client->AsEntity();
    m_entities[entity->GetID()] = entity;
    m_entityChanged = true;
    // A client without a DestinyManager is listed in the map but placed in no bubble.
    if (entity->Destiny() != nullptr)
        m_bubbleManager.Add(entity, false);
    QLOG(CLIENT__TRACE, "%s: Added to system manager for %u", client->GetName(), m_systemID);
}

void SystemManager::RemoveClient(Client* client)
{
    DynamicSystemEntity* entity = client->AsEntity();
    // Leaves the map, then the bubble, then drops its locks. The client object itself stays alive,
    // and no inventory is touched.
    _Unregister(entity);
    m_bubbleManager.Remove(entity, false);
    // Nothing locks across systems, nor a ship the pilot left.
    entity->targets().ClearAllTargets(true);
    QLOG(CLIENT__TRACE, "%s: Removed from system manager for %u", client->GetName(), m_systemID);
}

void SystemManager::_Unregister(SystemEntity* entity)
{
    const uint32_t id = entity->GetID();
    auto it = m_entities.find(id);
    // Another entity may hold the id by now.
    if (it != m_entities.end() && it->second == entity) {
        m_entities.erase(it);
        m_entityChanged = true;
    } else {
        QLOG(SERVICE__ERROR, "Entity %u not found is system %u to be deleted.", id, m_systemID);
    }
}

void SystemManager::RemoveEntity(SystemEntity* entity)
{
    // The entity is not deleted, so the caller decides what becomes of it; DestroyEntity queues it
    // for deletion.
    const uint32_t id = entity->GetID();
    _Unregister(entity);
    m_bubbleManager.Remove(entity, false);
    // Nothing locks across systems.
    entity->targets().ClearAllTargets(true);
    _RemoveItemFromInventory(GetItemFactory().GetItem(id));
}

void SystemManager::DestroyEntity(SystemEntity* entity)
{
    // A client must not be deleted by the system, so destroying one only removes it.
    if (Client* client = entity->CastToClient()) {
        RemoveClient(client);
        return;
    }
    RemoveEntity(entity);
    // Deletion is put off because the caller may be running inside this entity's own step; the
    // pointer stays valid until _DeleteDestroyed.
    m_destroyed.push_back(entity);
}

void SystemManager::_DeleteDestroyed()
{
    // The list is swapped out before it is worked through, since ending locks or deleting an
    // entity could queue another and invalidate an iterator over m_destroyed. The outer loop
    // repeats until nothing new was queued.
    while (!m_destroyed.empty()) {
        std::vector<SystemEntity*> destroyed;
        destroyed.swap(m_destroyed);
        for (SystemEntity* entity : destroyed) {
            entity->targets().DoDestruction();
            delete entity;
        }
    }
}

SystemEntity* SystemManager::GetEntityByID(uint32_t entityID) const
{
    // Gives null for an unknown ID, including that of a destroyed entity still awaiting deletion.
    auto it = m_entities.find(entityID);
    return it != m_entities.end() ? it->second : nullptr;
}

// The constant is three times 149597870700 m, which makes 4.487936121e11 metres a second for any
// ship.
double SystemManager::GetWarpSpeed() const
{
    QLOG(COMMON__WARNING, "SystemManager::GetWarpSpeed is hard coded to 3 AU right now!");
    return kWarpSpeed;
}

void SystemManager::_AddItemToInventory(const RefPtr<InventoryItem>& item)
{
    // With no solar system item or no item to place there is nothing to do, so callers can pass a
    // lookup result unchecked.
    if (m_solarSystemRef && item)
        m_solarSystemRef->AddItemToInventory(item);
}

void SystemManager::_RemoveItemFromInventory(const RefPtr<InventoryItem>& item)
{
    if (m_solarSystemRef && item)
        m_solarSystemRef->RemoveItemFromInventory(item);
}

/************************************************************************/
/* Set state                                                            */
/************************************************************************/
void SystemManager::MakeSetState(const SystemBubble* bubble, DoDestiny_SetState& into)
{
    Buffer* stream = new Buffer();
    // The header carries the stamp, so the caller must set it in the state before calling. It has
    // to come first in the stream, ahead of the balls.
    Destiny::WriteHeader(*stream, static_cast<uint32_t>(into.stamp));

    // Entities seen from the whole system and those in the bubble are merged in a map by ID, so
    // one that is both is sent once.
    std::map<uint32_t, SystemEntity*> visible;
    for (const auto& entry : m_entities)
        if (entry.second->IsVisibleSystemWide())
            visible.insert(entry);
    // Without a bubble the state holds only what is visible system-wide.
    if (bubble != nullptr)
        bubble->GetEntities(visible);

    // The state may be filled more than once, so each old Python object is released before its
    // field is overwritten, here and below.
    PyDecRef(into.slims);
    into.slims = new PyList();
    // One pass writes damage state, slim item and ball for the same entity, so the three parts
    // describe the same set of objects.
    for (const auto& entry : visible) {
        const SystemEntity& entity = *entry.second;
        const int32_t id = static_cast<int32_t>(entry.first);
        auto old = into.damageState.find(id);
        if (old != into.damageState.end())
            PyDecRef(old->second);
        into.damageState[id] = entity.MakeDamageState();
        into.slims->AddItem(new PyObject("foo.SlimItem", entity.MakeSlimItem()));
        entity.EncodeDestiny(*stream);
    }
    PyDecRef(into.destiny_state);
    // The address of the pointer is passed and stream is not touched again; the trace below reads
    // the bytes back through content().
    into.destiny_state = new PyBuffer(&stream);

    PyDecRef(into.droneState);
    into.droneState = m_db.GetSolDroneState(m_systemID);
    // A failed query becomes None instead of a null pointer, so the state can still be encoded;
    // the solar system row below is treated alike.
    if (into.droneState == nullptr) {
        QLOG(SERVICE__ERROR, "Unable to query dronestate entity for destiny update in system %u!", m_systemID);
        into.droneState = new PyNone();
    }
    PyDecRef(into.solItem);
    into.solItem = m_db.GetSolRow(m_systemID);
    if (into.solItem == nullptr) {
        QLOG(CLIENT__ERROR, "Unable to query solarsystem entity for destiny update in system %u!", m_systemID);
        into.solItem = new PyNone();
    }
    PyDecRef(into.effectStates);
    into.effectStates = new PyList();
    PyDecRef(into.allianceBridges);
    into.allianceBridges = new PyList();

    // Dumping and decoding the whole state is costly, so it is done only when this log is on.
    if (is_log_enabled(DESTINY__TRACE)) {
        const Buffer& bytes = into.destiny_state->content();
        LogTypePrint(DESTINY__TRACE, "Set State:");
        into.Dump(DESTINY__TRACE, "    ");
        LogTypePrint(DESTINY__TRACE, "    Buffer:");
        LogTypeHexDump(DESTINY__TRACE, bytes.data(), bytes.size());
        LogTypePrint(DESTINY__TRACE, "    Decoded:");
        DumpDestinyBinary(DESTINY__TRACE, bytes.data(), bytes.size());
    }
}

/************************************************************************/
/* Dynamic entity factory                                               */
/************************************************************************/
void DynamicEntityFactory::_ThrowUnableToSpawn(const DBSystemDynamicEntity& row)
{
    throw PyException(MakeCustomError("Unable to spawn item #%u:'%s' of type %u.", row.itemID, row.itemName.c_str(),
                                      row.typeID));
}

// Chooses a class by category, then by group where a category holds several kinds. Null means the
// row is not supported, while a PyException means that its item could not be used, so callers have
// to handle both.
DynamicSystemEntity* DynamicEntityFactory::BuildEntity(SystemManager& system, ItemFactory& factory,
                                                       const DBSystemDynamicEntity& row)
{
    const SpaceClassHooks& hooks = SpaceClasses();
    switch (row.categoryID) {
    case 2:
        if (IsCargoContainerGroup(row.groupID)) {
            DynamicSystemEntity* entity = Build<ContainerEntity>(system, factory.GetCargoContainer(row.itemID), row);
            // Containers and celestials are added here, which also puts their items in the solar
            // system's inventory; the other branches return without adding the entity themselves.
            system.AddEntity(entity);
            return entity;
        }
        if (IsCelestialGroup(row.groupID)) {
            RefPtr<CelestialObject> item = factory.GetCelestialObject(row.itemID);
            // Refreshes the radius from the type, because ItemSystemEntity::GetRadius reads
            // attribute 162 from the item. The test for null lets a failed lookup go on to Build.
            if (item)
                item->SetAttribute(162, item->type().attributes.radius(), true);
            DynamicSystemEntity* entity = Build<CelestialEntity>(system, item, row);
            system.AddEntity(entity);
            return entity;
        }
        // Other groups of this category give null without a message here; the callers log the
        // item.
        return nullptr;
    case 3:
        // The boot query leaves category 3 out, so this serves rows handed in by other callers
        // such as BuildDynamicEntity.
        return ByHook(hooks.station, "station", system, row);
    case 6:
        // Only owner 1 passes. A row with a NULL owner was loaded as 0 and is refused as well.
        if (row.ownerID != 1) {
            sLog.Error("DynamicEntityFactory::BuildEntity()",
                       "We do not want to create ShipEntity objects for ANY ships owned by players, only those left"
                       " in space owned by no one.");
            return nullptr;
        }
        return ByHook(hooks.ship, "ship", system, row);
    case 11:
        // Within category 11 only group 306 becomes a container; the remaining groups become
        // celestials.
        if (row.groupID == 306) {
            DynamicSystemEntity* entity = Build<ContainerEntity>(system, factory.GetCargoContainer(row.itemID), row);
            system.AddEntity(entity);
            return entity;
        } else {
            DynamicSystemEntity* entity = Build<CelestialEntity>(system, factory.GetCelestialObject(row.itemID), row);
            system.AddEntity(entity);
            return entity;
        }
    case 18:
        return ByHook(hooks.drone, "drone", system, row);
    case 22:
        return Build<DeployableEntity>(system, factory.GetItem(row.itemID), row);
    case 23:
        return ByHook(hooks.structure, "structure", system, row);
    case 25:
        return ByHook(hooks.asteroid, "asteroid", system, row);
    default:
        // Reached by categories with no case above, so a new kind of entity needs its own case
        // before it can appear in space.
        QLOG_FN(SERVICE__ERROR, "Unhandled dynamic entity category %d for item %u of type %u",
                static_cast<int32_t>(row.categoryID), row.itemID, row.typeID);
        return nullptr;
    }
}
