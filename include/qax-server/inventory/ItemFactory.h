#ifndef QAX_QAXSERVER_INVENTORY_ITEMFACTORY_H
#define QAX_QAXSERVER_INVENTORY_ITEMFACTORY_H

#include <cstdint>
#include <map>
#include <memory>

#include "common/utils/RefPtr.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemType.h"

class BlueprintData;
class CharacterAppearance;
class CharacterData;
class Client;
class CorpMemberInfo;
class EntityList;
class Inventory;

// Classes of other areas that the typed getters hand out.
class Blueprint;
class BlueprintType;
class CargoContainer;
class CelestialObject;
class Character;
class CharacterType;
class Ship;
class ShipType;
class Skill;
class SolarSystem;
class Station;
class StationType;
class Structure;

// The single owner of every loaded category, group, type and item: each id has at most
// one object, loaded on the first request and shared afterwards. Failures are not cached.
// Also carries the using client, on whose behalf item work is being done.
//
// The typed getters and spawns are templates over their class so that this header needs
// only its name; the caller includes the class's own header (the class answers its
// typed Load / Spawn). A cached object of another class is answered as null.
class ItemFactory
{
public:
    explicit ItemFactory(EntityList& entityList);
    ~ItemFactory();
    ItemFactory(const ItemFactory&) = delete;
    ItemFactory& operator=(const ItemFactory&) = delete;

    EntityList& entity_list() const { return mEntityList; }
    InventoryDB& db() { return mDB; }
    ItemClassHooks& classes() { return mClasses; }

    // Types (borrowed), or null.
    const ItemCategory* GetCategory(uint32_t categoryID);
    const ItemGroup* GetGroup(uint32_t groupID);
    const ItemType* GetType(uint32_t typeID) { return _GetType<ItemType>(typeID); }
    template <class T = BlueprintType>
    const T* GetBlueprintType(uint32_t typeID) { return _GetType<T>(typeID); }
    template <class T = CharacterType>
    const T* GetCharacterType(uint32_t typeID) { return _GetType<T>(typeID); }
    template <class T = ShipType>
    const T* GetShipType(uint32_t typeID) { return _GetType<T>(typeID); }
    template <class T = StationType>
    const T* GetStationType(uint32_t typeID) { return _GetType<T>(typeID); }
    template <class T = CharacterType>
    const T* GetCharacterTypeByBloodline(uint32_t bloodlineID)
    {
        uint32_t typeID = 0;
        if (!mDB.GetCharacterTypeByBloodline(bloodlineID, typeID))
            return nullptr;
        return GetCharacterType<T>(typeID);
    }

    // Items, or null.
    RefPtr<InventoryItem> GetItem(uint32_t itemID) { return _GetItem<InventoryItem>(itemID); }
    RefPtr<Owner> GetOwner(uint32_t ownerID) { return _GetItem<Owner>(ownerID); }
    template <class T = Blueprint>
    RefPtr<T> GetBlueprint(uint32_t blueprintID) { return _GetItem<T>(blueprintID); }
    template <class T = Character>
    RefPtr<T> GetCharacter(uint32_t characterID) { return _GetItem<T>(characterID); }
    template <class T = Ship>
    RefPtr<T> GetShip(uint32_t shipID) { return _GetItem<T>(shipID); }
    template <class T = CelestialObject>
    RefPtr<T> GetCelestialObject(uint32_t celestialID) { return _GetItem<T>(celestialID); }
    template <class T = SolarSystem>
    RefPtr<T> GetSolarSystem(uint32_t solarSystemID) { return _GetItem<T>(solarSystemID); }
    template <class T = Station>
    RefPtr<T> GetStation(uint32_t stationID) { return _GetItem<T>(stationID); }
    template <class T = Skill>
    RefPtr<T> GetSkill(uint32_t skillID) { return _GetItem<T>(skillID); }
    template <class T = Structure>
    RefPtr<T> GetStructure(uint32_t structureID) { return _GetItem<T>(structureID); }
    template <class T = CargoContainer>
    RefPtr<T> GetCargoContainer(uint32_t containerID) { return _GetItem<T>(containerID); }

    // Spawns: new rows, the new item cached; null on failure. An empty name in data
    // becomes the type's name.
    RefPtr<InventoryItem> SpawnItem(ItemData& data) { return _Cached(InventoryItem::Spawn(*this, data)); }
    RefPtr<Owner> SpawnOwner(ItemData& data) { return _Cached(Owner::Spawn(*this, data)); }
    template <class T = Blueprint>
    RefPtr<T> SpawnBlueprint(ItemData& data, BlueprintData& bpData) { return _Cached(T::Spawn(*this, data, bpData)); }
    template <class T = Character>
    RefPtr<T> SpawnCharacter(ItemData& data, CharacterData& charData, CharacterAppearance& appearance,
                             CorpMemberInfo& corpData)
    {
        return _Cached(T::Spawn(*this, data, charData, appearance, corpData));
    }
    template <class T = Ship>
    RefPtr<T> SpawnShip(ItemData& data) { return _Cached(T::Spawn(*this, data)); }
    template <class T = Skill>
    RefPtr<T> SpawnSkill(ItemData& data) { return _Cached(T::Spawn(*this, data)); }
    template <class T = Structure>
    RefPtr<T> SpawnStructure(ItemData& data) { return _Cached(T::Spawn(*this, data)); }
    template <class T = CargoContainer>
    RefPtr<T> SpawnCargoContainer(ItemData& data) { return _Cached(T::Spawn(*this, data)); }

    // The item when it is loaded (nothing is loaded here), else null.
    RefPtr<InventoryItem> FindLoadedItem(uint32_t itemID) const
    {
        auto it = mItems.find(itemID);
        return it != mItems.end() ? it->second : RefPtr<InventoryItem>();
    }

    // How many items are loaded.
    size_t LoadedItemCount() const { return mItems.size(); }

    // The inventory of an item (borrowed); with load clear only a cached item counts.
    Inventory* GetInventory(uint32_t itemID, bool load);

    // Drops a deleted item from the cache.
    void _DeleteItem(uint32_t itemID);

    void SetUsingClient(Client* client) { mUsingClient = client; }
    Client* GetUsingClient() const { return mUsingClient; }
    // A client going away calls this, so that it is never reached through the factory.
    void ClearUsingClient(const Client* client);

private:
    template <class T>
    const T* _GetType(uint32_t typeID)
    {
        auto it = mTypes.find(typeID);
        if (it != mTypes.end())
            return dynamic_cast<const T*>(it->second.get());
        T* type = T::Load(*this, typeID);
        if (type == nullptr)
            return nullptr;
        return dynamic_cast<const T*>(_CacheType(typeID, type));
    }
    template <class T>
    RefPtr<T> _GetItem(uint32_t itemID)
    {
        auto it = mItems.find(itemID);
        if (it != mItems.end())
            return RefPtr<T>(dynamic_cast<T*>(it->second.get()));
        RefPtr<T> item = T::Load(*this, itemID);
        if (!item)
            return item;
        return RefPtr<T>(dynamic_cast<T*>(_CacheItem(itemID, item).get()));
    }
    template <class T>
    RefPtr<T> _Cached(RefPtr<T> item)
    {
        if (item)
            _CacheSpawned(RefPtr<InventoryItem>(item.get()));
        return item;
    }
    // A new item joins the cache; should its transaction roll back, memory forgets it.
    void _CacheSpawned(const RefPtr<InventoryItem>& item);
    // Inserts the new object; when a nested load cached the id meanwhile, that one stays
    // (a new type is deleted) and is answered.
    const ItemType* _CacheType(uint32_t typeID, ItemType* type);
    RefPtr<InventoryItem> _CacheItem(uint32_t itemID, RefPtr<InventoryItem> item);

    EntityList& mEntityList;
    InventoryDB mDB;
    Client* mUsingClient;
    ItemClassHooks mClasses;

    std::map<uint32_t, std::unique_ptr<ItemCategory>> mCategories;
    std::map<uint32_t, std::unique_ptr<ItemGroup>> mGroups;
    std::map<uint32_t, std::unique_ptr<ItemType>> mTypes;
    std::map<uint32_t, RefPtr<InventoryItem>> mItems;
};

#endif
