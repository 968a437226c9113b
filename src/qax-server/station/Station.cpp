/*
 * Builds station types, station items and their in-space entities from database rows. Loading runs
 * down a chain of static functions, each of which adds one block of data and stops with null or an
 * empty reference when its check or read fails, so that the constructors see complete data.
 * RegisterStationClasses puts these chains behind hooks, through which the item factory and the
 * solar system code reach them without naming the station classes. Spawning first creates the
 * stored item and then loads it by its id like an existing one.
 */
#include "qax-server/station/Station.h"

#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/SystemManager.h"

namespace {

// Group and category are different levels of the item tree: the loading functions and the type's
// constructor test the group, while _Spawn tests the category.
const uint32_t kStationGroup = 15;
const uint32_t kStationCategory = 3;

}  // namespace

/************************************************************************/
/* StationType                                                          */
/************************************************************************/
StationType::StationType(uint32_t typeID, const ItemGroup& group, const TypeData& data,
                         const StationTypeData& stData)
    : ItemType(typeID, group, data),
      m_dockingBayGraphicID(stData.dockingBayGraphicID),
      m_hangarGraphicID(stData.hangarGraphicID),
      m_dockEntry(stData.dockEntry),
      m_dockOrientation(stData.dockOrientation),
      m_operationID(stData.operationID),
      m_officeSlots(stData.officeSlots),
      m_reprocessingEfficiency(stData.reprocessingEfficiency),
      m_conquerable(stData.conquerable)
{
    // The string literal is a non-null pointer and so counts as true; it is joined on to make its
    // text part of the asserted expression. _LoadStationTypeData has already turned away other
    // groups on the normal path, so this guards direct construction.
    QAX_ASSERT(group.id() == kStationGroup && "_data.groupID == QAXDB::invGroups::Station");
}

// Public entry for a type id. The shared ItemType loader fetches the general type data, and the
// station part is added by _Load below.
StationType* StationType::Load(ItemFactory& factory, uint32_t typeID)
{
    return ItemType::Load<StationType>(factory, typeID);
}

StationType* StationType::_Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group, const TypeData& data)
{
    return _LoadStationTypeData(factory, typeID, group, data);
}

StationType* StationType::_LoadStationTypeData(ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                                               const TypeData& data)
{
    // Checked before the station query, so a type of group 16, for example, is logged by its group
    // name and costs no further read.
    if (group.id() != kStationGroup) {
        QLOG(ITEM__ERROR, "Trying to load %s as Station.", group.name().c_str());
        return nullptr;
    }
    StationTypeData stData;
    // A type without station data gives null, and no StationType is made from a default-filled
    // stData.
    if (!factory.db().GetStationType(typeID, stData))
        return nullptr;
    return _LoadStationType(factory, typeID, group, data, stData);
}

StationType* StationType::_LoadStationType(ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                                           const TypeData& data, const StationTypeData& stData)
{
    // The caller receives a plain pointer to a new object, and nothing in this chain keeps another
    // one.
    return new StationType(typeID, group, data, stData);
}

/************************************************************************/
/* Station                                                              */
/************************************************************************/
Station::Station(ItemFactory& factory, uint32_t stationID, const StationType& type, const ItemData& data,
                 const CelestialObjectData& celestialData, const StationData& stData)
    : CelestialObject(factory, stationID, type, data, celestialData),
      m_stationType(type),
      m_security(stData.security),
      m_dockingCostPerVolume(stData.dockingCostPerVolume),
      m_maxShipVolumeDockable(stData.maxShipVolumeDockable),
      m_officeRentalCost(stData.officeRentalCost),
      m_operationID(stData.operationID),
      m_reprocessingEfficiency(stData.reprocessingEfficiency),
      m_reprocessingStationsTake(stData.reprocessingStationsTake),
      m_reprocessingHangarFlag(stData.reprocessingHangarFlag)
{
}

// Starts from the item id alone. The general loader finds the type and item data, and the static
// _Load below then adds the celestial and station data.
RefPtr<Station> Station::Load(ItemFactory& factory, uint32_t stationID)
{
    return InventoryItem::Load<Station>(factory, stationID);
}

RefPtr<Station> Station::_Load(ItemFactory& factory, uint32_t stationID, const ItemType& type, const ItemData& data)
{
    CelestialObjectData celestialData;
    // Celestial data comes first because the Station constructor passes it on to its
    // CelestialObject base. If it can't be read, the station tables aren't asked.
    if (!CelestialObject::_LoadCelestial(factory, stationID, type, celestialData))
        return RefPtr<Station>();
    return _LoadStationData(factory, stationID, type, data, celestialData);
}

RefPtr<Station> Station::_LoadStationData(ItemFactory& factory, uint32_t stationID, const ItemType& type,
                                          const ItemData& data, const CelestialObjectData& celestialData)
{
    // Tests the type's group before the cast below, so an item of another kind gets a message
    // about its group and not about its class.
    if (type.groupID() != kStationGroup) {
        QLOG(ITEM__ERROR, "Trying to load %s as Station.", type.group().name().c_str());
        return RefPtr<Station>();
    }
    // The factory keeps group-15 types as station types.
    const StationType* stationType = dynamic_cast<const StationType*>(&type);
    // A dynamic_cast on a pointer gives null on a mismatch where one on a reference would throw,
    // so the load can log the type and end with an empty reference.
    if (stationType == nullptr) {
        QLOG(ITEM__ERROR, "Type %u of station %u is not a station type.", type.id(), stationID);
        return RefPtr<Station>();
    }
    StationData stData;
    if (!factory.db().GetStation(stationID, stData))
        return RefPtr<Station>();
    return _LoadStation(factory, stationID, *stationType, data, celestialData, stData);
}

RefPtr<Station> Station::_LoadStation(ItemFactory& factory, uint32_t stationID, const StationType& type,
                                      const ItemData& data, const CelestialObjectData& celestialData,
                                      const StationData& stData)
{
    // The station keeps its type in m_stationType, which is set from the reference passed here,
    // and the new object goes straight into a counted reference, so it is released when the last
    // holder lets go.
    return RefPtr<Station>(new Station(factory, stationID, type, data, celestialData, stData));
}

// Creates the stored item without building a Station object. The result is the new item id, or 0
// when the type is unknown or lies outside category 3.
uint32_t Station::_Spawn(ItemFactory& factory, ItemData& data)
{
    const ItemType* type = factory.GetType(data.typeID);
    if (type == nullptr || type->categoryID() != kStationCategory)
        return 0;
    return InventoryItem::_Spawn(factory, data);
}

// Works in two steps: _Spawn stores the item and returns its id, then Load reads it back. A
// spawned station thus passes the same checks and gets the same data as one that was stored
// before.
RefPtr<Station> Station::Spawn(ItemFactory& factory, ItemData& data)
{
    const uint32_t stationID = _Spawn(factory, data);
    // 0 is the failure value of _Spawn, so it must not be passed on to Load as an id.
    if (stationID == 0)
        return RefPtr<Station>();
    return Load(factory, stationID);
}

// The order counts: the contents are loaded first, and when that fails the && skips the base class
// step and the whole load reports false. This is the member without arguments, run on an existing
// object, not the static _Load that creates one.
bool Station::_Load() { return LoadContents(factory()) && InventoryItem::_Load(); }

PyRep* Station::GetItem() const { return GetItemRow(); }

/************************************************************************/
/* StationEntity                                                        */
/************************************************************************/
StationEntity::StationEntity(const RefPtr<Station>& station, SystemManager* system, PyServiceMgr& services,
                             const GPoint& position)
    : InertItemEntity(station, system, services)
{
    // The base constructor takes no position, so it is set here, before the entity is handed to
    // its creator.
    ForcedSetPosition(position);
}

void StationEntity::EncodeDestiny(Buffer& into) const { EncodeRigidBall(*this, into, 0x42); }

/************************************************************************/
/* Registration                                                         */
/************************************************************************/
void RegisterStationClasses(ItemClassHooks& classes, SpaceClassHooks& space)
{
    // The lambdas capture nothing and get all they need through their arguments. The return type
    // is spelled out because the hook deals in the base type, while the function called returns a
    // StationType pointer.
    classes.stationType = [](ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                             const TypeData& data) -> ItemType* {
        return StationType::_Load(factory, typeID, group, data);
    };
    // The station reference is converted to a reference to its InventoryItem base. An empty one
    // stays empty, so a failed load is still visible to the caller of the hook.
    classes.station = [](ItemFactory& factory, uint32_t itemID, const ItemType& type,
                         const ItemData& data) -> RefPtr<InventoryItem> {
        return Station::_Load(factory, itemID, type, data);
    };
    // Goes through Spawn and not _Spawn, so the hook yields a loaded station and not just an id.
    classes.spawnStation = [](ItemFactory& factory, ItemData& data) -> RefPtr<InventoryItem> {
        return Station::Spawn(factory, data);
    };
    // The row supplies the item id, here used to get the station item from the factory. Build then
    // receives that item together with the same row to make the StationEntity.
    space.station = [](SystemManager& system, const DBSystemDynamicEntity& row) -> DynamicSystemEntity* {
        return DynamicEntityFactory::Build<StationEntity>(system, system.GetItemFactory().GetStation(row.itemID), row);
    };
}
