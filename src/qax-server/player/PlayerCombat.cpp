// The player in combat: what it is told of its target locks, and the loss of its ship or
// of its capsule.

#include "qax-server/player/Player.h"

#include <string>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/packets/Dogma.h"
#include "qax-common/packets/Godma.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/CharacterDB.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/system/Damage.h"
#include "qax-server/system/SystemManager.h"

/************************************************************************/
/* Target locks                                                         */
/************************************************************************/
void Player::TargetAdded(SystemEntity* who)
{
    // A new lock sends two things, the target's damage state as a destiny update and then the lock
    // itself as a destiny event. Both go through the destiny queues, unlike the other target
    // events, which _SendTargetEvent sends as a notification.
    DoDestiny_OnDamageStateChange change;
    change.entityID = static_cast<int32_t>(who->GetID());
    change.state = who->MakeDamageState();
    PyTuple* update = change.Encode();
    QueueDestinyUpdate(&update);

    Notify_OnTarget target;
    target.mode = "add";
    target.targetID = static_cast<int32_t>(who->GetID());
    PyTuple* event = target.Encode();
    QueueDestinyEvent(&event);
}

void Player::TargetLost(SystemEntity* who) { _SendTargetEvent("lost", who->GetID()); }

void Player::TargetedAdd(SystemEntity* who) { _SendTargetEvent("otheradd", who->GetID()); }

void Player::TargetedLost(SystemEntity* who) { _SendTargetEvent("otherlost", who->GetID()); }

// Clearing concerns no single target, so the ID sent is 0.
void Player::TargetsCleared() { _SendTargetEvent("clear", 0); }

void Player::_SendTargetEvent(const char* mode, uint32_t targetID)
{
    // The event goes out as the one entry of an OnMultiEvent list; mode and target ID are all that
    // differ between the callers.
    Notify_OnTarget target;
    target.mode = mode;
    target.targetID = static_cast<int32_t>(targetID);
    Notify_OnMultiEvent multi;
    multi.events = new PyList();
    multi.events->AddItem(target.Encode());
    PyTuple* payload = multi.Encode();
    SendNotification("OnMultiEvent", "clientID", &payload, true);
}

/************************************************************************/
/* Losses                                                               */
/************************************************************************/
void Player::Killed(Damage& damage)
{
    // The base class deals with the loss first; what follows only finds the pilot a new place.
    DynamicSystemEntity::Killed(damage);
    RefPtr<Ship> ship = GetShip();
    if (!ship || !mChar)
        return;
    // Slot changes are made in the name of the factory's using client (Leave in Fitting.cpp reads
    // it), so it is set before any item moves.
    mServices.item_factory->SetUsingClient(this);

    if (ship->typeID() == kCapsuleTypeID) {
        // Nowhere to go: the pilot leaves space as it is.
        if (!_PodToCloneStation())
            _LeaveSpace();
        return;
    }

    // The capsule where the ship was, the ship with all it holds gone: all or nothing.
    const GPoint position = GetPosition();
    // Declared outside the block so that it outlives the transaction: the player boards it only
    // after the commit, never a capsule whose rows were rolled back.
    RefPtr<Ship> capsule;
    {
        DBTransaction transaction;
        capsule = transaction.Begun() ? Ship::SpawnCapsule(*this, 0, position) : RefPtr<Ship>();
        // The order matters: the pilot moves into the capsule before the ship is deleted with its
        // contents. The first step that fails stops the rest.
        const bool ok = capsule && ship->Move(GetLocationID(), 0, true) &&
                        mChar->Move(capsule->itemID(), kFlagPilot, true) && ship->Delete();
        if (!ok || !transaction.Commit()) {
            QLOG_FN(CLIENT__ERROR, "Failed to create capsule for character '%s'", GetName());
            return;
        }
    }
    BoardShip(capsule);
}

// The result tells whether the pilot reached the station, not whether a new capsule was made.
// Killed answers false with _LeaveSpace, which would be wrong for a pilot already docked.
bool Player::_PodToCloneStation()
{
    // This reference keeps hold of the lost capsule until it is deleted below.
    RefPtr<Ship> old = GetShip();
    ItemFactory& factory = *mServices.item_factory;
    uint32_t cloneID = 0;
    RefPtr<InventoryItem> clone;
    if (CharacterDB().GetActiveClone(GetCharacterID(), cloneID))
        clone = factory.GetItem(cloneID);
    // Without a clone the ID is 0, so a missing clone and one that lies outside a station end in
    // the same branch.
    const uint32_t stationID = clone ? clone->locationID() : 0;
    if (!IsStationID(stationID)) {
        QLOG_FN(CLIENT__ERROR, "%s: No clone station to wake up in.", GetName());
        return false;
    }
    // Into the station first, in the capsule that was lost.
    MoveToLocation(stationID, GPoint());
    // The move gives no result here, so its success is read from where the player is now.
    if (GetStationID() != stationID) {
        QLOG_FN(CLIENT__ERROR, "%s: Could not be moved to the clone station %u.", GetName(), stationID);
        return false;
    }
    // There the pilot wakes up in a new capsule, and the lost one is gone.
    RefPtr<Ship> capsule;
    {
        DBTransaction transaction;
        capsule = transaction.Begun() ? Ship::SpawnCapsule(*this, kFlagHangar, GPoint()) : RefPtr<Ship>();
        const bool ok = capsule && mChar->Move(capsule->itemID(), kFlagPilot, true) && old->Delete();
        if (!ok || !transaction.Commit()) {
            QLOG_FN(CLIENT__ERROR, "Failed to create capsule for character '%s'", GetName());
            // Docked in the old capsule: nothing is lost.
            return true;
        }
    }
    BoardShip(capsule);
    return true;
}
