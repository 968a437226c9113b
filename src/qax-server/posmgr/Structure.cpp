/*
 * Loads and spawns structure items, tells how much their holds take, and puts them into space as
 * entities. Spawn stores a new item and then goes through Load, so new and existing structures are
 * built the same way. RegisterStructureClasses hands the space code a function that turns a
 * database row into a StructureEntity around such an item.
 */
#include "qax-server/posmgr/Structure.h"

#include "common/log/logsys.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/SystemManager.h"

/************************************************************************/
/* Structure                                                            */
/************************************************************************/
Structure::Structure(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
    : HoldingItem(factory, itemID, type, data)
{
}

RefPtr<Structure> Structure::Load(ItemFactory& factory, uint32_t itemID)
{
    return InventoryItem::Load<Structure>(factory, itemID);
}

RefPtr<Structure> Structure::_Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
{
    // An item of another category gives an empty reference, which callers must test for.
    if (type.categoryID() != 23) {
        QLOG(ITEM__ERROR, "Trying to load %s as Structure.", type.category().name().c_str());
        return RefPtr<Structure>();
    }
    return RefPtr<Structure>(new Structure(factory, itemID, type, data));
}

RefPtr<Structure> Structure::Spawn(ItemFactory& factory, ItemData& data)
{
    // The type is checked before anything is stored, so an unknown type leaves no item behind.
    if (factory.GetType(data.typeID) == nullptr)
        return RefPtr<Structure>();
    const uint32_t itemID = InventoryItem::_Spawn(factory, data);
    if (itemID == 0)
        return RefPtr<Structure>();
    return Load(factory, itemID);
}

// Flags 0 and 5 share one capacity attribute, while 122 and 143 have their own. A flag not listed
// holds nothing: flag 5 reads attribute 38, flag 6 gives 0.0.
double Structure::GetCapacity(uint32_t flag) const
{
    switch (flag) {
    case 0:
    case 5:
        return GetAttribute(38).get_float();
    case 122:
        return GetAttribute(1233).get_float();
    case 143:
        return GetAttribute(771).get_float();
    default:
        return 0.0;
    }
}

/************************************************************************/
/* StructureEntity                                                      */
/************************************************************************/
StructureEntity::StructureEntity(const RefPtr<Structure>& self, SystemManager* system, PyServiceMgr& services,
                                 const GPoint& position)
    : InertItemEntity(self, system, services)
{
    // The base constructor is not given the position, so it is set here, before anyone can use the
    // entity.
    ForcedSetPosition(position);
}

void StructureEntity::EncodeDestiny(Buffer& into) const { EncodeRigidBall(*this, into, 0x02); }

/************************************************************************/
/* Registration                                                         */
/************************************************************************/
void RegisterStructureClasses(SpaceClassHooks& space)
{
    // The lambda captures nothing; the item comes from the factory of the system passed in, looked
    // up by the row's item ID.
    space.structure = [](SystemManager& system, const DBSystemDynamicEntity& row) -> DynamicSystemEntity* {
        return DynamicEntityFactory::Build<StructureEntity>(system, system.GetItemFactory().GetStructure(row.itemID),
                                                            row);
    };
}
