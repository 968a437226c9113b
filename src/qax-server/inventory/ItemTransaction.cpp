/*
 * Holds back what owners are told about item changes until the database transaction commits, and
 * brings the items in memory back in line when it rolls back. Touch must run before an item is
 * changed, because it records the state that the commit handler compares with. Touch and Spawned
 * share mKnown, so the first call for an id decides which handlers it gets. The handlers capture
 * the item and, for rollback, the factory, but not the ItemTransaction itself.
 */
#include "qax-server/inventory/ItemTransaction.h"

#include <map>

#include "common/database/dbcore.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"

namespace {

// Where and whose a deleted item went (InventoryItem::Delete).
const uint32_t kDeletedLocation = 6;
const uint32_t kDeletedOwner = 2;

// What an item's owner saw of it.
struct Seen {
    uint32_t ownerID;
    uint32_t locationID;
    uint32_t flag;
    int32_t quantity;
    bool singleton;
};

Seen SeenOf(const InventoryItem& item)
{
    return Seen{item.ownerID(), item.locationID(), item.flag(), item.quantity(), item.singleton()};
}

bool IsDeleted(const InventoryItem& item)
{
    return item.locationID() == kDeletedLocation && item.ownerID() == kDeletedOwner;
}

void AddChange(std::map<int32_t, PyRep*>& changes, int32_t column, int64_t oldValue)
{
    changes[column] = new PyInt(static_cast<int32_t>(oldValue));
}

// Tells the owner (and one who gave it up) how the item differs from what was seen.
void Announce(const InventoryItem& item, const Seen& seen)
{
    std::map<int32_t, PyRep*> changes;
    if (item.ownerID() != seen.ownerID)
        AddChange(changes, InventoryItem::kColumnOwner, seen.ownerID);
    if (item.locationID() != seen.locationID)
        AddChange(changes, InventoryItem::kColumnLocation, seen.locationID);
    if (item.flag() != seen.flag)
        AddChange(changes, InventoryItem::kColumnFlag, seen.flag);
    if (item.singleton() != seen.singleton)
        AddChange(changes, InventoryItem::kColumnSingleton, seen.singleton ? 1 : 0);
    if (item.quantity() != seen.quantity)
        AddChange(changes, InventoryItem::kColumnQuantity, seen.quantity);
    // An item changed and changed back, say quantity 5 to 3 to 5, gives no notice.
    if (changes.empty())
        return;
    // Both owners get the same old values, but each map needs its own references, hence the
    // PyIncRef for every copied pointer.
    if (item.ownerID() != seen.ownerID) {
        std::map<int32_t, PyRep*> copy;
        for (const auto& change : changes) {
            PyIncRef(change.second);
            copy[change.first] = change.second;
        }
        item.SendItemChange(seen.ownerID, copy);
    }
    item.SendItemChange(item.ownerID(), changes);
}

// Drops a loaded item from memory without touching the database.
void Forget(ItemFactory& factory, const InventoryItem& item)
{
    if (!factory.FindLoadedItem(item.itemID()))
        return;
    // Looked up without loading, since nothing should be read in just to drop an entry from it.
    if (Inventory* inventory = factory.GetInventory(item.locationID(), false))
        inventory->RemoveItem(item.itemID());
    factory._DeleteItem(item.itemID());
}

}  // namespace

ItemTransaction::ItemTransaction(ItemFactory& factory) : mFactory(factory), mTransaction(new DBTransaction) {}

ItemTransaction::~ItemTransaction() {}

bool ItemTransaction::Begun() const { return mTransaction && mTransaction->Begun(); }

void ItemTransaction::Touch(const RefPtr<InventoryItem>& item)
{
    // A repeated call keeps the first state: quantity 10 to 7 to 4 with two calls sends one notice
    // with the old value 10.
    if (!item || !mKnown.insert(item->itemID()).second)
        return;
    ItemFactory* factory = &mFactory;
    const Seen seen = SeenOf(*item);
    DBcore::get()->AtCommit([item, seen] {
        // A deleted item has told its owner already.
        if (!IsDeleted(*item))
            Announce(*item, seen);
    });
    DBcore::get()->AtRollback([factory, item] {
        const bool deleted = IsDeleted(*item);
        Forget(*factory, *item);
        // Forget has to come first, or the object with the undone values would still be in the
        // factory's cache.
        RefPtr<InventoryItem> reread = factory->GetItem(item->itemID());
        // Its owner was told it went away.
        if (reread && deleted)
            Announce(*reread, Seen{kDeletedOwner, kDeletedLocation, 0, reread->quantity(), reread->singleton()});
    });
}

void ItemTransaction::Spawned(const RefPtr<InventoryItem>& item)
{
    if (!item || !mKnown.insert(item->itemID()).second)
        return;
    ItemFactory* factory = &mFactory;
    DBcore::get()->AtCommit([item] {
        std::map<int32_t, PyRep*> changes;
        AddChange(changes, InventoryItem::kColumnLocation, 0);
        item->SendItemChange(item->ownerID(), changes);
    });
    // There is no earlier state to read again, so the item is only dropped.
    DBcore::get()->AtRollback([factory, item] { Forget(*factory, *item); });
}

bool ItemTransaction::Commit() { return mTransaction && mTransaction->Commit(); }

// Destroys the DBTransaction; Begun and Commit return false from then on.
void ItemTransaction::Rollback() { mTransaction.reset(); }
