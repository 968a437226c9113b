/*
 * Implements blueprints on top of the general item classes: BlueprintType holds what all
 * blueprints of a type share, and Blueprint adds the values of one item, such as its levels, copy
 * flag and remaining runs, in mData. Loading goes through the factory, which supplies the type
 * before the item is built, and RegisterBlueprintClasses connects these loaders to the generic
 * item code. Changes are made in mData and then written by Save, while spawning, splitting and
 * deleting use transactions because they touch the item and its blueprint values together. The
 * waste and time formulas combine the type's base figures with the item's levels.
 */
#include "qax-server/manufacturing/Blueprint.h"

#include <cstdint>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "qax-common/packets/DropBlueprint.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemTransaction.h"

namespace {
// Must match the category number that ItemType::_Load tests when it chooses the blueprint loader.
const uint32_t kBlueprintCategory = 9;
}  // namespace

/************************************************************************/
/* BlueprintType                                                        */
/************************************************************************/
BlueprintType::BlueprintType(uint32_t typeID, const ItemGroup& group, const TypeData& data,
                             const BlueprintType* parentBlueprintType, const ItemType& productType,
                             const BlueprintTypeData& bpData)
    : ItemType(typeID, group, data), mParentBlueprintType(parentBlueprintType), mProductType(productType),
      mData(bpData)
{
    // The product and the parent have to be the objects that the blueprint row names; _Load looks
    // both up by the IDs in bpData.
    QAX_ASSERT(mData.productTypeID == mProductType.id());
    if (mParentBlueprintType != nullptr)
        QAX_ASSERT(mData.parentBlueprintTypeID == mParentBlueprintType->id());
}

BlueprintType* BlueprintType::Load(ItemFactory& factory, uint32_t typeID)
{
    return ItemType::Load<BlueprintType>(factory, typeID);
}

BlueprintType* BlueprintType::_Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                                    const TypeData& data)
{
    // ItemType::_Load has already tested the category when it comes here through the hook; this
    // check covers a blueprint type requested directly by an ID of some other kind.
    if (group.categoryID() != kBlueprintCategory) {
        sLog.Error("Blueprint", "Load of blueprint type %u requested, but it's %s.", typeID,
                   group.category().name().c_str());
        return nullptr;
    }
    BlueprintTypeData bpData;
    if (!factory.db().GetBlueprintType(typeID, bpData))
        return nullptr;
    const BlueprintType* parent = nullptr;
    // A parent ID of 0 means that the type has no parent, and the pointer stays null.
    if (bpData.parentBlueprintTypeID != 0) {
        // A type that names itself as its parent would never finish loading.
        if (bpData.parentBlueprintTypeID == typeID) {
            sLog.Error("Blueprint", "Blueprint type %u names itself as its parent.", typeID);
            return nullptr;
        }
        // The parent must be available before this type is built, because the constructor keeps
        // the pointer. A parent that cannot be loaded fails the child as well.
        parent = factory.GetBlueprintType(bpData.parentBlueprintTypeID);
        if (parent == nullptr)
            return nullptr;
    }
    const ItemType* product = factory.GetType(bpData.productTypeID);
    if (product == nullptr)
        return nullptr;
    return new BlueprintType(typeID, group, data, parent, *product, bpData);
}

/************************************************************************/
/* Blueprint                                                            */
/************************************************************************/
Blueprint::Blueprint(ItemFactory& factory, uint32_t itemID, const BlueprintType& type, const ItemData& data,
                     const BlueprintData& bpData)
    : InventoryItem(factory, itemID, type, data), mBlueprintType(type), mData(bpData)
{
    QAX_ASSERT(mBlueprintType.categoryID() == kBlueprintCategory);
}

RefPtr<Blueprint> Blueprint::Load(ItemFactory& factory, uint32_t itemID)
{
    return InventoryItem::Load<Blueprint>(factory, itemID);
}

RefPtr<Blueprint> Blueprint::_Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
{
    if (type.categoryID() != kBlueprintCategory) {
        sLog.Error("Blueprint", "Trying to load %s as Blueprint.", type.category().name().c_str());
        return RefPtr<Blueprint>();
    }
    // The caller passes a plain ItemType, so the factory is asked for the same ID as a
    // BlueprintType, which the constructor needs for the formulas.
    const BlueprintType* bpType = factory.GetBlueprintType(type.id());
    if (bpType == nullptr)
        return RefPtr<Blueprint>();
    BlueprintData bpData;
    if (!factory.db().GetBlueprint(itemID, bpData))
        return RefPtr<Blueprint>();
    return RefPtr<Blueprint>(new Blueprint(factory, itemID, *bpType, data, bpData));
}

RefPtr<Blueprint> Blueprint::Spawn(ItemFactory& factory, ItemData& data, BlueprintData& bpData)
{
    // Checked before the transaction begins, so a type that is not a loadable blueprint writes no
    // rows.
    if (factory.GetBlueprintType(data.typeID) == nullptr)
        return RefPtr<Blueprint>();
    DBTransaction transaction;
    if (!transaction.Begun())
        return RefPtr<Blueprint>();
    const uint32_t itemID = InventoryItem::_Spawn(factory, data);
    // The order matters: the blueprint row needs the new item's ID, 0 means that no item was made,
    // and the commit comes last so that it is reached only when both rows were written.
    if (itemID == 0 || !factory.db().NewBlueprint(itemID, bpData) || !transaction.Commit())
        return RefPtr<Blueprint>();
    // The object is read back from the committed rows instead of being built from the arguments,
    // so it takes the same path as any other loaded blueprint.
    return Blueprint::Load(factory, itemID);
}

bool Blueprint::Delete()
{
    // Both rows go, or the blueprint stays as it was.
    RefPtr<Blueprint> self(this);
    // Declared after self and therefore destroyed before it, so this blueprint is still alive
    // while the transaction ends, even if deleting the item drops the other references.
    ItemTransaction transaction(mFactory);
    transaction.Touch(self);
    // Each step runs only if the one before it succeeded, and the blueprint row goes before the
    // item it belongs to.
    return transaction.Begun() && mFactory.db().DeleteBlueprint(mItemID) && InventoryItem::Delete() &&
           transaction.Commit();
}

// Gives generic item code the blueprint version of a split, with the result as a plain item.
RefPtr<InventoryItem> Blueprint::Split(int32_t qty, bool notify) { return SplitBlueprint(qty, notify); }

RefPtr<Blueprint> Blueprint::SplitBlueprint(int32_t qty, bool notify)
{
    // The new stack and its blueprint values are written together: a half-made split
    // would leave an original where a copy was.
    DBTransaction transaction;
    if (!transaction.Begun())
        return RefPtr<Blueprint>();
    // Kept for the failure path below: if 3 units are split from a stack of 10 and the save or
    // commit fails, mQuantity goes back to 10.
    const int32_t oldQuantity = mQuantity;
    // The qualified name calls the base version; a plain Split would come back here through
    // Blueprint::Split without end.
    RefPtr<InventoryItem> item = InventoryItem::Split(qty, notify);
    if (!item)
        return RefPtr<Blueprint>();
    // The spawn of category 9 makes blueprints.
    RefPtr<Blueprint> res(dynamic_cast<Blueprint*>(item.get()));
    QAX_ASSERT(res);
    // The new stack takes over all of this one's blueprint values in memory, and Save then puts
    // them in its row.
    res->mData = mData;
    if (res->Save() && transaction.Commit())
        return res;
    // Nothing was written: this stack keeps its units, the new one never was.
    mQuantity = oldQuantity;
    res->_Forget();
    return RefPtr<Blueprint>();
}

bool Blueprint::StacksWith(const InventoryItem& other) const
{
    const Blueprint* blueprint = dynamic_cast<const Blueprint*>(&other);
    // Besides the general item rules, the blueprint values must be equal: a stack with material
    // level 2 does not join one with level 3, as a merged stack has a single mData. The null test
    // must precede the comparison, since the cast gives null for other items.
    return InventoryItem::StacksWith(other) && blueprint != nullptr && blueprint->mData == mData;
}

bool Blueprint::Save()
{
    QLOG(ITEM__TRACE, "Saving blueprint %u.", mItemID);
    return mFactory.db().SaveBlueprint(mItemID, mData);
}

bool Blueprint::SetCopy(bool copy)
{
    // The member is set first because Save takes its values from mData; the setters below work the
    // same way, and their result is that of the write.
    mData.copy = copy;
    return Save();
}

bool Blueprint::SetMaterialLevel(uint32_t materialLevel)
{
    mData.materialLevel = materialLevel;
    return Save();
}

bool Blueprint::SetProductivityLevel(uint32_t productivityLevel)
{
    mData.productivityLevel = productivityLevel;
    return Save();
}

bool Blueprint::SetLicensedProductionRunsRemaining(int32_t runs)
{
    mData.licensedProductionRunsRemaining = runs;
    return Save();
}

// Adds delta to a level and saves it, restoring the old value if the save fails. The level
// parameter must refer to a field of this object's mData, because Save writes mData and would
// otherwise miss the change.
bool Blueprint::_AlterLevel(uint32_t& level, int32_t delta, const char* what)
{
    // The sum is made in 64 bits so that both limits can be tested before anything is stored.
    // Level 3 with delta -5 gives -2 and is refused; level 4294967290 with delta 10 gives
    // 4294967300, above UINT32_MAX, and is refused too.
    const int64_t result = static_cast<int64_t>(level) + delta;
    if (result < 0) {
        // Delta is widened before it is negated, because the lowest int32_t value has no positive
        // counterpart in 32 bits.
        QLOG(ITEM__ERROR, "%s (%u): Tried to remove %u %s levels while having %u levels.", mItemName.c_str(), mItemID,
             static_cast<uint32_t>(-static_cast<int64_t>(delta)), what, level);
        return false;
    }
    if (result > UINT32_MAX) {
        QLOG(ITEM__ERROR, "%s (%u): Tried to add %d %s levels to %u levels.", mItemName.c_str(), mItemID, delta, what,
             level);
        return false;
    }
    const uint32_t oldLevel = level;
    level = static_cast<uint32_t>(result);
    if (Save())
        return true;
    level = oldLevel;
    return false;
}

bool Blueprint::AlterMaterialLevel(int32_t delta) { return _AlterLevel(mData.materialLevel, delta, "material"); }

bool Blueprint::AlterProductivityLevel(int32_t delta)
{
    return _AlterLevel(mData.productivityLevel, delta, "productivity");
}

bool Blueprint::AlterLicensedProductionRunsRemaining(int32_t delta)
{
    // No bound: below zero a copy becomes unlimited.
    const int64_t result = static_cast<int64_t>(mData.licensedProductionRunsRemaining) + delta;
    // With 1 run left and a delta of -2, the stored value is -1.
    return SetLicensedProductionRunsRemaining(static_cast<int32_t>(static_cast<uint32_t>(result)));
}

double Blueprint::effectiveWasteFactor() const
{
    // Each material level shrinks the waste, with falling returns: a base factor of 0.1 stays 0.1
    // at level 0 and becomes 0.02 at level 4, which makes materialMultiplier 1.02. The level is
    // converted to double before 1 is added, so the highest uint32_t level cannot wrap to a zero
    // divisor.
    return mBlueprintType.wasteFactor() / (static_cast<double>(mData.materialLevel) + 1.0);
}

double Blueprint::materialMultiplier() const { return 1.0 + effectiveWasteFactor(); }

double Blueprint::productionTimeSaved() const
{
    // Level 0 saves nothing, and higher levels approach the full productivity modifier: with a
    // modifier of 1000, level 1 saves 500 and level 4 saves 800.
    return mBlueprintType.productivityModifier() * (1.0 - 1.0 / (static_cast<double>(mData.productivityLevel) + 1.0));
}

double Blueprint::timeMultiplier() const
{
    // A type with no production time has nothing to shorten, and the division below would have a
    // zero divisor. Otherwise, 800 saved out of 4000 gives a multiplier of 0.8.
    if (mBlueprintType.productionTime() == 0)
        return 1.0;
    return 1.0 - productionTimeSaved() / mBlueprintType.productionTime();
}

PyRep* Blueprint::GetBlueprintAttributes() const
{
    // The reply mixes this item's own values from mData with the limits and research times of its
    // type.
    Rsp_GetBlueprintAttributes rsp;
    rsp.blueprintID = static_cast<int32_t>(mItemID);
    rsp.productTypeID = static_cast<int32_t>(productTypeID());
    rsp.copy = mData.copy;
    rsp.productivityLevel = static_cast<int32_t>(mData.productivityLevel);
    rsp.materialLevel = static_cast<int32_t>(mData.materialLevel);
    // This is the waste left after the material level is applied, not the type's base factor.
    rsp.wastageFactor = effectiveWasteFactor();
    rsp.manufacturingTime = static_cast<int32_t>(mBlueprintType.productionTime());
    rsp.maxProductionLimit = static_cast<int32_t>(mBlueprintType.maxProductionLimit());
    rsp.licensedProductionRunsRemaining = mData.licensedProductionRunsRemaining;
    rsp.researchMaterialTime = static_cast<int32_t>(mBlueprintType.researchMaterialTime());
    rsp.researchTechTime = static_cast<int32_t>(mBlueprintType.researchTechTime());
    rsp.researchProductivityTime = static_cast<int32_t>(mBlueprintType.researchProductivityTime());
    rsp.researchCopyTime = static_cast<int32_t>(mBlueprintType.researchCopyTime());
    return rsp.Encode();
}

/************************************************************************/
/* Class hooks                                                          */
/************************************************************************/
void RegisterBlueprintClasses(ItemClassHooks& classes)
{
    // The hooks let the item code create blueprints without naming their classes. They must be set
    // before the first blueprint is loaded, as ItemType::_Load refuses a blueprint type while its
    // loader is null.
    classes.blueprintType = [](ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                               const TypeData& data) -> ItemType* {
        return BlueprintType::_Load(factory, typeID, group, data);
    };
    classes.blueprint = [](ItemFactory& factory, uint32_t itemID, const ItemType& type,
                           const ItemData& data) -> RefPtr<InventoryItem> {
        return Blueprint::_Load(factory, itemID, type, data);
    };
    // Spawning has a hook of its own because it needs the BlueprintData for the second row as well
    // as the item data.
    classes.spawnBlueprint = [](ItemFactory& factory, ItemData& data, BlueprintData& bpData) -> RefPtr<InventoryItem> {
        return Blueprint::Spawn(factory, data, bpData);
    };
}
