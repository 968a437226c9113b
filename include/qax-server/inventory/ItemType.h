#ifndef QAX_QAXSERVER_INVENTORY_ITEMTYPE_H
#define QAX_QAXSERVER_INVENTORY_ITEMTYPE_H

#include <cstdint>
#include <string>

#include "qax-server/inventory/AttributeMgr.h"

class ItemFactory;

// One invCategories row.
class CategoryData
{
public:
    CategoryData() : published(false) {}
    CategoryData(const char* name_, const char* desc, bool published_)
        : name(name_), description(desc), published(published_)
    {
    }

    std::string name;
    std::string description;
    bool published;
};

// One invGroups row.
class GroupData
{
public:
    GroupData()
        : categoryID(0), useBasePrice(false), allowManufacture(false), allowRecycler(false), anchored(false),
          anchorable(false), fittableNonSingleton(false), published(false)
    {
    }
    GroupData(uint32_t category, const char* name_, const char* desc, bool useBasePrice_, bool allowManufacture_,
              bool allowRecycler_, bool anchored_, bool anchorable_, bool fittableNonSingleton_, bool published_)
        : categoryID(category), name(name_), description(desc), useBasePrice(useBasePrice_),
          allowManufacture(allowManufacture_), allowRecycler(allowRecycler_), anchored(anchored_),
          anchorable(anchorable_), fittableNonSingleton(fittableNonSingleton_), published(published_)
    {
    }

    uint32_t categoryID;
    std::string name;
    std::string description;
    bool useBasePrice : 1;
    bool allowManufacture : 1;
    bool allowRecycler : 1;
    bool anchored : 1;
    bool anchorable : 1;
    bool fittableNonSingleton : 1;
    bool published : 1;
};

// One invTypes row.
class TypeData
{
public:
    TypeData()
        : groupID(0), radius(0.0), mass(0.0), volume(0.0), capacity(0.0), portionSize(0), raceID(0),
          basePrice(0.0), published(false), marketGroupID(0), chanceOfDuplicating(0.0)
    {
    }
    TypeData(uint32_t group, const char* name_, const char* desc, double radius_, double mass_, double volume_,
             double capacity_, uint32_t portionSize_, uint32_t raceID_, double basePrice_, bool published_,
             uint32_t marketGroupID_, double chanceOfDuplicating_)
        : groupID(group), name(name_), description(desc), radius(radius_), mass(mass_), volume(volume_),
          capacity(capacity_), portionSize(portionSize_), raceID(raceID_), basePrice(basePrice_),
          published(published_), marketGroupID(marketGroupID_), chanceOfDuplicating(chanceOfDuplicating_)
    {
    }

    uint32_t groupID;
    std::string name;
    std::string description;
    double radius;
    double mass;
    double volume;
    double capacity;
    uint32_t portionSize;
    uint32_t raceID;
    double basePrice;
    bool published;
    uint32_t marketGroupID;
    double chanceOfDuplicating;
};

// An item category; the item factory owns it.
class ItemCategory
{
public:
    ItemCategory(uint32_t id, const CategoryData& data);

    // A new category from its row, or null.
    static ItemCategory* Load(ItemFactory& factory, uint32_t categoryID);

    uint32_t id() const { return mID; }
    const std::string& name() const { return mName; }
    const std::string& description() const { return mDescription; }
    bool published() const { return mPublished; }

protected:
    const uint32_t mID;
    std::string mName;
    std::string mDescription;
    bool mPublished;
};

// An item group; refers to its category without owning it.
class ItemGroup
{
public:
    ItemGroup(uint32_t id, const ItemCategory& category, const GroupData& data);

    // A new group from its row (its category through the factory), or null.
    static ItemGroup* Load(ItemFactory& factory, uint32_t groupID);

    uint32_t id() const { return mID; }
    const ItemCategory& category() const { return mCategory; }
    uint32_t categoryID() const { return mCategory.id(); }
    const std::string& name() const { return mName; }
    const std::string& description() const { return mDescription; }
    bool useBasePrice() const { return mUseBasePrice; }
    bool allowManufacture() const { return mAllowManufacture; }
    bool allowRecycler() const { return mAllowRecycler; }
    bool anchored() const { return mAnchored; }
    bool anchorable() const { return mAnchorable; }
    bool fittableNonSingleton() const { return mFittableNonSingleton; }
    bool published() const { return mPublished; }

protected:
    const uint32_t mID;
    const ItemCategory& mCategory;
    std::string mName;
    std::string mDescription;
    bool mUseBasePrice : 1;
    bool mAllowManufacture : 1;
    bool mAllowRecycler : 1;
    bool mAnchored : 1;
    bool mAnchorable : 1;
    bool mFittableNonSingleton : 1;
    bool mPublished : 1;
};

// An item type: its row, and its static attributes (radius, mass, volume, capacity and
// race from the row, then everything the type attribute cache holds for it). Base of the
// type classes of other areas (blueprint, ship, station and character types).
class ItemType
{
public:
    ItemType(uint32_t id, const ItemGroup& group, const TypeData& data);
    virtual ~ItemType() {}

    // A new type of the class its category and group select, or null.
    static ItemType* Load(ItemFactory& factory, uint32_t typeID);
    // The same load with the class loader T::_Load (factory, typeID, group, row) -> T*.
    template <class T>
    static T* Load(ItemFactory& factory, uint32_t typeID)
    {
        TypeData data;
        const ItemGroup* group = nullptr;
        if (!_LoadRow(factory, typeID, data, group))
            return nullptr;
        T* type = T::_Load(factory, typeID, *group, data);
        if (type == nullptr)
            return nullptr;
        if (!static_cast<ItemType*>(type)->_Load(factory)) {
            delete type;
            return nullptr;
        }
        return type;
    }
    // Class loader: the class by category and group (ship, blueprint, character, station
    // types through the factory's class hooks), else a plain type.
    static ItemType* _Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group, const TypeData& data);

    uint32_t id() const { return mID; }
    const std::string& name() const { return mName; }
    const std::string& description() const { return mDescription; }
    const ItemGroup& group() const { return mGroup; }
    uint32_t groupID() const { return mGroup.id(); }
    const ItemCategory& category() const { return mGroup.category(); }
    uint32_t categoryID() const { return mGroup.categoryID(); }
    uint32_t portionSize() const { return mPortionSize; }
    double basePrice() const { return mBasePrice; }
    bool published() const { return mPublished; }
    uint32_t marketGroupID() const { return mMarketGroupID; }
    double chanceOfDuplicating() const { return mChanceOfDuplicating; }
    uint32_t raceID() const { return static_cast<uint32_t>(attributes.GetInt(195)); }

    TypeAttributeMgr attributes;

protected:
    // The load step after construction: the type's attributes from the cache.
    virtual bool _Load(ItemFactory& factory);
    // The type's row and its group; false when either is missing.
    static bool _LoadRow(ItemFactory& factory, uint32_t typeID, TypeData& data, const ItemGroup*& group);

    const uint32_t mID;
    const ItemGroup& mGroup;
    std::string mName;
    std::string mDescription;
    uint32_t mPortionSize;
    double mBasePrice;
    bool mPublished;
    uint32_t mMarketGroupID;
    double mChanceOfDuplicating;
};

#endif
