#ifndef QAX_QAXSERVER_INVENTORY_ITEMFLAGS_H
#define QAX_QAXSERVER_INVENTORY_ITEMFLAGS_H

#include <cstdint>

// Where an item lies in its location (an item's flag).
const uint32_t kFlagNone = 0;
// A station hangar.
const uint32_t kFlagHangar = 4;
const uint32_t kFlagCargo = 5;
const uint32_t kFlagSkill = 7;
// The fitting slots of a ship: modules with their charges, rigs, subsystems.
const uint32_t kFlagModuleSlotFirst = 11;
const uint32_t kFlagModuleSlotLast = 35;
// A blueprint installed in a job.
const uint32_t kFlagJobBlueprint = 36;
// Goods a stored sell order holds, in its station, until they are sold or it is cancelled.
const uint32_t kFlagMarketOrder = 150;
const uint32_t kFlagCapsule = 56;
const uint32_t kFlagPilot = 57;
const uint32_t kFlagSkillInTraining = 61;
const uint32_t kFlagDroneBay = 87;
const uint32_t kFlagShipMaintenanceBay = 90;
const uint32_t kFlagShipInSpace = 91;
const uint32_t kFlagRigSlotFirst = 92;
const uint32_t kFlagRigSlotLast = 99;
const uint32_t kFlagSubsystemSlotFirst = 125;
const uint32_t kFlagSubsystemSlotLast = 132;
// The corporation hangar divisions.
const uint32_t kFlagCorpHangarFirst = 116;
const uint32_t kFlagCorpHangarLast = 121;
const uint32_t kFlagClone = 400;

inline bool IsModuleSlotFlag(uint32_t flag) { return flag >= kFlagModuleSlotFirst && flag <= kFlagModuleSlotLast; }
inline bool IsRigSlotFlag(uint32_t flag) { return flag >= kFlagRigSlotFirst && flag <= kFlagRigSlotLast; }
inline bool IsSubsystemSlotFlag(uint32_t flag)
{
    return flag >= kFlagSubsystemSlotFirst && flag <= kFlagSubsystemSlotLast;
}
// Any slot something is fitted to a ship in.
inline bool IsFittingSlotFlag(uint32_t flag)
{
    return IsModuleSlotFlag(flag) || IsRigSlotFlag(flag) || IsSubsystemSlotFlag(flag);
}

// The pod a pilot flies when it has no ship.
const uint32_t kCapsuleTypeID = 670;

#endif
