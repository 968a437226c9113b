#ifndef QAX_QAXSERVER_INVENTORY_ATTRIBUTEIDS_H
#define QAX_QAXSERVER_INVENTORY_ATTRIBUTEIDS_H

#include <cstdint>

// Dogma attribute ids the server reads and writes by number.
const uint32_t kAttrIsOnline = 2;
const uint32_t kAttrCapacitorNeed = 6;
const uint32_t kAttrPowerOutput = 11;
const uint32_t kAttrPowerLoad = 15;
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
const uint32_t kAttrChargeSize = 128;
// The room one unit takes.
const uint32_t kAttrVolume = 161;
const uint32_t kAttrDroneCapacity = 283;
const uint32_t kAttrCapacitorCapacity = 482;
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
