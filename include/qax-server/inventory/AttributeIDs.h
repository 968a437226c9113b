#ifndef QAX_QAXSERVER_INVENTORY_ATTRIBUTEIDS_H
#define QAX_QAXSERVER_INVENTORY_ATTRIBUTEIDS_H

#include <cstdint>

// Dogma attribute ids the server reads and writes by number (dgmAttributeTypes).
const uint32_t kAttrIsOnline = 2;
const uint32_t kAttrStructureDamage = 3;
const uint32_t kAttrMass = 4;
// What an activation takes of the ship's capacitor.
const uint32_t kAttrCapacitorNeed = 6;
const uint32_t kAttrStructureHP = 9;
const uint32_t kAttrPowerOutput = 11;
const uint32_t kAttrPowerLoad = 15;
// The capacitor's level now, its size (482) and the time it takes to recharge (55, ms).
const uint32_t kAttrCapacitorCharge = 18;
// What a module needs of its ship's power grid.
const uint32_t kAttrPower = 30;
const uint32_t kAttrMaxVelocity = 37;
// The room of a hold (cargo hold, container).
const uint32_t kAttrCapacity = 38;
const uint32_t kAttrCpuOutput = 48;
const uint32_t kAttrCpuLoad = 49;
// What a module needs of its ship's cpu.
const uint32_t kAttrCpu = 50;
const uint32_t kAttrRechargeTime = 55;
const uint32_t kAttrInertia = 70;
const uint32_t kAttrChargeSize = 128;
// The room one unit takes.
const uint32_t kAttrVolume = 161;
const uint32_t kAttrRadius = 162;
const uint32_t kAttrMaxLockedTargets = 192;
const uint32_t kAttrShieldCapacity = 263;
const uint32_t kAttrShieldCharge = 264;
const uint32_t kAttrArmorHP = 265;
const uint32_t kAttrArmorDamage = 266;
const uint32_t kAttrDroneCapacity = 283;
const uint32_t kAttrCapacitorCapacity = 482;
const uint32_t kAttrSignatureRadius = 552;
const uint32_t kAttrScanResolution = 564;
// The charge group a module takes.
const uint32_t kAttrChargeGroup = 604;
const uint32_t kAttrHasShipMaintenanceBay = 907;
const uint32_t kAttrShipMaintenanceBayCapacity = 908;
const uint32_t kAttrHasCorporateHangars = 911;
const uint32_t kAttrCorporateHangarCapacity = 912;
// The calibration a hull has for rigs, the share in use, and what a rig takes of it.
const uint32_t kAttrCalibration = 1132;
const uint32_t kAttrCalibrationLoad = 1152;
const uint32_t kAttrCalibrationCost = 1153;
const uint32_t kAttrRigSize = 1547;

#endif
