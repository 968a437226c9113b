/*
 * Fills the item factory's hook table with captureless lambdas that forward to CelestialObject and
 * CargoContainer, so code that holds an ItemClassHooks can build these items through the table
 * alone. For either class one hook loads an existing item by its ID and the other spawns a new one
 * from ItemData.
 */
#include "qax-server/system/SystemClasses.h"

#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/system/Celestial.h"
#include "qax-server/system/Container.h"

void RegisterSystemClasses(ItemClassHooks& classes)
{
    classes.celestialObject = [](ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                 const ItemData& data) -> RefPtr<InventoryItem> {
        return CelestialObject::_Load(factory, itemID, type, data);
    };
    classes.spawnCelestialObject = [](ItemFactory& factory, ItemData& data) -> RefPtr<InventoryItem> {
        return CelestialObject::Spawn(factory, data);
    };
    classes.cargoContainer = [](ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                const ItemData& data) -> RefPtr<InventoryItem> {
        return CargoContainer::_Load(factory, itemID, type, data);
    };
    classes.spawnCargoContainer = [](ItemFactory& factory, ItemData& data) -> RefPtr<InventoryItem> {
        return CargoContainer::Spawn(factory, data);
    };
}
