/*
 * Builds the in-memory objects for item categories, groups and types from their database rows. A
 * group or type reads its own row first and then asks the factory for the level above, giving null
 * when either is missing, so the constructors can take their parent by reference. For types, the
 * category and group then decide the class: ships, blueprints, characters and stations go through
 * loaders held in ItemClassHooks, which have to be registered before such a type is loaded, and
 * the rest become plain ItemType objects.
 */
#include "qax-server/inventory/ItemType.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "qax-server/inventory/ItemFactory.h"

/************************************************************************/
/* ItemCategory                                                         */
/************************************************************************/
ItemCategory::ItemCategory(uint32_t id, const CategoryData& data)
    : mID(id), mName(data.name), mDescription(data.description), mPublished(data.published)
{
    QLOG(ITEM__TRACE, "Created object %p for category %s (%u).", static_cast<void*>(this), mName.c_str(), mID);
}

ItemCategory* ItemCategory::Load(ItemFactory& factory, uint32_t categoryID)
{
    CategoryData data;
    // The row is read before anything is allocated, so an unknown category ID gives null and no
    // object.
    if (!factory.db().GetCategory(categoryID, data))
        return nullptr;
    return new ItemCategory(categoryID, data);
}

/************************************************************************/
/* ItemGroup                                                            */
/************************************************************************/
ItemGroup::ItemGroup(uint32_t id, const ItemCategory& _category, const GroupData& _data)
    : mID(id), mCategory(_category), mName(_data.name), mDescription(_data.description),
      mUseBasePrice(_data.useBasePrice), mAllowManufacture(_data.allowManufacture),
      mAllowRecycler(_data.allowRecycler), mAnchored(_data.anchored), mAnchorable(_data.anchorable),
      mFittableNonSingleton(_data.fittableNonSingleton), mPublished(_data.published)
{
    // The category passed in must be the one the row names; Load meets this by looking it up with
    // data.categoryID.
    QAX_ASSERT(_data.categoryID == _category.id());
    QLOG(ITEM__TRACE, "Created object %p for group %s (%u).", static_cast<void*>(this), mName.c_str(), mID);
}

ItemGroup* ItemGroup::Load(ItemFactory& factory, uint32_t groupID)
{
    GroupData data;
    if (!factory.db().GetGroup(groupID, data))
        return nullptr;
    // The group's row has to come first, because only it tells which category to fetch.
    const ItemCategory* category = factory.GetCategory(data.categoryID);
    if (category == nullptr)
        return nullptr;
    return new ItemGroup(groupID, *category, data);
}

/************************************************************************/
/* ItemType                                                             */
/************************************************************************/
ItemType::ItemType(uint32_t id, const ItemGroup& _group, const TypeData& _data)
    : attributes(*this), mID(id), mGroup(_group), mName(_data.name), mDescription(_data.description),
      mPortionSize(_data.portionSize), mBasePrice(_data.basePrice), mPublished(_data.published),
      mMarketGroupID(_data.marketGroupID), mChanceOfDuplicating(_data.chanceOfDuplicating)
{
    QAX_ASSERT(_data.groupID == _group.id());

    // Through this base reference, SetReal and SetInt are looked up in AttributeMgr<int, double>
    // itself. These five values come from the type's own row and are in place before
    // _Load(ItemFactory&) can run on the finished object.
    AttributeMgr<int, double>& attrs = attributes;
    attrs.SetReal(162, _data.radius);
    attrs.SetReal(4, _data.mass);
    attrs.SetReal(161, _data.volume);
    attrs.SetReal(38, _data.capacity);
    attrs.SetInt(195, static_cast<int>(_data.raceID));

    QLOG(ITEM__TRACE, "Created object %p for type %s (%u).", static_cast<void*>(this), mName.c_str(), mID);
}

ItemType* ItemType::Load(ItemFactory& factory, uint32_t typeID)
{
    return Load<ItemType>(factory, typeID);
}

// Fetches what a type's constructor needs: its row and its group. When the row is missing, group
// is left untouched; when only the group is missing, data is already filled and group is null. Use
// both only after a true result.
bool ItemType::_LoadRow(ItemFactory& factory, uint32_t typeID, TypeData& data, const ItemGroup*& group)
{
    if (!factory.db().GetType(typeID, data))
        return false;
    group = factory.GetGroup(data.groupID);
    return group != nullptr;
}

ItemType* ItemType::_Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group, const TypeData& data)
{
    const ItemClassHooks& classes = factory.classes();
    ItemClassHooks::TypeLoader loader = nullptr;
    const char* kind = nullptr;
    // Categories are tested before groups, so a type of category 6 or 9 never reaches the group
    // tests. A blueprint type, category 9, takes classes.blueprintType, which
    // RegisterBlueprintClasses points at BlueprintType::_Load.
    if (group.categoryID() == 6) {
        loader = classes.shipType;
        kind = "ship";
    } else if (group.categoryID() == 9) {
        loader = classes.blueprintType;
        kind = "blueprint";
    } else if (group.id() == 1) {
        loader = classes.characterType;
        kind = "character";
    } else if (group.id() == 15) {
        loader = classes.stationType;
        kind = "station";
    } else {
        return new ItemType(typeID, group, data);
    }
    // A special type without its loader is refused rather than built as a plain ItemType, since
    // code that expects the derived class could not use it.
    if (loader == nullptr) {
        sLog.Error("Item Factory", "No class loader for %s type %u (%s).", kind, typeID, data.name.c_str());
        return nullptr;
    }
    return loader(factory, typeID, group, data);
}

bool ItemType::_Load(ItemFactory& factory)
{
    return attributes.Load(factory.db());
}
