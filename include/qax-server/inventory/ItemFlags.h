#ifndef QAX_QAXSERVER_INVENTORY_ITEMFLAGS_H
#define QAX_QAXSERVER_INVENTORY_ITEMFLAGS_H

#include <cstdint>

// Where an item lies in its location (an item's flag).
const uint32_t kFlagNone = 0;
// A station hangar.
const uint32_t kFlagHangar = 4;
const uint32_t kFlagCargo = 5;
const uint32_t kFlagSkill = 7;
// A blueprint installed in a job.
const uint32_t kFlagJobBlueprint = 36;
// Goods a stored sell order holds, in its station, until they are sold or it is cancelled.
const uint32_t kFlagMarketOrder = 150;
const uint32_t kFlagCapsule = 56;
const uint32_t kFlagPilot = 57;
const uint32_t kFlagSkillInTraining = 61;
const uint32_t kFlagDroneBay = 87;
const uint32_t kFlagShipInSpace = 91;
// The corporation hangar divisions.
const uint32_t kFlagCorpHangarFirst = 116;
const uint32_t kFlagCorpHangarLast = 121;
const uint32_t kFlagClone = 400;

// The pod a pilot flies when it has no ship.
const uint32_t kCapsuleTypeID = 670;

#endif
