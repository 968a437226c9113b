/*
 * Places ships and drones in a solar system as inert entities, both of which are sent to clients
 * as stopped balls. RegisterShipEntityClasses installs the two builders that turn a row for a
 * dynamic entity into the matching class.
 */
#include "qax-server/ship/ShipEntity.h"

#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/SystemManager.h"

ShipEntity::ShipEntity(const RefPtr<Ship>& ship, SystemManager* system, PyServiceMgr& services,
                       const GPoint& position)
    : InertItemEntity<DynamicSystemEntity, Ship>(ship, system, services)
{
    // The base constructor is given no position, so it is set here, once the base part exists.
    ForcedSetPosition(position);
}

void ShipEntity::EncodeDestiny(Buffer& into) const { EncodeStoppedBall(*this, into); }

DroneEntity::DroneEntity(const RefPtr<InventoryItem>& drone, SystemManager* system, PyServiceMgr& services,
                         const GPoint& position)
    : InertItemEntity<DynamicSystemEntity, InventoryItem>(drone, system, services)
{
    ForcedSetPosition(position);
}

void DroneEntity::EncodeDestiny(Buffer& into) const { EncodeStoppedBall(*this, into); }

void RegisterShipEntityClasses(SpaceClassHooks& space)
{
    space.ship = [](SystemManager& system, const DBSystemDynamicEntity& row) -> DynamicSystemEntity* {
        // The ship is fetched as a Ship, which the entity's base is built on; a drone needs only a
        // plain item.
        return DynamicEntityFactory::Build<ShipEntity>(system, system.GetItemFactory().GetShip<Ship>(row.itemID), row);
    };
    space.drone = [](SystemManager& system, const DBSystemDynamicEntity& row) -> DynamicSystemEntity* {
        return DynamicEntityFactory::Build<DroneEntity>(system, system.GetItemFactory().GetItem(row.itemID), row);
    };
}
