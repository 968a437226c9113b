#ifndef QAX_QAXSERVER_SYSTEM_SOLARSYSTEM_H
#define QAX_QAXSERVER_SYSTEM_SOLARSYSTEM_H

#include <string>

#include "qax-server/inventory/Inventory.h"
#include "qax-server/system/Celestial.h"

// A solar system as an item: a celestial object whose inventory holds every item lying
// in space there, with the system's map data. The SystemManager of a booted system adds
// and removes an entity's item as the entity is registered and unregistered.
class SolarSystem : public CelestialObject, public Inventory
{
public:
    SolarSystem(ItemFactory& factory, uint32_t solarSystemID, const ItemType& type, const ItemData& data,
                const CelestialObjectData& celestialData, const ItemType& sunType, const SolarSystemData& ssData);

    static RefPtr<SolarSystem> Load(ItemFactory& factory, uint32_t solarSystemID);
    // Class loader: the celestial step, then the solar-system step.
    static RefPtr<SolarSystem> _Load(ItemFactory& factory, uint32_t solarSystemID, const ItemType& type,
                                     const ItemData& data);
    // The solar-system step: group 5 only (logged otherwise), its map row and sun type.
    static RefPtr<SolarSystem> _LoadSolarSystem(ItemFactory& factory, uint32_t solarSystemID, const ItemType& type,
                                                const ItemData& data, const CelestialObjectData& celestialData);

    uint32_t inventoryID() const override { return itemID(); }
    // None: a solar system has no row of its own to show as an inventory.
    PyRep* GetItem() const override;

    void AddItemToInventory(const RefPtr<InventoryItem>& item) { AddItem(item); }
    void RemoveItemFromInventory(const RefPtr<InventoryItem>& item) { Inventory::RemoveItem(item->itemID()); }

    const GPoint& minPosition() const { return m_minPosition; }
    const GPoint& maxPosition() const { return m_maxPosition; }
    double luminosity() const { return m_luminosity; }
    bool border() const { return m_border; }
    bool fringe() const { return m_fringe; }
    bool corridor() const { return m_corridor; }
    bool hub() const { return m_hub; }
    bool international() const { return m_international; }
    bool regional() const { return m_regional; }
    bool constellation() const { return m_constellation; }
    double systemSecurity() const { return m_security; }
    uint32_t factionID() const { return m_factionID; }
    double systemRadius() const { return m_radius; }
    const ItemType& sunType() const { return m_sunType; }
    const std::string& securityClass() const { return m_securityClass; }

protected:
    GPoint m_minPosition;
    GPoint m_maxPosition;
    double m_luminosity;
    bool m_border;
    bool m_fringe;
    bool m_corridor;
    bool m_hub;
    bool m_international;
    bool m_regional;
    bool m_constellation;
    double m_security;
    uint32_t m_factionID;
    double m_radius;
    // Kept by the item factory.
    const ItemType& m_sunType;
    std::string m_securityClass;
};

#endif
