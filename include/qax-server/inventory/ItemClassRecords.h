#ifndef QAX_QAXSERVER_INVENTORY_ITEMCLASSRECORDS_H
#define QAX_QAXSERVER_INVENTORY_ITEMCLASSRECORDS_H

#include <cstdint>
#include <string>

#include "vektal/VkTypes.h"

// Rows of the typed type tables and of the typed item tables that the inventory database
// reads for the item and type classes of the other areas (blueprints, ships, stations,
// celestial objects and solar systems). Built empty and filled field by field.

// One invBlueprintTypes row.
class BlueprintTypeData
{
public:
    uint32_t parentBlueprintTypeID = 0;
    uint32_t productTypeID = 0;
    uint32_t productionTime = 0;
    uint32_t techLevel = 0;
    uint32_t researchProductivityTime = 0;
    uint32_t researchMaterialTime = 0;
    uint32_t researchCopyTime = 0;
    uint32_t researchTechTime = 0;
    uint32_t productivityModifier = 0;
    uint32_t materialModifier = 0;
    // A fraction: the stored percentage divided by 100.
    double wasteFactor = 0.0;
    double chanceOfReverseEngineering = 0.0;
    uint32_t maxProductionLimit = 0;
};

// One shipTypes row; 0 means no such type.
class ShipTypeData
{
public:
    uint32_t weaponTypeID = 0;
    uint32_t miningTypeID = 0;
    uint32_t skillTypeID = 0;
};

// One staStationTypes row.
class StationTypeData
{
public:
    uint32_t dockingBayGraphicID = 0;
    uint32_t hangarGraphicID = 0;
    GPoint dockEntry;
    VkVec3 dockOrientation;
    uint32_t operationID = 0;
    uint32_t officeSlots = 0;
    double reprocessingEfficiency = 0.0;
    bool conquerable = false;
};

// One invBlueprints row: the per-item data of a blueprint.
class BlueprintData
{
public:
    bool copy = false;
    uint32_t materialLevel = 0;
    uint32_t productivityLevel = 0;
    int32_t licensedProductionRunsRemaining = 0;

    bool operator==(const BlueprintData& other) const
    {
        return copy == other.copy && materialLevel == other.materialLevel &&
               productivityLevel == other.productivityLevel &&
               licensedProductionRunsRemaining == other.licensedProductionRunsRemaining;
    }
};

// The static data of a celestial object (or the type radius of a dynamic one).
class CelestialObjectData
{
public:
    double radius = 0.0;
    double security = 0.0;
    uint8_t celestialIndex = 0;
    uint8_t orbitIndex = 0;
};

// One mapSolarSystems row.
class SolarSystemData
{
public:
    GPoint minPosition;
    GPoint maxPosition;
    double luminosity = 0.0;
    bool border = false;
    bool fringe = false;
    bool corridor = false;
    bool hub = false;
    bool international = false;
    bool regional = false;
    bool constellation = false;
    double security = 0.0;
    uint32_t factionID = 0;
    double radius = 0.0;
    uint32_t sunTypeID = 0;
    std::string securityClass;
};

// One staStations row.
class StationData
{
public:
    uint32_t security = 0;
    double dockingCostPerVolume = 0.0;
    double maxShipVolumeDockable = 0.0;
    uint32_t officeRentalCost = 0;
    uint32_t operationID = 0;
    double reprocessingEfficiency = 0.0;
    double reprocessingStationsTake = 0.0;
    int32_t reprocessingHangarFlag = 0;
};

#endif
