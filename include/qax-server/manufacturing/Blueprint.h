#ifndef QAX_QAXSERVER_MANUFACTURING_BLUEPRINT_H
#define QAX_QAXSERVER_MANUFACTURING_BLUEPRINT_H

#include <cstdint>

#include "common/utils/RefPtr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemClassRecords.h"
#include "qax-server/inventory/ItemType.h"

class ItemClassHooks;
class PyRep;

// The type of a blueprint (category 9): its invBlueprintTypes row, the type it
// derives from and the type it produces.
class BlueprintType : public ItemType
{
public:
    BlueprintType(uint32_t typeID, const ItemGroup& group, const TypeData& data, const BlueprintType* parentBlueprintType,
                  const ItemType& productType, const BlueprintTypeData& bpData);

    static BlueprintType* Load(ItemFactory& factory, uint32_t typeID);
    // Class loader: category 9 with its blueprint row, parent and product.
    static BlueprintType* _Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group, const TypeData& data);

    // Null without a parent.
    const BlueprintType* parentBlueprintType() const { return mParentBlueprintType; }
    uint32_t parentBlueprintTypeID() const { return mData.parentBlueprintTypeID; }
    const ItemType& productType() const { return mProductType; }
    uint32_t productTypeID() const { return mProductType.id(); }
    uint32_t productionTime() const { return mData.productionTime; }
    uint32_t techLevel() const { return mData.techLevel; }
    uint32_t researchProductivityTime() const { return mData.researchProductivityTime; }
    uint32_t researchMaterialTime() const { return mData.researchMaterialTime; }
    uint32_t researchCopyTime() const { return mData.researchCopyTime; }
    uint32_t researchTechTime() const { return mData.researchTechTime; }
    uint32_t productivityModifier() const { return mData.productivityModifier; }
    uint32_t materialModifier() const { return mData.materialModifier; }
    // A fraction (0.1 for a 10 % waste).
    double wasteFactor() const { return mData.wasteFactor; }
    double chanceOfReverseEngineering() const { return mData.chanceOfReverseEngineering; }
    uint32_t maxProductionLimit() const { return mData.maxProductionLimit; }

protected:
    const BlueprintType* const mParentBlueprintType;
    const ItemType& mProductType;
    const BlueprintTypeData mData;
};

// A blueprint item with its invBlueprints row: original or copy, research levels and
// the manufacturing runs a copy has left (negative: unlimited). Every change is saved
// at once.
class Blueprint : public InventoryItem
{
public:
    Blueprint(ItemFactory& factory, uint32_t itemID, const BlueprintType& type, const ItemData& data,
              const BlueprintData& bpData);

    static RefPtr<Blueprint> Load(ItemFactory& factory, uint32_t itemID);
    // Class loader: category 9 with its blueprint row.
    static RefPtr<Blueprint> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);
    // Both rows in one transaction, then the loaded item; null (nothing written) when the
    // type is no blueprint type or a write fails.
    static RefPtr<Blueprint> Spawn(ItemFactory& factory, ItemData& data, BlueprintData& bpData);

    // The blueprint row and the item's rows go together.
    bool Delete() override;
    // The new stack carries this blueprint's values.
    RefPtr<InventoryItem> Split(int32_t qty, bool notify) override;
    RefPtr<Blueprint> SplitBlueprint(int32_t qty, bool notify);
    // Only blueprints of equal values stack: a copy never joins an original, nor a level
    // another level.
    bool StacksWith(const InventoryItem& other) const override;

    // Each stores its value and saves; the answer is the save's.
    bool SetCopy(bool copy);
    bool SetMaterialLevel(uint32_t materialLevel);
    bool SetProductivityLevel(uint32_t productivityLevel);
    bool SetLicensedProductionRunsRemaining(int32_t runs);
    // A level below 0 (or beyond the column), or one that is not saved, is refused with
    // nothing changed.
    bool AlterMaterialLevel(int32_t delta);
    bool AlterProductivityLevel(int32_t delta);
    bool AlterLicensedProductionRunsRemaining(int32_t delta);
    bool Save();

    // New encoded Rsp_GetBlueprintAttributes (the caller owns it).
    PyRep* GetBlueprintAttributes() const;

    const BlueprintType& type() const { return mBlueprintType; }
    const ItemType& productType() const { return mBlueprintType.productType(); }
    uint32_t productTypeID() const { return mBlueprintType.productTypeID(); }
    bool copy() const { return mData.copy; }
    uint32_t materialLevel() const { return mData.materialLevel; }
    uint32_t productivityLevel() const { return mData.productivityLevel; }
    int32_t licensedProductionRunsRemaining() const { return mData.licensedProductionRunsRemaining; }
    const BlueprintData& data() const { return mData; }

    // The type's waste shrunk by the material level, 1 + that, the seconds the
    // productivity level saves per run, and the share of a run's time that remains (1
    // for a type whose runs take no time).
    double effectiveWasteFactor() const;
    double materialMultiplier() const;
    double productionTimeSaved() const;
    double timeMultiplier() const;
    bool IsUnlimited() const { return mData.licensedProductionRunsRemaining < 0; }

protected:
    // The level plus delta, saved; false (the level as it was) when it leaves the column's
    // range (logged with what) or the save fails.
    bool _AlterLevel(uint32_t& level, int32_t delta, const char* what);

    const BlueprintType& mBlueprintType;
    BlueprintData mData;
};

// Fills the factory's hooks for blueprint types and blueprint items (category 9).
void RegisterBlueprintClasses(ItemClassHooks& classes);

#endif
