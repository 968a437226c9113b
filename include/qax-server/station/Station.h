#ifndef QAX_QAXSERVER_STATION_STATION_H
#define QAX_QAXSERVER_STATION_STATION_H

#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/ItemClassRecords.h"
#include "qax-server/inventory/ItemType.h"
#include "qax-server/system/Celestial.h"
#include "qax-server/system/SystemEntity.h"

class ItemClassHooks;
class PyServiceMgr;
struct SpaceClassHooks;

// A station type: an item type of group 15 with its staStationTypes row.
class StationType : public ItemType
{
public:
    StationType(uint32_t typeID, const ItemGroup& group, const TypeData& data, const StationTypeData& stData);

    static StationType* Load(ItemFactory& factory, uint32_t typeID);
    // Class loader: the station-type step.
    static StationType* _Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group, const TypeData& data);
    // Group 15 only (logged otherwise), then its station-type row.
    static StationType* _LoadStationTypeData(ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                                             const TypeData& data);
    static StationType* _LoadStationType(ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                                         const TypeData& data, const StationTypeData& stData);

    uint32_t dockingBayGraphicID() const { return m_dockingBayGraphicID; }
    uint32_t hangarGraphicID() const { return m_hangarGraphicID; }
    const GPoint& dockEntry() const { return m_dockEntry; }
    const VkVec3& dockOrientation() const { return m_dockOrientation; }
    uint32_t operationID() const { return m_operationID; }
    uint32_t officeSlots() const { return m_officeSlots; }
    double reprocessingEfficiency() const { return m_reprocessingEfficiency; }
    bool conquerable() const { return m_conquerable; }

protected:
    uint32_t m_dockingBayGraphicID;
    uint32_t m_hangarGraphicID;
    GPoint m_dockEntry;
    VkVec3 m_dockOrientation;
    uint32_t m_operationID;
    uint32_t m_officeSlots;
    double m_reprocessingEfficiency;
    bool m_conquerable;
};

// A station as an item: a celestial object whose hangars hold the items players keep
// there (no capacity limit), with its staStations row and a copy of its type taken when
// it was built.
class Station : public CelestialObject, public Inventory
{
public:
    Station(ItemFactory& factory, uint32_t stationID, const StationType& type, const ItemData& data,
            const CelestialObjectData& celestialData, const StationData& stData);

    static RefPtr<Station> Load(ItemFactory& factory, uint32_t stationID);
    // Category 3 only: the new row, then its load; null otherwise.
    static RefPtr<Station> Spawn(ItemFactory& factory, ItemData& data);
    static uint32_t _Spawn(ItemFactory& factory, ItemData& data);

    // Class loader: the celestial step, then the station step.
    static RefPtr<Station> _Load(ItemFactory& factory, uint32_t stationID, const ItemType& type,
                                 const ItemData& data);
    // Group 15 only (logged otherwise), then its staStations row.
    static RefPtr<Station> _LoadStationData(ItemFactory& factory, uint32_t stationID, const ItemType& type,
                                            const ItemData& data, const CelestialObjectData& celestialData);
    static RefPtr<Station> _LoadStation(ItemFactory& factory, uint32_t stationID, const StationType& type,
                                        const ItemData& data, const CelestialObjectData& celestialData,
                                        const StationData& stData);

    uint32_t inventoryID() const override { return itemID(); }
    PyRep* GetItem() const override;

    const StationType& stationType() const { return m_stationType; }
    uint32_t security() const { return m_security; }
    double dockingCostPerVolume() const { return m_dockingCostPerVolume; }
    double maxShipVolumeDockable() const { return m_maxShipVolumeDockable; }
    uint32_t officeRentalCost() const { return m_officeRentalCost; }
    uint32_t operationID() const { return m_operationID; }
    double reprocessingEfficiency() const { return m_reprocessingEfficiency; }
    double reprocessingStationsTake() const { return m_reprocessingStationsTake; }
    int32_t reprocessingHangarFlag() const { return m_reprocessingHangarFlag; }

protected:
    // The hangars first, then the item's own load.
    bool _Load() override;

    const StationType m_stationType;
    uint32_t m_security;
    double m_dockingCostPerVolume;
    double m_maxShipVolumeDockable;
    uint32_t m_officeRentalCost;
    uint32_t m_operationID;
    double m_reprocessingEfficiency;
    double m_reprocessingStationsTake;
    int32_t m_reprocessingHangarFlag;
};

// The ball of a station while its system is booted: static, visible system-wide, a rigid
// ball (flags 0x42) with the station miniball.
class StationEntity : public InertItemEntity<DynamicSystemEntity, Station>
{
public:
    StationEntity(const RefPtr<Station>& station, SystemManager* system, PyServiceMgr& services,
                  const GPoint& position);

    EntityKind GetEntityKind() const override { return EntityKind::Station; }
    bool IsStaticEntity() const override { return true; }
    bool IsVisibleSystemWide() const override { return true; }
    void EncodeDestiny(Buffer& into) const override;

    virtual bool IsStationEntity() const { return true; }
    virtual StationEntity* CastToStationEntity() { return this; }
    virtual const StationEntity* CastToStationEntity() const { return this; }

    const RefPtr<Station>& GetStation() const { return m_item; }
};

// Plugs the station type, the station item and the station entity into the item factory
// and into space.
void RegisterStationClasses(ItemClassHooks& classes, SpaceClassHooks& space);

#endif
