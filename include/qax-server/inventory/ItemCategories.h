#ifndef QAX_QAXSERVER_INVENTORY_ITEMCATEGORIES_H
#define QAX_QAXSERVER_INVENTORY_ITEMCATEGORIES_H

#include <cstdint>

// Item categories the server tells items apart by.
const uint32_t kCategoryCelestial = 2;
const uint32_t kCategoryStation = 3;
const uint32_t kCategoryShip = 6;
const uint32_t kCategoryModule = 7;
const uint32_t kCategoryCharge = 8;
// Non-player craft and other scenery of space.
const uint32_t kCategoryEntity = 11;
const uint32_t kCategoryDrone = 18;
const uint32_t kCategoryDeployable = 22;
const uint32_t kCategoryStructure = 23;
const uint32_t kCategoryAsteroid = 25;
const uint32_t kCategorySubsystem = 32;

// The module groups whose modules are rigs (fitted to rig slots).
inline bool IsRigGroup(uint32_t groupID)
{
    return (groupID >= 773 && groupID <= 782) || groupID == 786 || groupID == 896 || groupID == 904;
}

#endif
