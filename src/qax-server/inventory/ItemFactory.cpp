#include "inventory/ItemFactory.h"

#include "common/log/LogNew.h"
#include "inventory/Inventory.h"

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

const ItemCategory* ItemFactory::GetCategory(uint32_t categoryID)
{
    auto it = mCategories.find(categoryID);
    if (it != mCategories.end())
        return it->second.get();
    ItemCategory* category = ItemCategory::Load(*this, categoryID);
    if (category == nullptr)
        return nullptr;
    return mCategories.emplace(categoryID, std::unique_ptr<ItemCategory>(category)).first->second.get();
}

const ItemGroup* ItemFactory::GetGroup(uint32_t groupID)
{
    auto it = mGroups.find(groupID);
    if (it != mGroups.end())
        return it->second.get();
    ItemGroup* group = ItemGroup::Load(*this, groupID);
    if (group == nullptr)
        return nullptr;
    return mGroups.emplace(groupID, std::unique_ptr<ItemGroup>(group)).first->second.get();
}

const ItemType* ItemFactory::_CacheType(uint32_t typeID, ItemType* type)
{
    // emplace keeps an entry that a nested load made meanwhile and then deletes the new one.
    return mTypes.emplace(typeID, std::unique_ptr<ItemType>(type)).first->second.get();
}

RefPtr<InventoryItem> ItemFactory::_CacheItem(uint32_t itemID, RefPtr<InventoryItem> item)
{
    return mItems.emplace(itemID, item).first->second;
}

Inventory* ItemFactory::GetInventory(uint32_t itemID, bool load)
{
    RefPtr<InventoryItem> item;
    if (load) {
        item = GetItem(itemID);
    } else {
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
    mItems.erase(it);
}

void ItemFactory::ClearUsingClient(const Client* client)
{
    if (mUsingClient == client)
        mUsingClient = nullptr;
}
