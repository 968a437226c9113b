#ifndef QAX_QAXSERVER_SYSTEM_SYSTEMDB_H
#define QAX_QAXSERVER_SYSTEM_SYSTEMDB_H

#include <cstdint>
#include <string>
#include <vector>

#include "qax-server/core/ServiceDB.h"
#include "vektal/VkTypes.h"

class PyObject;

// One row of the map table: a fixed object of a solar system.
class DBSystemEntity
{
public:
    uint32_t itemID = 0;
    uint32_t typeID = 0;
    uint32_t groupID = 0;
    // 0 when NULL.
    uint32_t orbitID = 0;
    GPoint position;
    double radius = 0.0;
    // 0 when NULL.
    double security = 0.0;
    std::string itemName;
};

// One item lying in space in a solar system.
class DBSystemDynamicEntity
{
public:
    uint32_t itemID = 0;
    std::string itemName;
    uint32_t typeID = 0;
    uint32_t groupID = 0;
    uint32_t ownerID = 0;
    uint32_t locationID = 0;
    uint32_t flag = 0;
    uint32_t categoryID = 0;
    uint32_t unused1 = 0;
    uint32_t unused2 = 0;
    GPoint position;
};

// The space simulation's database reads; the ServiceDB queries (system info, the solar
// system's row, drone state) on the same object. No state of its own.
class SystemDB : public ServiceDB
{
public:
    // Each appends; a failed query is logged and leaves the vector untouched.
    bool LoadSystemEntities(uint32_t systemID, std::vector<DBSystemEntity>& into);
    // Every item of the system outside categories 0 and 3.
    bool LoadSystemDynamicEntities(uint32_t systemID, std::vector<DBSystemDynamicEntity>& into);
    // New rowsets (toCelestialID, locationID) and (factionID), or null.
    PyObject* ListJumps(uint32_t stargateID);
    PyObject* ListFactions();
    // Always 0.
    uint32_t CheckEntity(uint32_t entityID) const { return 0; }
};

#endif
