#ifndef QAX_QAXSERVER_SYSTEM_CELESTIAL_H
#define QAX_QAXSERVER_SYSTEM_CELESTIAL_H

#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemClassRecords.h"
#include "qax-server/system/SystemEntity.h"

class PyServiceMgr;

// The item class of the map's objects: types of category 2 or 11, and stations (group
// 15), with the small celestial record of the map data. Solar systems (group 5) and
// stations derive from it; its loader hands those two groups to their own classes.
class CelestialObject : public InventoryItem
{
public:
    CelestialObject(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);
    CelestialObject(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data,
                    const CelestialObjectData& celestialData);

    static RefPtr<CelestialObject> Load(ItemFactory& factory, uint32_t itemID);
    // Only types of category 2 make a row; null otherwise.
    static RefPtr<CelestialObject> Spawn(ItemFactory& factory, ItemData& data);
    static uint32_t _Spawn(ItemFactory& factory, ItemData& data);

    // Class loader: the celestial step, then the class by group.
    static RefPtr<CelestialObject> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                         const ItemData& data);
    // The celestial step: the type must be of category 2 or 11, or of group 15 (logged
    // otherwise); then the record is read.
    static bool _LoadCelestial(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                               CelestialObjectData& into);

    double radius() const { return m_data.radius; }
    double security() const { return m_data.security; }
    uint8_t celestialIndex() const { return m_data.celestialIndex; }
    uint8_t orbitIndex() const { return m_data.orbitIndex; }

protected:
    CelestialObjectData m_data;
};

// A celestial item shown in space (built by the dynamic entity factory): drawn as a
// rigid ball, static, not visible system-wide; its damage state follows its item.
class CelestialEntity : public InertItemEntity<CelestialDynamicSystemEntity, CelestialObject>
{
public:
    CelestialEntity(const RefPtr<CelestialObject>& self, SystemManager* system, PyServiceMgr& services,
                    const GPoint& position);

    EntityKind GetEntityKind() const override { return EntityKind::Celestial; }

    virtual bool IsCelestial() const { return true; }
    virtual CelestialEntity* CastToCelestial() { return this; }
    virtual const CelestialEntity* CastToCelestial() const { return this; }
};

#endif
