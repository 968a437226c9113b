/*
 * Implements items that hold other items, the cargo container built on them and the container's
 * entity in space. A holder brings its contents along when it is loaded and takes them with it
 * when it is deleted. Containers are created by writing the item and loading it back by id, where
 * the group check of _Load applies. The entity reports its damage state from the attributes of the
 * item it stands for.
 */
#include "qax-server/system/Container.h"

#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/packets/ItemInfo.h"
#include "qax-server/system/DestinyBinary.h"

/************************************************************************/
/* HoldingItem                                                          */
/************************************************************************/
HoldingItem::HoldingItem(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
    : InventoryItem(factory, itemID, type, data)
{
}

// Contents are loaded first, and if that fails the base load is not run and the whole load fails.
bool HoldingItem::_Load() { return LoadContents(factory()) && InventoryItem::_Load(); }

bool HoldingItem::Delete()
{
    // Holds a reference for the length of the call, since deleting may drop the last other one and
    // the object would be freed while its own method is still running.
    RefPtr<InventoryItem> self(this);
    // The contents go before the holder, while the item they lie in still exists.
    DeleteContents(factory());
    return InventoryItem::Delete();
}

PyRep* HoldingItem::GetItem() const { return GetItemRow(); }

/************************************************************************/
/* CargoContainer                                                       */
/************************************************************************/
CargoContainer::CargoContainer(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
    : HoldingItem(factory, itemID, type, data)
{
}

RefPtr<CargoContainer> CargoContainer::Load(ItemFactory& factory, uint32_t itemID)
{
    return InventoryItem::Load<CargoContainer>(factory, itemID);
}

RefPtr<CargoContainer> CargoContainer::_Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                             const ItemData& data)
{
    // The container groups, 306 included.
    if (!IsCargoContainerGroup(type.groupID(), true)) {
        QLOG(ITEM__ERROR, "Trying to load category=%s, group=%s as CargoContainer.",
             type.category().name().c_str(), type.group().name().c_str());
        return RefPtr<CargoContainer>();
    }
    return RefPtr<CargoContainer>(new CargoContainer(factory, itemID, type, data));
}

uint32_t CargoContainer::_Spawn(ItemFactory& factory, ItemData& data)
{
    // An unknown type id ends here with 0, before anything is written.
    if (factory.GetType(data.typeID) == nullptr)
        return 0;
    return InventoryItem::_Spawn(factory, data);
}

RefPtr<CargoContainer> CargoContainer::Spawn(ItemFactory& factory, ItemData& data)
{
    const uint32_t itemID = _Spawn(factory, data);
    if (itemID == 0)
        return RefPtr<CargoContainer>();
    return Load(factory, itemID);
}

PyObject* CargoContainer::CargoContainerGetInfo()
{
    // The contents are loaded before the entry is filled. Null is returned both when this fails
    // and when Populate does, so a caller has to test the result.
    if (!LoadContents(factory())) {
        QLOG_FN(ITEM__ERROR, "%s (%u): Failed to load contents for CargoContainerGetInfo", itemName().c_str(),
                itemID());
        return nullptr;
    }
    Rsp_CommonGetInfo_Entry entry;
    if (!Populate(entry))
        return nullptr;
    Rsp_CommonGetInfo result;
    // The answer is a map keyed by item id, here with this container as its one entry.
    result.items[static_cast<int32_t>(itemID())] = entry.Encode();
    return result.Encode();
}

double CargoContainer::GetCapacity(uint32_t flag) const
{
    // Flags 0 and 5 share the one capacity in attribute 38. Another flag, such as 4, gives 0.0,
    // which means no room and not an error.
    return flag == 0 || flag == 5 ? GetAttribute(38).get_float() : 0.0;
}

/************************************************************************/
/* ContainerEntity                                                      */
/************************************************************************/
ContainerEntity::ContainerEntity(const RefPtr<CargoContainer>& self, SystemManager* system, PyServiceMgr& services,
                                 const GPoint& position)
    : InertItemEntity(self, system, services)
{
    ForcedSetPosition(position);
}

void ContainerEntity::EncodeDestiny(Buffer& into) const { EncodeRigidBall(*this, into, 0x02); }

void ContainerEntity::GetDamageState(DoDestinyDamageState& into) const
{
    // Shield and armor are reported as 0 whatever the item's attributes say; only the structure
    // value reflects damage.
    into.shield = 0.0;
    into.tau = 100000.0;
    into.timestamp = GetFileTimeNow();
    into.armor = 0.0;
    // The ratio is the damaged share, while the message wants what is left: a ratio of 0.25 is
    // sent as 0.75. Attributes 3 and 9 are the same hull damage and hull points that
    // ApplyDamageToLayers works with.
    into.structure = 1.0 - ItemDamageRatio(*m_self, 3, 9);
}
