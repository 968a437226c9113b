#ifndef QAX_QAXSERVER_INVENTORY_ITEMCLASSHOOKS_H
#define QAX_QAXSERVER_INVENTORY_ITEMCLASSHOOKS_H

#include <cstdint>
#include <functional>

#include "common/utils/RefPtr.h"

class BlueprintData;
class InventoryItem;
class ItemData;
class Client;
class ItemFactory;
class ItemGroup;
class ItemType;
class TypeData;

// The class loaders and spawns of the item and type classes that other areas define,
// which the generic type and item dispatch of the item factory hands over to. Each area
// fills its entries once at start-up, e.g.
//     factory.classes().ship = [](ItemFactory& f, uint32_t id, const ItemType& t, const ItemData& d)
//         -> RefPtr<InventoryItem> { return Ship::_Load(f, id, t, d); };
// A type or item whose class has no entry fails to load or spawn, with an error line.
class ItemClassHooks
{
public:
    typedef ItemType* (*TypeLoader)(ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                                    const TypeData& data);
    typedef RefPtr<InventoryItem> (*ItemLoader)(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                                const ItemData& data);
    typedef RefPtr<InventoryItem> (*ItemSpawner)(ItemFactory& factory, ItemData& data);
    typedef RefPtr<InventoryItem> (*BlueprintSpawner)(ItemFactory& factory, ItemData& data, BlueprintData& bpData);
    // Returns when item may go into flag of the client's ship (module, rig and subsystem
    // slots, bays); throws the refusal otherwise.
    typedef void (*PlacementCheck)(uint32_t flag, const RefPtr<InventoryItem>& item, Client* client);
    // Runs before item moves to (location, flag) when it leaves or enters a fitting slot:
    // what it gave its ship in the slot it leaves is given back first.
    typedef void (*SlotChange)(InventoryItem& item, uint32_t location, uint32_t flag);

    // Type class loaders: ShipType::_Load (category 6), BlueprintType::_Load (category 9),
    // CharacterType::_LoadCharacterType (group 1), StationType::_Load (group 15).
    TypeLoader shipType = nullptr;
    TypeLoader blueprintType = nullptr;
    TypeLoader characterType = nullptr;
    TypeLoader stationType = nullptr;

    // Item class loaders: Character::_LoadCharacter; the CargoContainer and
    // CelestialObject constructors; Ship::_Load; Blueprint::_Load; Skill::_Load; the
    // station chain CelestialObject::_Load and Station::_Load.
    ItemLoader character = nullptr;
    ItemLoader cargoContainer = nullptr;
    ItemLoader celestialObject = nullptr;
    ItemLoader ship = nullptr;
    ItemLoader blueprint = nullptr;
    ItemLoader skill = nullptr;
    ItemLoader station = nullptr;

    // Spawns, each creating the rows and loading the new item: CargoContainer::_Spawn and
    // Load; CelestialObject::_Spawn and Load; Ship::Spawn; Blueprint::Spawn; Skill::Spawn;
    // Station::_Spawn and Load.
    ItemSpawner spawnCargoContainer = nullptr;
    ItemSpawner spawnCelestialObject = nullptr;
    ItemSpawner spawnShip = nullptr;
    BlueprintSpawner spawnBlueprint = nullptr;
    ItemSpawner spawnSkill = nullptr;
    ItemSpawner spawnStation = nullptr;

    // Ship::ValidateItemForFlag; without it nothing moves into or out of module and rig
    // slots.
    PlacementCheck checkPlacement = nullptr;
    // The ship area's one way in and out of a fitting slot; InventoryItem::Move calls it.
    SlotChange changeSlot = nullptr;

    // Once the deletion of a character stands (its market orders went with it): the
    // market's book lets them go. Optional.
    std::function<void(uint32_t characterID)> characterDeleted;
    void CharacterDeleted(uint32_t characterID) const
    {
        if (characterDeleted)
            characterDeleted(characterID);
    }
};

#endif
