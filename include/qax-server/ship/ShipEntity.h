#ifndef QAX_QAXSERVER_SHIP_SHIPENTITY_H
#define QAX_QAXSERVER_SHIP_SHIPENTITY_H

#include "common/utils/RefPtr.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/system/SystemEntity.h"

class PyServiceMgr;
struct SpaceClassHooks;

// A ship nobody flies, lying in a solar system (a pilot's ship is his Client's entity):
// at boot for every ownerless ship in space, or the ship a pilot left there by boarding
// another or ejecting. Its ball is a stopped one with corporation 1 and no alliance;
// destiny messages given to it go nowhere. Its creator adds it to the system.
class ShipEntity : public InertItemEntity<DynamicSystemEntity, Ship>
{
public:
    ShipEntity(const RefPtr<Ship>& ship, SystemManager* system, PyServiceMgr& services, const GPoint& position);

    EntityKind GetEntityKind() const override { return EntityKind::Ship; }
    // STOP, flags 0x05.
    void EncodeDestiny(Buffer& into) const override;

    virtual bool IsShipEntity() const { return true; }
    virtual ShipEntity* CastToShipEntity() { return this; }
    virtual const ShipEntity* CastToShipEntity() const { return this; }

    const RefPtr<Ship>& GetShip() const { return m_item; }
};

// A drone item lying in a solar system when it boots (a launched drone flies as an NPC).
// The same ball and behaviour as a ship entity.
class DroneEntity : public InertItemEntity<DynamicSystemEntity, InventoryItem>
{
public:
    DroneEntity(const RefPtr<InventoryItem>& drone, SystemManager* system, PyServiceMgr& services,
                const GPoint& position);

    EntityKind GetEntityKind() const override { return EntityKind::Drone; }
    void EncodeDestiny(Buffer& into) const override;

    virtual bool IsDroneEntity() const { return true; }
    virtual DroneEntity* CastToDroneEntity() { return this; }
    virtual const DroneEntity* CastToDroneEntity() const { return this; }
};

// The builders of ships (category 6, owned by nobody) and drones (category 18) in space.
void RegisterShipEntityClasses(SpaceClassHooks& space);

#endif
