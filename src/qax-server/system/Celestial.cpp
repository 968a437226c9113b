/*
 * Loads and creates the inventory items of celestial bodies and gives them an entity in space.
 * _Load checks the type, reads the celestial record and then picks the class to build by the
 * type's group. Spawn writes a new item and loads it back by id, so a created object goes through
 * the same path as a stored one. Failures come back as an empty reference, or as id 0 from _Spawn.
 */
#include "qax-server/system/Celestial.h"

#include "common/log/logsys.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/SolarSystem.h"

/************************************************************************/
/* CelestialObject                                                      */
/************************************************************************/
CelestialObject::CelestialObject(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
    : InventoryItem(factory, itemID, type, data)
{
}

CelestialObject::CelestialObject(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data,
                                 const CelestialObjectData& celestialData)
    : InventoryItem(factory, itemID, type, data), m_data(celestialData)
{
}

RefPtr<CelestialObject> CelestialObject::Load(ItemFactory& factory, uint32_t itemID)
{
    return InventoryItem::Load<CelestialObject>(factory, itemID);
}

bool CelestialObject::_LoadCelestial(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                     CelestialObjectData& into)
{
    // A type passes if any one of the three tests fits, so category 2 is accepted whatever its
    // group. The check comes before the query, so a refused type leaves the output record
    // untouched.
    if (type.categoryID() != 2 && type.categoryID() != 11 && type.groupID() != 15) {
        QLOG(ITEM__ERROR, "Trying to load %s as Celestial.", type.category().name().c_str());
        return false;
    }
    return factory.db().GetCelestialObject(itemID, into);
}

RefPtr<CelestialObject> CelestialObject::_Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                               const ItemData& data)
{
    CelestialObjectData celestialData;
    // Runs before the group is looked at, so solar systems and stations need a celestial record as
    // well.
    if (!_LoadCelestial(factory, itemID, type, celestialData))
        return RefPtr<CelestialObject>();
    switch (type.groupID()) {
    case 5:
        return SolarSystem::_LoadSolarSystem(factory, itemID, type, data, celestialData);
    case 15: {
        // Stations are their own area's class.
        ItemClassHooks::ItemLoader station = factory.classes().station;
        // The station loader is a hook that may be unset; a station then loads as an empty
        // reference.
        if (station == nullptr)
            return RefPtr<CelestialObject>();
        RefPtr<InventoryItem> item = station(factory, itemID, type, data);
        // An item that is no CelestialObject turns into an empty reference through the cast. The
        // local item keeps the object alive until the returned reference holds it.
        return RefPtr<CelestialObject>(dynamic_cast<CelestialObject*>(item.get()));
    }
    default:
        return RefPtr<CelestialObject>(new CelestialObject(factory, itemID, type, data, celestialData));
    }
}

uint32_t CelestialObject::_Spawn(ItemFactory& factory, ItemData& data)
{
    // Stricter than loading: category 11 is accepted by _LoadCelestial but cannot be spawned here.
    // An unknown type also gives 0, which Spawn turns into an empty reference.
    const ItemType* type = factory.GetType(data.typeID);
    if (type == nullptr || type->categoryID() != 2)
        return 0;
    return InventoryItem::_Spawn(factory, data);
}

RefPtr<CelestialObject> CelestialObject::Spawn(ItemFactory& factory, ItemData& data)
{
    const uint32_t itemID = _Spawn(factory, data);
    if (itemID == 0)
        return RefPtr<CelestialObject>();
    return Load(factory, itemID);
}

/************************************************************************/
/* CelestialEntity                                                      */
/************************************************************************/
CelestialEntity::CelestialEntity(const RefPtr<CelestialObject>& self, SystemManager* system, PyServiceMgr& services,
                                 const GPoint& position)
    : InertItemEntity(self, system, services)
{
    // The base constructor is not given the position, so it has to be set here before the entity
    // is used.
    ForcedSetPosition(position);
}
