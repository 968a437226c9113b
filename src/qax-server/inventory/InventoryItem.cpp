/*
 * Creates, loads, changes and deletes items in memory and keeps each object in step with its
 * database row. Loading and spawning pick the class from the type's category and group, calling
 * hooks held by the factory for the specialised classes; entering then loads the attributes and
 * adds the item to its location's inventory. The setters share one pattern: change the field, save
 * the whole row, restore the old value if the save fails, register an undo for a rollback, and
 * only then notify. Notices carry the old values of the changed columns beside the item's current
 * row. Split and merge build on these setters inside a transaction of their own and restore the
 * quantities in memory themselves.
 */
#include "qax-server/inventory/InventoryItem.h"

#include <memory>
#include <vector>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "common/utils/StrUtils.h"
#include "qax-common/packets/Godma.h"
#include "qax-common/packets/ItemInfo.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/inventory/AttributeIDs.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemClassRecords.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"

namespace {

// Filetime units in one hour.
const int64_t kOneHour = 36000000000LL;

// Turns an unset hook into a logged error and a null reference, so _Load can return the result
// directly whether or not the class was registered. The kind is used only for the log text.
RefPtr<InventoryItem> ByLoader(ItemClassHooks::ItemLoader loader, const char* kind, ItemFactory& factory,
                               uint32_t itemID, const ItemType& type, const ItemData& data)
{
    if (loader == nullptr) {
        sLog.Error("Item Factory", "No class loader for %s item %u (type %u).", kind, itemID, type.id());
        return RefPtr<InventoryItem>();
    }
    return loader(factory, itemID, type, data);
}

// Counterpart of ByLoader for new items. The data goes on by non-const reference, so a spawner can
// complete it, as _Spawn does with an empty name.
RefPtr<InventoryItem> BySpawner(ItemClassHooks::ItemSpawner spawner, const char* kind, ItemFactory& factory,
                                ItemData& data)
{
    if (spawner == nullptr) {
        sLog.Error("Item Factory", "No spawn for %s item of type %u.", kind, data.typeID);
        return RefPtr<InventoryItem>();
    }
    return spawner(factory, data);
}

}  // namespace

// Decides between container and celestial for category 2. The answer for group 306 depends on the
// direction: Spawn passes true and gets the container spawner, while _Load passes false and gets
// the celestial loader. The other listed groups give the same answer both ways.
bool IsCargoContainerGroup(uint32_t groupID, bool spawning)
{
    switch (groupID) {
        case 12:
        case 186:
        case 340:
        case 448:
        case 649:
            return true;
        case 306:
            // Only the spawn counts this group as a container in category 2.
            return spawning;
        default:
            return false;
    }
}

/************************************************************************/
/* ItemData                                                             */
/************************************************************************/
ItemData::ItemData(const std::string& name, uint32_t type, uint32_t owner, uint32_t location, uint32_t flag_,
                   bool contraband_, bool singleton_, int32_t quantity_, const GPoint& position_,
                   const std::string& customInfo_)
    : itemName(name), typeID(type), ownerID(owner), locationID(location), flag(flag_), contraband(contraband_),
      singleton(singleton_), quantity(quantity_), position(position_), customInfo(customInfo_)
{
}

// Describes a stack: not a singleton, with the given quantity, at position (0, 0, 0). The name
// stays empty, which _Spawn later replaces with the type's name.
ItemData::ItemData(uint32_t type, uint32_t owner, uint32_t location, uint32_t flag_, int32_t quantity_,
                   const std::string& customInfo_, bool contraband_)
    : typeID(type), ownerID(owner), locationID(location), flag(flag_), contraband(contraband_), singleton(false),
      quantity(quantity_), position(0, 0, 0), customInfo(customInfo_)
{
}

// Describes one distinct thing: a singleton with quantity 1, its own name and its own position.
ItemData::ItemData(uint32_t type, uint32_t owner, uint32_t location, uint32_t flag_, const std::string& name,
                   const GPoint& position_, const std::string& customInfo_, bool contraband_)
    : itemName(name), typeID(type), ownerID(owner), locationID(location), flag(flag_), contraband(contraband_),
      singleton(true), quantity(1), position(position_), customInfo(customInfo_)
{
}

/************************************************************************/
/* Construction and loading                                             */
/************************************************************************/
InventoryItem::InventoryItem(ItemFactory& factory, uint32_t itemID, const ItemType& _type, const ItemData& _data)
    : RefObject(0), mAttributeMap(*this), mSaveTimer(0), mFactory(factory), mItemID(itemID),
      mItemName(_data.itemName), mType(_type), mOwnerID(_data.ownerID), mLocationID(_data.locationID),
      mFlag(_data.flag), mContraband(_data.contraband), mSingleton(_data.singleton), mQuantity(_data.quantity),
      mPosition(_data.position), mCustomInfo(_data.customInfo)
{
    // The row and the type object must agree, because _Data later writes the type id back from
    // typeID() and not from the row that was read.
    QAX_ASSERT(_data.typeID == _type.id());
    mSaveTimer.Disable();
    QLOG(ITEM__TRACE, "Created object %p for item %s (%u).", static_cast<void*>(this), mItemName.c_str(), mItemID);
}

InventoryItem::~InventoryItem() {}

RefPtr<InventoryItem> InventoryItem::Load(ItemFactory& factory, uint32_t itemID)
{
    return Load<InventoryItem>(factory, itemID);
}

// Reads the row first, since only the row tells which type to look up. It fails both for a missing
// row and for a type the factory doesn't know; in the second case data is already filled and type
// is null, so callers must not use either after false.
bool InventoryItem::_LoadRow(ItemFactory& factory, uint32_t itemID, ItemData& data, const ItemType*& type)
{
    if (!factory.db().GetItem(itemID, data))
        return false;
    type = factory.GetType(data.typeID);
    return type != nullptr;
}

// Picks the class by category first and by group second. For a plain item this only constructs the
// object: its attributes and its place in an inventory come later from _Enter, so the result isn't
// ready for use until that has run.
RefPtr<InventoryItem> InventoryItem::_Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                           const ItemData& data)
{
    const ItemClassHooks& classes = factory.classes();
    switch (type.categoryID()) {
        case 1:
            return Owner::_Load(factory, itemID, type, data);
        case 2:
            if (IsCargoContainerGroup(type.groupID(), false))
                return ByLoader(classes.cargoContainer, "cargo container", factory, itemID, type, data);
            return ByLoader(classes.celestialObject, "celestial", factory, itemID, type, data);
        case 6:
            return ByLoader(classes.ship, "ship", factory, itemID, type, data);
        case 9:
            return ByLoader(classes.blueprint, "blueprint", factory, itemID, type, data);
        case 11:
            // Category 11 tests this one group itself, because IsCargoContainerGroup with false
            // answers no for 306. Groups such as 12 or 340, containers in category 2, are
            // celestial objects here.
            if (type.groupID() == 306)
                return ByLoader(classes.cargoContainer, "cargo container", factory, itemID, type, data);
            return ByLoader(classes.celestialObject, "celestial", factory, itemID, type, data);
        case 16:
            return ByLoader(classes.skill, "skill", factory, itemID, type, data);
        default:
            // Group 15 is looked at only when the category matched no case above, so a listed
            // category wins over the group.
            if (type.groupID() == 15)
                return ByLoader(classes.station, "station", factory, itemID, type, data);
            return RefPtr<InventoryItem>(new InventoryItem(factory, itemID, type, data));
    }
}

// The path for an item whose row already existed: it may have attribute rows of its own, so they
// are read. A fresh spawn calls _Enter(false) instead.
bool InventoryItem::_Load() { return _Enter(true); }

// Attributes load before the inventory sees the item, so whatever AddItem does can already read
// them. When the factory gives no inventory for the location nothing is added, and the item still
// counts as entered.
bool InventoryItem::_Enter(bool ownRows)
{
    mAttributeMap.Load(ownRows);
    Inventory* inventory = mFactory.GetInventory(mLocationID, false);
    if (inventory != nullptr)
        inventory->AddItem(RefPtr<InventoryItem>(this));
    return true;
}

/************************************************************************/
/* Spawning and deleting                                                */
/************************************************************************/
uint32_t InventoryItem::_Spawn(ItemFactory& factory, ItemData& data)
{
    const ItemType* type = factory.GetType(data.typeID);
    // An id of 0 is the failure value here, and the callers test for it before they build an
    // object.
    if (type == nullptr)
        return 0;
    // The default name is written into the caller's data, so the row and the object later built
    // from the same data carry the same name.
    if (data.itemName.empty())
        data.itemName = type->name();
    return factory.db().NewItem(data);
}

// Creates the row and the object for a type, then sets the first attributes for its kind.
// Categories 1 and 16 return straight from their own spawners and skip the attribute step; the
// others leave the switch with the item and a choice of attribute set.
RefPtr<InventoryItem> InventoryItem::Spawn(ItemFactory& factory, ItemData& data)
{
    const ItemType* type = factory.GetType(data.typeID);
    if (type == nullptr)
        return RefPtr<InventoryItem>();
    const ItemClassHooks& classes = factory.classes();

    // Row and item: the plain creation. The item is made from the row just written, which
    // has no attribute rows yet; nothing is read back.
    auto rowAndLoad = [&factory, &data, type]() {
        // _Spawn must come before _Load: it yields the item id and may fill in the name that _Load
        // then copies into the object.
        const uint32_t itemID = _Spawn(factory, data);
        RefPtr<InventoryItem> item = itemID != 0 ? _Load(factory, itemID, *type, data) : RefPtr<InventoryItem>();
        if (item)
            item->_Enter(false);
        return item;
    };
    // The initial attributes of each kind.
    enum Attrs { None, Module, Structure, Static };
    Attrs attrs = None;
    RefPtr<InventoryItem> item;
    switch (type->categoryID()) {
        case 1:
            return Owner::Spawn(factory, data);
        case 2:
            if (IsCargoContainerGroup(type->groupID(), true)) {
                item = BySpawner(classes.spawnCargoContainer, "cargo container", factory, data);
                attrs = Module;
            } else {
                item = BySpawner(classes.spawnCelestialObject, "celestial", factory, data);
            }
            break;
        case 6:
            item = BySpawner(classes.spawnShip, "ship", factory, data);
            break;
        case 7:
        case 22:
            item = rowAndLoad();
            attrs = Module;
            break;
        case 9: {
            // The blueprint hook takes a third argument and so doesn't fit BySpawner. Passing a
            // null spawner there still gives the same log message and null result as for the other
            // kinds.
            if (classes.spawnBlueprint == nullptr)
                return BySpawner(nullptr, "blueprint", factory, data);
            BlueprintData bpData;
            item = classes.spawnBlueprint(factory, data, bpData);
            break;
        }
        case 16:
            return BySpawner(classes.spawnSkill, "skill", factory, data);
        case 18:
        case 23:
            item = rowAndLoad();
            attrs = Structure;
            break;
        case 25:
            item = rowAndLoad();
            attrs = Static;
            break;
        default:
            // As in _Load, the group decides only for categories without a case of their own.
            if (type->groupID() == 15) {
                item = BySpawner(classes.spawnStation, "station", factory, data);
                attrs = Structure;
            } else {
                item = rowAndLoad();
            }
            break;
    }
    // The steps below use the item without a further check, so a failed spawn must leave here.
    if (!item)
        return item;

    // Module and Structure take mass, radius, volume and capacity from the type; Structure adds
    // two more values first. Static uses fixed numbers instead, so its attribute 162 becomes 500
    // whatever radius the type has. The numeric literals also pick the SetAttribute overload: 1 is
    // stored as an integer, 0.0 as a double.
    switch (attrs) {
        case Module:
        case Structure:
            item->SetAttribute(2, 1, true);
            item->SetAttribute(3, 0.0, true);
            if (attrs == Structure) {
                // Attribute 264 starts as a copy of 263. If 263 reads 5000 for this item, 264 is
                // set to 5000 too.
                item->SetAttribute(264, item->GetAttribute(263), true);
                item->SetAttribute(266, 0.0, true);
            }
            item->SetAttribute(4, type->attributes.mass(), true);
            item->SetAttribute(162, type->attributes.radius(), true);
            item->SetAttribute(161, type->attributes.volume(), true);
            item->SetAttribute(38, type->attributes.capacity(), true);
            break;
        case Static:
            item->SetAttribute(162, 500.0, true);
            item->SetAttribute(4, 1000000.0, true);
            item->SetAttribute(161, 8000.0, true);
            item->SetAttribute(805, 1000.0, true);
            break;
        case None:
            break;
    }
    // Runs for each item that gets this far, including those that chose no attribute set.
    item->SaveAttributes();
    return item;
}

// Takes the item out of its place, then removes its rows and its entry in the factory. The moves
// come first because they update the inventories and tell the owner, which needs the object still
// whole. Nothing is deleted if either move fails.
bool InventoryItem::Delete()
{
    // The factory may hold the last other reference.
    RefPtr<InventoryItem> self(this);
    // The order decides who hears what. Move runs while the old owner is still set, so that owner
    // is told of the new location; ChangeOwner then tells both owner 2 and the old owner. A failed
    // Move stops the line before the owner is touched.
    if (!Move(6, 0, true) || !ChangeOwner(2, true)) {
        QLOG(ITEM__ERROR, "%s (%u): Not deleted: it could not be moved away.", mItemName.c_str(), mItemID);
        return false;
    }
    mFactory.db().DeleteItem(mItemID);
    mAttributeMap.Delete();
    mFactory._DeleteItem(mItemID);
    return true;
}

// Drops the item from memory alone: no row is changed and nobody is notified. Split uses it for a
// new stack whose row wasn't kept. The factory entry is removed only if it still points to this
// very object, so another object loaded under the same id stays.
void InventoryItem::_Forget()
{
    // Removing the item from its inventory may release the last reference elsewhere, and the lines
    // below still use the members.
    RefPtr<InventoryItem> self(this);
    Inventory* inventory = mFactory.GetInventory(mLocationID, false);
    if (inventory != nullptr)
        inventory->RemoveItem(mItemID);
    // Forgotten once.
    if (mFactory.FindLoadedItem(mItemID).get() == this)
        mFactory._DeleteItem(mItemID);
}

/************************************************************************/
/* Changes                                                              */
/************************************************************************/
ItemData InventoryItem::_Data() const
{
    // A snapshot of the current fields. SaveItem writes the whole row from it, so a setter must
    // change its field before it saves.
    return ItemData(mItemName, typeID(), mOwnerID, mLocationID, mFlag, mContraband, mSingleton, mQuantity, mPosition,
                    mCustomInfo);
}

// Writes the attributes and then the row. The result speaks for the row alone, and the setters use
// it to decide whether to put the old value back.
bool InventoryItem::SaveItem()
{
    SaveAttributes();
    return mFactory.db().SaveItem(mItemID, _Data());
}

void InventoryItem::_AddChange(std::map<int32_t, PyRep*>& changes, int32_t column, int32_t oldValue)
{
    // Stores the old value, since the row sent along already shows the new one. The map holds the
    // new object until SendItemChange takes it over, so the column must not be filled already:
    // overwriting an entry would lose its object.
    changes[column] = new PyInt(oldValue);
}

// Keeps memory in line with the database if the open transaction fails later, after the setter has
// already returned success. The callback gets the item as an argument and restores one saved
// value.
void InventoryItem::_UndoOnRollback(std::function<void(InventoryItem&)> undo)
{
    DBcore& db = *DBcore::get();
    // Outside a transaction the save already stands, so there is nothing to take back.
    if (!db.InTransaction())
        return;
    // The stored callback holds this reference, so the item stays alive for as long as the
    // callback does, even if the inventory and the factory let go of it.
    RefPtr<InventoryItem> self(this);
    db.AtRollback([self, undo]() { undo(*self); });
}

// Changes location and flag together, moves the item between loaded inventories, saves, and
// reports only what changed. Asking for the present place succeeds without a save or a notice.
bool InventoryItem::Move(uint32_t locationID, uint32_t flag, bool notify)
{
    if (locationID == mLocationID && flag == mFlag)
        return true;
    // Inside itself the item would be out of every reach, and its load would never end. No
    // item holds a station or a solar system.
    bool within = true;
    // A failed lookup refuses the move just as a positive answer does. If container 100 holds 200,
    // moving 100 into 200 sets within to true and stops here. A change of flag alone skips the
    // lookup, because the item's location stays the same.
    if (locationID != mLocationID && !InventoryDB::IsStaticMapItem(locationID) &&
        (!mFactory.db().IsWithinItem(locationID, mItemID, within) || within)) {
        QLOG(ITEM__ERROR, "%s (%u): Refusing to move into location %u, which is the item or inside it.",
             mItemName.c_str(), mItemID, locationID);
        return false;
    }
    // RemoveItem below can drop the inventory's reference before the new inventory takes one, so
    // this one keeps the object alive in between.
    RefPtr<InventoryItem> self(this);
    // What the item does in a fitting slot ends before it leaves one, and starts afresh
    // in the one it enters.
    const ItemClassHooks::SlotChange slotChange = mFactory.classes().changeSlot;
    // The hook runs before any field changes: the item still shows its old location and flag, and
    // the new ones come as arguments. One fitting slot at either end is enough to call it, so it
    // covers entering, leaving and switching slots.
    if (slotChange != nullptr && (IsFittingSlotFlag(mFlag) || IsFittingSlotFlag(flag)))
        slotChange(*this, locationID, flag);
    const uint32_t oldLocation = mLocationID;
    const uint32_t oldFlag = mFlag;

    // The order matters: the item leaves the old inventory while its fields still name that place,
    // and joins the new one once they name the new place. A null inventory is simply skipped, and
    // the location id alone then records where the item is.
    Inventory* oldInventory = mFactory.GetInventory(oldLocation, false);
    if (oldInventory != nullptr)
        oldInventory->RemoveItem(mItemID);
    mLocationID = locationID;
    mFlag = flag;
    Inventory* newInventory = mFactory.GetInventory(locationID, false);
    if (newInventory != nullptr)
        newInventory->AddItem(self);

    // The row keeps the old place (a failed save, or a rollback); so does the item.
    auto back = [oldLocation, oldFlag](InventoryItem& item) {
        // Looks up where the item is when the undo runs, which may be long after this move if it
        // waits for a rollback.
        Inventory* now = item.mFactory.GetInventory(item.mLocationID, false);
        if (now != nullptr)
            now->RemoveItem(item.mItemID);
        item.mLocationID = oldLocation;
        item.mFlag = oldFlag;
        // The plain entry: a place's own rules ran when the item first came in.
        Inventory* before = item.mFactory.GetInventory(oldLocation, false);
        if (before != nullptr)
            before->Inventory::AddItem(RefPtr<InventoryItem>(&item));
    };
    if (!SaveItem()) {
        // The undo runs at once here because the save failed, and it isn't registered, so it can't
        // run a second time at a rollback.
        back(*this);
        return false;
    }
    _UndoOnRollback(back);

    if (notify) {
        // Only columns that differ are listed. Moving from location 100, flag 5, to location 200,
        // flag 5, sends the single entry location = 100, while the row sent with it already says
        // 200.
        std::map<int32_t, PyRep*> changes;
        if (oldLocation != mLocationID)
            _AddChange(changes, kColumnLocation, static_cast<int32_t>(oldLocation));
        if (oldFlag != mFlag)
            _AddChange(changes, kColumnFlag, static_cast<int32_t>(oldFlag));
        SendItemChange(mOwnerID, changes);
    }
    return true;
}

bool InventoryItem::Move(const Inventory& inventory, uint32_t flag, bool notify)
{
    return Move(inventory.inventoryID(), flag, notify);
}

// Same pattern as the other setters, but with two parties to tell. The present owner returns true
// at once, without saving or notifying.
bool InventoryItem::ChangeOwner(uint32_t ownerID, bool notify)
{
    if (ownerID == mOwnerID)
        return true;
    const uint32_t oldOwner = mOwnerID;
    mOwnerID = ownerID;
    if (!SaveItem()) {
        mOwnerID = oldOwner;
        return false;
    }
    _UndoOnRollback([oldOwner](InventoryItem& item) { item.mOwnerID = oldOwner; });
    if (notify) {
        std::map<int32_t, PyRep*> changes;
        _AddChange(changes, kColumnOwner, static_cast<int32_t>(oldOwner));
        SendItemChange(mOwnerID, changes);
        // The map has to be filled again, because the first SendItemChange took its values and
        // left it empty.
        _AddChange(changes, kColumnOwner, static_cast<int32_t>(oldOwner));
        SendItemChange(oldOwner, changes);
    }
    return true;
}

// Sets the count outright and saves even when it is unchanged. A singleton is refused, so
// AlterQuantity and Split fail for one as well.
bool InventoryItem::SetQuantity(uint32_t qty, bool notify)
{
    if (mSingleton) {
        QLOG_FN(ITEM__ERROR, "%s (%u): Failed to set quantity %u , the items singleton bit is set", mItemName.c_str(),
                mItemID, qty);
        return false;
    }
    const int32_t oldQuantity = mQuantity;
    // The count is stored signed. AlterQuantity checks that its sum lies between 0 and INT32_MAX
    // before calling; a direct caller has to keep within that range itself.
    mQuantity = static_cast<int32_t>(qty);
    if (!SaveItem()) {
        mQuantity = oldQuantity;
        return false;
    }
    _UndoOnRollback([oldQuantity](InventoryItem& item) { item.mQuantity = oldQuantity; });
    if (notify) {
        std::map<int32_t, PyRep*> changes;
        _AddChange(changes, kColumnQuantity, oldQuantity);
        SendItemChange(mOwnerID, changes);
    }
    return true;
}

// Applies a difference: a stack of 10 with -3 becomes 7, and with -11 it is refused with nothing
// changed. Reaching exactly 0 is allowed and leaves the item in place with no units.
bool InventoryItem::AlterQuantity(int32_t change, bool notify)
{
    if (change == 0)
        return true;
    // The sum is taken in 64 bits so that 2147483647 + 1 gives 2147483648 and is caught by the
    // check below, where 32-bit arithmetic would overflow.
    const int64_t newQuantity = static_cast<int64_t>(mQuantity) + change;
    // The sum as a signed 32-bit value must not be negative.
    if (newQuantity < 0 || newQuantity > INT32_MAX) {
        QLOG_FN(ITEM__ERROR, "%s (%u): Tried to remove %d quantity from stack of %u", mItemName.c_str(), mItemID,
                -change, static_cast<uint32_t>(mQuantity));
        return false;
    }
    return SetQuantity(static_cast<uint32_t>(newQuantity), notify);
}

// Flips only the flag and leaves the quantity as it is. Once set, SetQuantity refuses to change
// the count, so a caller that needs another count must set it first.
bool InventoryItem::ChangeSingleton(bool singleton, bool notify)
{
    if (singleton == mSingleton)
        return true;
    const bool oldSingleton = mSingleton;
    mSingleton = singleton;
    if (!SaveItem()) {
        mSingleton = oldSingleton;
        return false;
    }
    _UndoOnRollback([oldSingleton](InventoryItem& item) { item.mSingleton = oldSingleton; });
    if (notify) {
        std::map<int32_t, PyRep*> changes;
        _AddChange(changes, kColumnSingleton, oldSingleton ? 1 : 0);
        SendItemChange(mOwnerID, changes);
    }
    return true;
}

// Checks the length before anything changes and sends no item notice, so a caller that wants the
// new name shown must see to that. A two-byte letter such as é counts as one character towards the
// limit.
bool InventoryItem::Rename(const std::string& name)
{
    // Characters, not bytes.
    const size_t length = Utf8Length(name);
    if (length > kMaxNameLength) {
        QLOG(ITEM__ERROR, "%s (%u): Refusing a name of %zu characters (at most %zu).", mItemName.c_str(), mItemID,
             length, kMaxNameLength);
        return false;
    }
    const std::string oldName = mItemName;
    mItemName = name;
    if (!SaveItem()) {
        mItemName = oldName;
        return false;
    }
    _UndoOnRollback([oldName](InventoryItem& item) { item.mItemName = oldName; });
    return true;
}

void InventoryItem::SetCustomInfo(const char* customInfo)
{
    const std::string oldInfo = mCustomInfo;
    // Null is stored as an empty text, since a std::string can't be built from a null pointer.
    mCustomInfo = customInfo != nullptr ? customInfo : "";
    if (!SaveItem()) {
        mCustomInfo = oldInfo;
        return;
    }
    _UndoOnRollback([oldInfo](InventoryItem& item) { item.mCustomInfo = oldInfo; });
}

// Setting an equal position costs no save. Failure isn't reported: the old position is back and
// the caller sees it only by reading the position again.
void InventoryItem::Relocate(const GPoint& position)
{
    if (mPosition == position)
        return;
    const GPoint oldPosition = mPosition;
    mPosition = position;
    if (!SaveItem()) {
        mPosition = oldPosition;
        return;
    }
    _UndoOnRollback([oldPosition](InventoryItem& item) { item.mPosition = oldPosition; });
}

/************************************************************************/
/* Split and merge                                                      */
/************************************************************************/
RefPtr<InventoryItem> InventoryItem::Split(int32_t qty, bool notify)
{
    // Zero or less is refused first, so the negation passed to AlterQuantity below can't turn a
    // removal into an addition.
    if (qty <= 0) {
        QLOG(ITEM__ERROR, "%s (%u): Asked to split into a chunk of %d", mItemName.c_str(), mItemID, qty);
        return RefPtr<InventoryItem>();
    }

    // The smaller stack and the new one are written together or not at all.
    DBTransaction transaction;
    if (!transaction.Begun())
        return RefPtr<InventoryItem>();
    const int32_t oldQuantity = mQuantity;
    // AlterQuantity also does the checking: it fails for a singleton and for more units than the
    // stack has. With 10 units, a split of 4 leaves 6 here and puts 4 in the new stack. It is told
    // not to notify, because the split may still fail.
    if (!AlterQuantity(-qty, false)) {
        QLOG(ITEM__ERROR, "%s (%u): Failed to remove quantity %d during split.", mItemName.c_str(), mItemID, qty);
        return RefPtr<InventoryItem>();
    }
    // Created in its final place at once; with notify the owner sees it arrive from location 1.
    ItemData data(typeID(), mOwnerID, mLocationID, mFlag, qty);
    RefPtr<InventoryItem> res = mFactory.SpawnItem(data);
    // Commit is tried only if the new stack exists, and both failures share one clean-up: the
    // count in memory goes back, and the new object, which may already sit in an inventory, is
    // forgotten.
    if (!res || !transaction.Commit()) {
        mQuantity = oldQuantity;
        if (res)
            res->_Forget();
        return RefPtr<InventoryItem>();
    }

    if (notify) {
        // One map serves both notices. The first send empties it, so the second carries only the
        // location entry for the new stack and not the quantity of the old one.
        std::map<int32_t, PyRep*> changes;
        _AddChange(changes, kColumnQuantity, oldQuantity);
        SendItemChange(mOwnerID, changes);
        _AddChange(changes, kColumnLocation, 1);
        res->SendItemChange(res->ownerID(), changes);
    }
    return res;
}

// Merge refuses items with either flag, for both stacks.
bool InventoryItem::IsHeld() const { return mFlag == kFlagJobBlueprint || mFlag == kFlagMarketOrder; }

// Asks the database and not the loaded inventory, so contents count even when they aren't in
// memory. A failed query gives false, which makes Merge refuse.
bool InventoryItem::_HoldsNothing() const
{
    std::vector<uint32_t> contents;
    return mFactory.db().GetItemContents(mItemID, contents) && contents.empty();
}

// Moves qty units from the other stack into this one, where 0 means all of them. The checks come
// first and change nothing; then both rows are written in one transaction, and the notices follow
// the commit. When the other stack is used up it is deleted altogether.
bool InventoryItem::Merge(RefPtr<InventoryItem> toMerge, uint32_t qty, bool notify)
{
    // A stack merged into itself would count its units twice and then delete itself.
    if (!StacksWith(*toMerge) || toMerge.get() == this) {
        QLOG(ITEM__ERROR, "%s (%u): Asked to merge with %s (%u).", mItemName.c_str(), mItemID,
             toMerge->itemName().c_str(), toMerge->itemID());
        return false;
    }
    // Only plain stacks merge: a singleton is one thing, and what an item holds would be
    // left without a place.
    if (mSingleton || toMerge->singleton() || !_HoldsNothing() || !toMerge->_HoldsNothing()) {
        QLOG(ITEM__ERROR, "%s (%u): Refusing to merge with %s (%u): a singleton or an item that holds items.",
             mItemName.c_str(), mItemID, toMerge->itemName().c_str(), toMerge->itemID());
        return false;
    }
    if (IsHeld() || toMerge->IsHeld()) {
        QLOG(ITEM__ERROR, "%s (%u): Refusing to merge with %s (%u): a job or an order holds one of them.", mItemName.c_str(),
             mItemID, toMerge->itemName().c_str(), toMerge->itemID());
        return false;
    }
    // Both stacks must lie in the same location under the same flag, so merging never doubles as a
    // move.
    if (mLocationID != toMerge->locationID() || mFlag != toMerge->flag()) {
        QLOG(ITEM__ERROR, "%s (%u) in location %u, flag %u: Asked to merge with item %u in location %u, flag %u.",
             mItemName.c_str(), mItemID, mLocationID, mFlag, toMerge->itemID(), toMerge->locationID(),
             toMerge->flag());
        return false;
    }
    if (qty == 0)
        qty = static_cast<uint32_t>(toMerge->quantity());
    // Still 0 here means the other stack has no units at all, since a request of 0 was just
    // replaced by its count.
    if (qty == 0) {
        QLOG(ITEM__ERROR, "%s (%u): Asked to merge with %d units of item %u.", mItemName.c_str(), mItemID,
             static_cast<int32_t>(qty), toMerge->itemID());
        return false;
    }
    // The other stack must be able to give the units up before any are added here.
    if (qty > static_cast<uint32_t>(toMerge->quantity())) {
        QLOG(ITEM__ERROR, "%s (%u): Failed to remove quantity %d.", toMerge->itemName().c_str(), toMerge->itemID(),
             static_cast<int32_t>(qty));
        return false;
    }

    // Both stacks are written together or not at all.
    DBTransaction transaction;
    if (!transaction.Begun())
        return false;
    // Both counts are kept so that a failure after this point can restore the two objects
    // together.
    const int32_t oldQuantity = mQuantity;
    const int32_t oldOther = toMerge->quantity();
    // The earlier checks cover only what the other stack can give. This call can still fail when
    // the sum here would pass INT32_MAX.
    if (!AlterQuantity(static_cast<int32_t>(qty), false)) {
        QLOG(ITEM__ERROR, "%s (%u): Failed to add quantity %d.", mItemName.c_str(), mItemID,
             static_cast<int32_t>(qty));
        return false;
    }
    // With 30 units in the other stack, a qty of 30 takes the branch that deletes its rows, while
    // 10 leaves it with 20. The comparison uses the count saved before any change.
    const bool whole = qty == static_cast<uint32_t>(oldOther);
    bool ok;
    if (whole) {
        // The rows go inside the transaction, so the units can't exist in both stacks if only part
        // of the work is written. The object itself stays until the commit has succeeded.
        ok = mFactory.db().DeleteItem(toMerge->itemID()) && toMerge->mAttributeMap.Delete();
    } else {
        ok = toMerge->AlterQuantity(-static_cast<int32_t>(qty), false);
        if (!ok)
            QLOG(ITEM__ERROR, "%s (%u): Failed to remove quantity %d.", toMerge->itemName().c_str(),
                 toMerge->itemID(), static_cast<int32_t>(qty));
    }
    // Commit is reached only when the second stack was written as well. On failure both counts are
    // assigned directly, without a save, because the rows keep their former state.
    if (!ok || !transaction.Commit()) {
        mQuantity = oldQuantity;
        toMerge->mQuantity = oldOther;
        return false;
    }

    if (notify) {
        std::map<int32_t, PyRep*> changes;
        _AddChange(changes, kColumnQuantity, oldQuantity);
        SendItemChange(mOwnerID, changes);
        // A stack that was used up gets its notices from Delete below, so only a partly used one
        // is reported here.
        if (!whole) {
            _AddChange(changes, kColumnQuantity, oldOther);
            toMerge->SendItemChange(toMerge->ownerID(), changes);
        }
    }
    // Its rows are gone already; this tells its owner and drops it from memory.
    if (whole)
        toMerge->Delete();
    return true;
}

/************************************************************************/
/* Rows, information and notifications                                  */
/************************************************************************/
DBRowDescriptor* InventoryItem::NewItemRowDescriptor()
{
    // Type and group ids travel as 16-bit columns, as the client expects.
    DBRowDescriptor* desc = new DBRowDescriptor();
    // GetItemRow fills these columns by name, so the names here and there must match, and a new
    // column needs a line in both places.
    desc->AddColumn("itemID", DBTYPE_I4);
    desc->AddColumn("typeID", DBTYPE_I2);
    desc->AddColumn("ownerID", DBTYPE_I4);
    desc->AddColumn("locationID", DBTYPE_I4);
    desc->AddColumn("flagID", DBTYPE_I2);
    desc->AddColumn("singleton", DBTYPE_BOOL);
    desc->AddColumn("quantity", DBTYPE_I4);
    desc->AddColumn("groupID", DBTYPE_I2);
    desc->AddColumn("categoryID", DBTYPE_UI1);
    desc->AddColumn("customInfo", DBTYPE_STR);
    return desc;
}

// Builds a new descriptor and row on each call and hands the row to the caller.
PyPackedRow* InventoryItem::GetItemRow() const
{
    PyPackedRow* row = new PyPackedRow(NewItemRowDescriptor());
    GetItemRow(row);
    return row;
}

// Fills a row supplied by the caller, which must have all the columns named here. Unsigned ids are
// cast to signed because PyInt is given 32-bit signed values.
void InventoryItem::GetItemRow(PyPackedRow* into) const
{
    into->SetField("itemID", new PyInt(static_cast<int32_t>(mItemID)));
    into->SetField("typeID", new PyInt(static_cast<int32_t>(typeID())));
    into->SetField("ownerID", new PyInt(static_cast<int32_t>(mOwnerID)));
    into->SetField("locationID", new PyInt(static_cast<int32_t>(mLocationID)));
    into->SetField("flagID", new PyInt(static_cast<int32_t>(mFlag)));
    into->SetField("singleton", new PyBool(mSingleton));
    into->SetField("quantity", new PyInt(mQuantity));
    into->SetField("groupID", new PyInt(static_cast<int32_t>(groupID())));
    into->SetField("categoryID", new PyInt(static_cast<int32_t>(categoryID())));
    into->SetField("customInfo", new PyString(mCustomInfo));
}

// Shared by AddInfoEntry and ItemGetInfo, which differ only in how they wrap the result. The entry
// may already hold values: each is released before its slot is overwritten.
bool InventoryItem::Populate(Rsp_CommonGetInfo_Entry& into) const
{
    into.itemID = static_cast<int32_t>(mItemID);
    PyDecRef(into.invItem);
    into.invItem = GetItemRow();

    const int64_t now = static_cast<int64_t>(GetFileTimeNow());
    // The effect is derived from attribute 2 each time and isn't stored, so an item with 0 there
    // gets no entry. The item's location serves as both ship and target.
    if (GetAttribute(2).get_int() != 0) {
        // The online effect, started an hour ago.
        EntityEffectState es;
        es.env_itemID = static_cast<int32_t>(mItemID);
        es.env_charID = static_cast<int32_t>(mOwnerID);
        es.env_shipID = static_cast<int32_t>(mLocationID);
        es.env_target = static_cast<int32_t>(mLocationID);
        es.env_other = new PyNone();
        es.env_area = new PyList();
        es.env_effectID = 16;
        // The time counts units of 100 nanoseconds, so one hour is 3600 × 10,000,000 =
        // 36,000,000,000 units.
        es.startTime = now - kOneHour;
        es.duration = INT32_MAX;
        es.repeat = 0;
        es.randomSeed = new PyNone();
        PyDecRef(into.activeEffects[16]);
        into.activeEffects[16] = es.Encode();
    }
    for (const auto& attr : mAttributeMap) {
        PyRep*& slot = into.attributes[static_cast<int32_t>(attr.first)];
        PyDecRef(slot);
        slot = attr.second.ToPyRep();
    }
    into.time = now;
    return true;
}

// Entries are keyed by item id, so adding the same item twice replaces its earlier entry and
// leaves one.
bool InventoryItem::AddInfoEntry(Rsp_CommonGetInfo& into) const
{
    Rsp_CommonGetInfo_Entry entry;
    if (!Populate(entry))
        return false;
    PyRep*& slot = into.items[static_cast<int32_t>(mItemID)];
    PyDecRef(slot);
    slot = entry.Encode();
    return true;
}

PyObject* InventoryItem::ItemGetInfo() const
{
    Rsp_ItemGetInfo result;
    if (!Populate(result.entry))
        return nullptr;
    return result.Encode();
}

// Takes over the values in the map and leaves the caller's map empty, ready to be filled for
// another notice. The recipient is a parameter because ChangeOwner also tells the previous owner.
void InventoryItem::SendItemChange(uint32_t toID, std::map<int32_t, PyRep*>& changes) const
{
    // Told once the change stands: at once, or when the open transaction commits.
    std::shared_ptr<std::map<int32_t, PyRep*>> held(new std::map<int32_t, PyRep*>(),
                                                    [](std::map<int32_t, PyRep*>* values) {
                                                        // This deleter frees the values when the last holder
                                                        // of the map goes away, which covers a callback that
                                                        // never runs and a recipient who isn't found.
                                                        for (auto& value : *values)
                                                            PyDecRef(value.second);
                                                        delete values;
                                                    });
    held->swap(changes);
    // The callback may run after the caller has finished with the item, so it needs a counted
    // reference; the cast is there because RefPtr is declared for the non-const class.
    RefPtr<InventoryItem> self(const_cast<InventoryItem*>(this));
    DBcore::get()->AtCommit([self, toID, held]() {
        // The recipient is looked up when the notice goes out, not when the change was made, so
        // someone who has left by then is silently skipped.
        Client* client = self->mFactory.entity_list().FindCharacter(toID);
        if (client == nullptr)
            return;
        NotifyOnItemChange change;
        // The row is built at this moment too. After several changes in one transaction, each
        // notice shows the final row together with the old values of its own change.
        change.itemRow = self->GetItemRow();
        // The values move into the notice, which leaves the held map empty, so the deleter above
        // doesn't release them a second time.
        change.changes.swap(*held);
        PyTuple* payload = change.Encode();
        client->SendNotification("OnItemChange", "charid", &payload, false);
    });
}

// Stores the state as attribute 1 or 0, then sends the matching effect to the owning character. If
// that character isn't found, the attribute stays set and only the effect is left out.
void InventoryItem::SetOnline(bool online)
{
    // Stored even when nobody can be told.
    SetAttribute(kAttrIsOnline, online ? 1 : 0, mFactory.GetUsingClient() != nullptr);

    Client* client = mFactory.entity_list().FindCharacter(mOwnerID);
    if (client == nullptr) {
        sLog.Error("InventoryItem", "unable to set ourselfs online//offline because we can't find the client");
        return;
    }
    const int64_t now = static_cast<int64_t>(GetFileTimeNow());
    Notify_OnGodmaShipEffect effect;
    effect.itemID = static_cast<int32_t>(mItemID);
    effect.effectID = 16;
    effect.when = now;
    // Both fields follow the same switch: 1 and 1 when going online, 0 and 0 when going offline.
    effect.start = online ? 1 : 0;
    effect.active = online ? 1 : 0;
    effect.env_itemID = static_cast<int32_t>(mItemID);
    effect.env_charID = static_cast<int32_t>(mOwnerID);
    effect.env_shipID = static_cast<int32_t>(mLocationID);
    effect.env_target = static_cast<int32_t>(mLocationID);
    effect.env_other = new PyNone();
    effect.env_area = new PyList();
    effect.env_effectID = 16;
    // The effect starts now, because the change is just happening; Populate, which describes an
    // item already online, puts the start an hour back.
    effect.startTime = now;
    effect.duration = INT32_MAX;
    effect.repeat = 0;
    effect.randomSeed = new PyNone();
    effect.error = new PyNone();

    // The client receives the effect as the only element of an event list, so it is encoded first
    // and then wrapped.
    Notify_OnMultiEvent multi;
    multi.events = new PyList();
    multi.events->AddItem(effect.Encode());
    PyTuple* payload = multi.Encode();
    client->SendNotification("OnMultiEvent", "clientID", &payload, true);
}

/************************************************************************/
/* Attributes                                                           */
/************************************************************************/
bool InventoryItem::SetAttribute(uint32_t attributeID, int32_t num, bool notify)
{
    // Each overload wraps its number in an EvilNumber of the same kind and passes it on, so the
    // argument's type decides whether an integer or a floating value is stored: 1 and 1.0 take
    // different overloads.
    return mAttributeMap.SetAttribute(attributeID, EvilNumber(num), notify);
}

bool InventoryItem::SetAttribute(uint32_t attributeID, uint32_t num, bool notify)
{
    return mAttributeMap.SetAttribute(attributeID, EvilNumber(num), notify);
}

bool InventoryItem::SetAttribute(uint32_t attributeID, int64_t num, bool notify)
{
    return mAttributeMap.SetAttribute(attributeID, EvilNumber(num), notify);
}

bool InventoryItem::SetAttribute(uint32_t attributeID, uint64_t num, bool notify)
{
    return mAttributeMap.SetAttribute(attributeID, EvilNumber(num), notify);
}

bool InventoryItem::SetAttribute(uint32_t attributeID, double num, bool notify)
{
    return mAttributeMap.SetAttribute(attributeID, EvilNumber(num), notify);
}

bool InventoryItem::SetAttribute(uint32_t attributeID, const EvilNumber& num, bool notify)
{
    return mAttributeMap.SetAttribute(attributeID, num, notify);
}

// The item's own attribute comes before the type's value, so an item whose volume was changed is
// measured by its current one. The result is for one unit and isn't multiplied by the quantity.
double InventoryItem::UnitVolume() const
{
    if (HasAttribute(kAttrVolume))
        return GetAttribute(kAttrVolume).get_float();
    return mType.attributes.volume();
}

/************************************************************************/
/* Owner                                                                */
/************************************************************************/
Owner::Owner(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
    : InventoryItem(factory, itemID, type, data)
{
}

RefPtr<Owner> Owner::Load(ItemFactory& factory, uint32_t itemID)
{
    return InventoryItem::Load<Owner>(factory, itemID);
}

// Guards against an id that belongs to something else: another category is logged and gives null,
// so a caller asking for an Owner never gets an object of the wrong class.
RefPtr<Owner> Owner::_Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
{
    if (type.categoryID() != 1) {
        sLog.Error("Owner", "Trying to load %s as Owner.", type.category().name().c_str());
        return RefPtr<Owner>();
    }
    return _LoadOwner(factory, itemID, type, data);
}

// Group 1 needs the character class, which comes from a hook; the other groups of this category
// are plain Owner objects.
RefPtr<Owner> Owner::_LoadOwner(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
{
    if (type.groupID() == 1) {
        RefPtr<InventoryItem> character =
            ByLoader(factory.classes().character, "character", factory, itemID, type, data);
        // The hook returns a general item reference. The cast gives null both when the loader
        // failed and when its object isn't an Owner, so callers test one result. The local
        // reference keeps the object alive until the new one has taken hold.
        return RefPtr<Owner>(dynamic_cast<Owner*>(character.get()));
    }
    return RefPtr<Owner>(new Owner(factory, itemID, type, data));
}

// Creates the row and then loads the item back by its id, unlike the plain path in
// InventoryItem::Spawn, which builds the object from the data just written.
RefPtr<Owner> Owner::Spawn(ItemFactory& factory, ItemData& data)
{
    const ItemType* type = factory.GetType(data.typeID);
    if (type == nullptr)
        return RefPtr<Owner>();
    // Characters are turned away before any row is written, so a refusal leaves nothing behind to
    // remove.
    if (type->groupID() == 1) {
        QLOG(ITEM__ERROR, "Refusing to create character '%s' from default attributes.", data.itemName.c_str());
        return RefPtr<Owner>();
    }
    const uint32_t itemID = _Spawn(factory, data);
    if (itemID == 0)
        return RefPtr<Owner>();
    return Owner::Load(factory, itemID);
}
