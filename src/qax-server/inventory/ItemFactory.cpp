/*
 * Keeps one object per id for item categories, groups, types and items, and hands out the cached
 * one on later requests. Categories and groups are loaded on a miss. Spawning or deleting an item
 * inside a database transaction also registers a rollback handler with DBcore, so the cache
 * follows the database when the transaction is undone.
 */
#include "qax-server/inventory/ItemFactory.h"

#include "common/database/dbcore.h"

#include "common/log/LogNew.h"
#include "qax-server/inventory/Inventory.h"

ItemFactory::ItemFactory(EntityList& entityList) : mEntityList(entityList), mUsingClient(nullptr) {}

ItemFactory::~ItemFactory()
{
    // Items first: they refer to the types.
    mItems.clear();
    mTypes.clear();
    mGroups.clear();
    mCategories.clear();
    mUsingClient = nullptr;
}

namespace {
// The cached object of an id, loaded (and cached) on a miss.
template <class T, class Loader>
const T* CachedOrLoaded(std::map<uint32_t, std::unique_ptr<T>>& cache, uint32_t id, Loader load)
{
    auto it = cache.find(id);
    if (it != cache.end())
        return it->second.get();
    // A failed load caches nothing, so the next request for the id tries again.
    T* loaded = load();
    if (loaded == nullptr)
        return nullptr;
    return cache.emplace(id, std::unique_ptr<T>(loaded)).first->second.get();
}
}  // namespace

const ItemCategory* ItemFactory::GetCategory(uint32_t categoryID)
{
    return CachedOrLoaded(mCategories, categoryID, [&] { return ItemCategory::Load(*this, categoryID); });
}

const ItemGroup* ItemFactory::GetGroup(uint32_t groupID)
{
    return CachedOrLoaded(mGroups, groupID, [&] { return ItemGroup::Load(*this, groupID); });
}

const ItemType* ItemFactory::_CacheType(uint32_t typeID, ItemType* type)
{
    // emplace keeps an entry that a nested load made meanwhile and then deletes the new one.
    return mTypes.emplace(typeID, std::unique_ptr<ItemType>(type)).first->second.get();
}

RefPtr<InventoryItem> ItemFactory::_CacheItem(uint32_t itemID, RefPtr<InventoryItem> item)
{
    // If the id is already cached, the older object stays and is returned, so the result can
    // differ from the argument.
    return mItems.emplace(itemID, item).first->second;
}

void ItemFactory::_CacheSpawned(const RefPtr<InventoryItem>& item)
{
    _CacheItem(item->itemID(), item);
    DBcore& db = *DBcore::get();
    if (db.InTransaction())
        db.AtRollback([item]() { item->_Forget(); });
}

Inventory* ItemFactory::GetInventory(uint32_t itemID, bool load)
{
    RefPtr<InventoryItem> item;
    if (load) {
        item = GetItem(itemID);
    } else {
        // Without load, an item that is not cached leaves the pointer null instead of being
        // fetched.
        auto it = mItems.find(itemID);
        if (it != mItems.end())
            item = it->second;
    }
    return Inventory::Cast(item);
}

void ItemFactory::_DeleteItem(uint32_t itemID)
{
    auto it = mItems.find(itemID);
    if (it == mItems.end()) {
        sLog.Error("Item Factory", "Item ID %u not found when requesting deletion!", itemID);
        return;
    }
    // This reference keeps the object alive past the erase, and the rollback handler below takes
    // its own copy.
    RefPtr<InventoryItem> item = it->second;
    mItems.erase(it);
    // A deletion that rolls back leaves the item as it was: cached again.
    DBcore& db = *DBcore::get();
    if (db.InTransaction())
        db.AtRollback([this, itemID, item]() { mItems.emplace(itemID, item); });
}

void ItemFactory::ClearUsingClient(const Client* client)
{
    // Another client's registration stays untouched.
    if (mUsingClient == client)
        mUsingClient = nullptr;
}
