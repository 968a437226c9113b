#include "qax-server/ship/Ship.h"

#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemFactory.h"

/************************************************************************/
/* ShipType                                                             */
/************************************************************************/
ShipType::ShipType(uint32_t typeID, const ItemGroup& group, const TypeData& data, const ItemType* weaponType,
                   const ItemType* miningType, const ItemType* skillType, const ShipTypeData& stData)
    : ItemType(typeID, group, data), mWeaponType(weaponType), mMiningType(miningType), mSkillType(skillType)
{
    if (mWeaponType != nullptr)
        QAX_ASSERT(mWeaponType->id() == stData.weaponTypeID);
    if (mMiningType != nullptr)
        QAX_ASSERT(mMiningType->id() == stData.miningTypeID);
    if (mSkillType != nullptr)
        QAX_ASSERT(mSkillType->id() == stData.skillTypeID);
}

ShipType* ShipType::Load(ItemFactory& factory, uint32_t typeID) { return ItemType::Load<ShipType>(factory, typeID); }

ShipType* ShipType::_Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group, const TypeData& data)
{
    if (group.categoryID() != 6) {
        QLOG(ITEM__ERROR, "Tried to load %u (%s) as a Ship.", typeID, group.category().name().c_str());
        return nullptr;
    }
    ShipTypeData stData;
    if (!factory.db().GetShipType(typeID, stData))
        return nullptr;
    const ItemType* types[3] = {nullptr, nullptr, nullptr};
    const uint32_t ids[3] = {stData.weaponTypeID, stData.miningTypeID, stData.skillTypeID};
    for (int i = 0; i < 3; ++i) {
        if (ids[i] == 0)
            continue;
        types[i] = factory.GetType(ids[i]);
        if (types[i] == nullptr)
            return nullptr;
    }
    return new ShipType(typeID, group, data, types[0], types[1], types[2], stData);
}

/************************************************************************/
/* Ship                                                                 */
/************************************************************************/
Ship::Ship(ItemFactory& factory, uint32_t itemID, const ShipType& type, const ItemData& data)
    : InventoryItem(factory, itemID, type, data)
{
}

RefPtr<Ship> Ship::Load(ItemFactory& factory, uint32_t itemID) { return InventoryItem::Load<Ship>(factory, itemID); }

RefPtr<Ship> Ship::_Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
{
    if (type.categoryID() != 6) {
        QLOG(ITEM__ERROR, "Trying to load %s as Ship.", type.category().name().c_str());
        return RefPtr<Ship>();
    }
    const ShipType* shipType = dynamic_cast<const ShipType*>(&type);
    if (shipType == nullptr) {
        QLOG(ITEM__ERROR, "Type %u of ship %u is no ship type.", type.id(), itemID);
        return RefPtr<Ship>();
    }
    return RefPtr<Ship>(new Ship(factory, itemID, *shipType, data));
}

bool Ship::_Load()
{
    if (!LoadContents(mFactory))
        return false;
    return InventoryItem::_Load();
}

uint32_t Ship::_Spawn(ItemFactory& factory, ItemData& data)
{
    if (factory.GetShipType(data.typeID) == nullptr)
        return 0;
    return InventoryItem::_Spawn(factory, data);
}

RefPtr<Ship> Ship::Spawn(ItemFactory& factory, ItemData& data)
{
    const uint32_t itemID = _Spawn(factory, data);
    if (itemID == 0)
        return RefPtr<Ship>();
    RefPtr<Ship> ship = Load(factory, itemID);
    if (!ship)
        return ship;
    const ItemType& type = ship->type();
    ship->SetAttribute(2, 1, true);
    ship->SetAttribute(264, ship->GetAttribute(263), true);
    ship->SetAttribute(266, 0.0, true);
    ship->SetAttribute(4, type.attributes.mass(), true);
    ship->SetAttribute(162, type.attributes.radius(), true);
    ship->SetAttribute(161, type.attributes.volume(), true);
    ship->SetAttribute(38, type.attributes.capacity(), true);
    ship->SetAttribute(559, 1, true);
    ship->SetAttribute(18, ship->GetAttribute(482), true);
    if (!ship->HasAttribute(797))
        ship->SetAttribute(797, 249999.0, true);
    for (uint32_t attributeID : {1527u, 1528u, 600u})
        if (!ship->HasAttribute(attributeID))
            ship->SetAttribute(attributeID, 1.0, true);
    ship->SaveAttributes();
    return ship;
}

bool Ship::Delete()
{
    // The factory may hold the last other reference.
    RefPtr<Ship> self(this);
    DeleteContents(mFactory);
    return InventoryItem::Delete();
}

PyRep* Ship::GetItem() const { return GetItemRow(); }

void Ship::AddItem(RefPtr<InventoryItem> item)
{
    Inventory::AddItem(item);
    if (item->flag() >= 11 && item->flag() <= 35 && item->categoryID() != 8)
        item->ChangeSingleton(true, true);
}

double Ship::GetCapacity(uint32_t flag) const
{
    uint32_t attributeID;
    switch (flag) {
        case 0:
        case 5: attributeID = 38; break;
        case 4: attributeID = 912; break;
        case 87: attributeID = 283; break;
        case 90: attributeID = 908; break;
        default: return 0.0;
    }
    return GetAttribute(attributeID).get_float();
}

/************************************************************************/
/* Class hooks                                                          */
/************************************************************************/
void RegisterShipClasses(ItemClassHooks& classes)
{
    classes.shipType = [](ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                          const TypeData& data) -> ItemType* { return ShipType::_Load(factory, typeID, group, data); };
    classes.ship = [](ItemFactory& factory, uint32_t itemID, const ItemType& type,
                      const ItemData& data) -> RefPtr<InventoryItem> { return Ship::_Load(factory, itemID, type, data); };
    classes.spawnShip = [](ItemFactory& factory, ItemData& data) -> RefPtr<InventoryItem> {
        return Ship::Spawn(factory, data);
    };
}
