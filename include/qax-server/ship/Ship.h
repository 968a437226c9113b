#ifndef QAX_QAXSERVER_SHIP_SHIP_H
#define QAX_QAXSERVER_SHIP_SHIP_H

#include <cstdint>

#include "common/utils/RefPtr.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemClassRecords.h"
#include "qax-server/inventory/ItemType.h"

class Character;
class Client;
class ItemClassHooks;
class PyRep;

// The item type of ships (category 6), with its weapon, mining and skill types.
class ShipType : public ItemType
{
public:
    ShipType(uint32_t typeID, const ItemGroup& group, const TypeData& data, const ItemType* weaponType,
             const ItemType* miningType, const ItemType* skillType, const ShipTypeData& stData);

    // A new ship type with its attributes, or null.
    static ShipType* Load(ItemFactory& factory, uint32_t typeID);
    // Class loader of ItemType::Load: category 6 with its shipTypes row.
    static ShipType* _Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group, const TypeData& data);

    // Null when the type has none.
    const ItemType* weaponType() const { return mWeaponType; }
    const ItemType* miningType() const { return mMiningType; }
    const ItemType* skillType() const { return mSkillType; }

protected:
    const ItemType* mWeaponType;
    const ItemType* mMiningType;
    const ItemType* mSkillType;
};

// A ship item: an inventory with a capacity per flag (cargo, drone bay, hangars, bays) and
// its fitting slots; an item placed in a module slot becomes assembled. A capsule holds
// nothing but its pilot.
class Ship : public InventoryItem, public InventoryEx
{
public:
    Ship(ItemFactory& factory, uint32_t itemID, const ShipType& type, const ItemData& data);

    // The ship with its contents and attributes, or null.
    static RefPtr<Ship> Load(ItemFactory& factory, uint32_t itemID);
    // A new ship row, loaded, with its starting attributes saved; null for a type that is
    // no ship type.
    static RefPtr<Ship> Spawn(ItemFactory& factory, ItemData& data);
    // Class loader: category 6 only.
    static RefPtr<Ship> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);

    // A new capsule "<pilot>'s Capsule" of the pilot, in the pilot's location, in flag at
    // position; null when it cannot be made. Part of the caller's transaction.
    static RefPtr<Ship> SpawnCapsule(Client& pilot, uint32_t flag, const GPoint& position);

    // Its contents, then the ship itself; refused (false, nothing deleted) while a pilot
    // sits in it.
    bool Delete() override;
    // Between the start and the end of its Delete.
    bool IsBeingDeleted() const { return mDeleting; }

    uint32_t inventoryID() const override { return itemID(); }
    // What each place of the ship takes, whoever asks: a bay only what it is for, a hold
    // what it has room for, a module slot one module and one charge stack that suits it, a
    // rig slot one rig of the hull's size within the calibration left, a subsystem slot one
    // subsystem. Null when the item may go there, else the refusal (owned by the caller).
    PyRep* ValidateAddItem(uint32_t flag, RefPtr<InventoryItem> item) const override;
    PyRep* GetItem() const override;
    void AddItem(RefPtr<InventoryItem> item) override;
    // The flag's capacity attribute; 0 for flags without a hold, and every flag of a capsule.
    double GetCapacity(uint32_t flag) const override;

    // Returns when item may go into flag of the client's ship: the pilot's skills and the
    // module's ship restrictions for the fitting slots, then the ship's own rules
    // (ValidateAddItem); otherwise throws the refusal (a PyException carrying a UserError
    // or a "CustomError").
    static void ValidateItemForFlag(uint32_t flag, const RefPtr<InventoryItem>& item, Client* client);
    // Why the charge does not suit the module (its size or its group), or null.
    static const char* ChargeMismatch(const InventoryItem& module, const InventoryItem& charge);
    // The module's ship-group (1298-1301) and ship-type (1302-1305) restrictions allow
    // the client's ship.
    static bool CanFitModule(Client* client, const InventoryItem& item);
    // The character has the ship's required skills at their levels.
    static bool CanBePilotedBy(const InventoryItem& ship, const Character& character);

    // The information entries of the ship, its modules and its rigs (a new tree), or null.
    PyRep* ShipGetInfo();
    // The row and the attributes.
    void SaveShip();

protected:
    // Contents, then the attributes.
    bool _Load() override;
    // The row of a new ship, or 0.
    static uint32_t _Spawn(ItemFactory& factory, ItemData& data);
    // The rules of a module, rig or subsystem slot (ValidateAddItem).
    PyRep* _ValidateSlot(uint32_t flag, const InventoryItem& item) const;

    bool mDeleting = false;
};

// Fills the factory's hooks for ship types and ships (category 6).
void RegisterShipClasses(ItemClassHooks& classes);

#endif
