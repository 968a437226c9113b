#ifndef QAX_QAXSERVER_INVENTORY_ATTRIBUTEIDS_H
#define QAX_QAXSERVER_INVENTORY_ATTRIBUTEIDS_H

#include <cstdint>

// Attribute ids of the game's static data (dgmAttributeTypes).
const uint32_t kAttrStructureDamage = 3;
const uint32_t kAttrMass = 4;
// What an activation takes of the ship's capacitor.
const uint32_t kAttrCapacitorNeed = 6;
const uint32_t kAttrStructureHP = 9;
// The capacitor's level now, its size and the time it takes to recharge (ms).
const uint32_t kAttrCapacitorCharge = 18;
const uint32_t kAttrCapacitorCapacity = 482;
const uint32_t kAttrRechargeTime = 55;
const uint32_t kAttrMaxVelocity = 37;
const uint32_t kAttrInertia = 70;
const uint32_t kAttrVolume = 161;
const uint32_t kAttrRadius = 162;
const uint32_t kAttrMaxLockedTargets = 192;
const uint32_t kAttrShieldCapacity = 263;
const uint32_t kAttrShieldCharge = 264;
const uint32_t kAttrArmorHP = 265;
const uint32_t kAttrArmorDamage = 266;
const uint32_t kAttrSignatureRadius = 552;
const uint32_t kAttrScanResolution = 564;

#endif
