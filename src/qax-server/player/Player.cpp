/*
 * Joins a network client and its ship in space into one object: the Client side holds the session,
 * the entity side holds the ship as m_self, its system and its movement in m_destiny.
 * SelectCharacter fills all of this and _OnSessionEnd saves it and takes the ship out of space. A
 * change of place runs in a fixed order: database, session values, EnterSystem, _SetupLocation,
 * then _CheckSessionChange, since each step reads what the one before it wrote. Jumps are only
 * scheduled when asked for; Process carries them out when the move timer expires.
 */
#include "qax-server/player/Player.h"

#include <cstdarg>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/StrUtils.h"
#include "qax-common/packets/Account.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/CharacterService.h"
#include "qax-server/chat/LSCChannel.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/ServiceDB.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/npc/NPC.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/SystemManager.h"

namespace {

const char* const kLabel = "Client";
// A launched drone appears this far from its ship along x, m.
const double kDroneLaunchOffset = 750.0;

// What selection writes into the session.
const char* const kSelectionValues[] = {"charid",        "charname",   "corpid",       "stationid",   "stationid2",
                                        "solarsystemid", "locationid", "solarsystemid2", "constellationid",
                                        "regionid",      "hqID",       "corprole",     "rolesAtAll",  "rolesAtBase",
                                        "rolesAtHQ",     "rolesAtOther", "shipid"};

}  // namespace

// Starts with no item, system or character; SelectCharacter supplies them. Until then the getters
// below answer with zeros or a placeholder name.
Player::Player(PyServiceMgr& services, QAXTCPConnection** connection)
    : Client(services, connection),
      DynamicSystemEntity(nullptr, RefPtr<InventoryItem>()),
      mSkillTrainingEnd(0),
      mSystem(nullptr),
      mMoveState(MoveNone),
      mMoveSystemID(0),
      mModulesMgr(this)
{
}

Player::~Player()
{
    // While it is still a player, so that its character is saved.
    EndSession();
    // No lock keeps a pointer to it.
    m_targets.DoDestruction();
    // Item work must never reach a client that is gone.
    if (mServices.item_factory != nullptr)
        mServices.item_factory->ClearUsingClient(this);
}

void Player::_OnSessionEnd()
{
    // Out of space first: nobody sees the ship of a pilot who is gone.
    if (mSystem != nullptr)
        SavePosition();
    // SavePosition has to run before this, since it reads m_destiny, which _LeaveSpace deletes.
    // SaveShip comes after both, so the ship is saved with its last position.
    _LeaveSpace();
    if (RefPtr<Ship> ship = GetShip())
        ship->SaveShip();
    // The other members of its channels see the character leave.
    if (GetCharacterID() != 0 && mServices.lsc_service != nullptr)
        mServices.lsc_service->CharacterLogout(GetCharacterID(), LSCChannel::_MakeSenderInfo(this));
    if (mChar) {
        mChar->SaveCharacter();
        mChar->SaveSkillQueue();
        // The counterpart of the online mark set at the end of SelectCharacter.
        mServices.serviceDB().SetCharacterOnlineStatus(mChar->itemID(), false);
    }
}

void Player::_OnPlaceChange()
{
    if (mServices.lsc_service != nullptr)
        mServices.lsc_service->CharacterMoved(this);
}

// The log lines call this before a character is selected too, so it gives printable text rather
// than a null pointer.
const char* Player::GetName() const { return mChar ? mChar->itemName().c_str() : "(null)"; }

RefPtr<Character> Player::GetChar() const { return mChar; }

double Player::GetBalance() const { return mChar ? mChar->balance() : 0.0; }

double Player::GetBounty() const { return mChar ? mChar->bounty() : 0.0; }

double Player::GetSecurityRating() const { return mChar ? mChar->securityRating() : 0.0; }

void Player::AddSecurityRating(double delta)
{
    if (mChar)
        mChar->AddSecurityRating(delta);
}

uint32_t Player::GetAllianceID() const { return mChar ? mChar->allianceID() : 0; }

// Caches the end of training so that Process can compare a plain number on each pass. 0 stands for
// nothing to wait for.
void Player::UpdateSkillTraining() { mSkillTrainingEnd = mChar ? mChar->GetEndOfTraining().get_int() : 0; }

uint32_t Player::GetWarFactionID() const { return mChar ? mChar->warFactionID() : 0; }

bool Player::AddBalance(double amount)
{
    // False means no character or a refused change, and then no notice is queued.
    if (!mChar || !mChar->AlterBalance(amount))
        return false;
    // Told once the change stands: at once, or when the open transaction commits (before
    // the call that opened it returns, so the player is still there).
    DBcore::get()->AtCommit([this]() {
        OnAccountChange change;
        change.accountKey = "cash";
        change.ownerid = static_cast<int32_t>(GetCharacterID());
        // Read when the callback runs, not when it is queued. If 50 and then 25 are added to 100
        // in one transaction, both notices report 175.
        change.balance = GetBalance();
        PyTuple* payload = change.Encode();
        SendNotification("OnAccountChange", "cash", &payload, false);
    });
    return true;
}

void Player::MoveItem(uint32_t itemID, uint32_t location, uint32_t flag)
{
    ItemFactory& factory = *mServices.item_factory;
    factory.SetUsingClient(this);
    RefPtr<InventoryItem> item = factory.GetItem(itemID);
    if (!item) {
        sLog.Error(kLabel, "%s: Unable to load item %u", GetName(), itemID);
        return;
    }
    // Taken before the move, which changes the item's flag. Both flags matter: leaving a fitting
    // slot alters the modules as much as entering one.
    const uint32_t oldFlag = item->flag();
    // The move takes the item out of its slot and into the next one (Fitting.h); the slot
    // table follows at once, so that a rig fitted counts in the calibration left.
    item->Move(location, flag, true);
    if (IsFittingSlotFlag(oldFlag) || IsFittingSlotFlag(flag))
        mModulesMgr.UpdateModules();
}

bool Player::JoinCorporationUpdate(uint32_t corporationID, const CorpMemberInfo& corp)
{
    if (!mChar || !mChar->JoinCorporation(corporationID, corp))
        return false;
    // The session follows once the change is committed, so a rollback leaves the client with its
    // old corporation and roles. The values are read from mChar at that moment.
    DBcore::get()->AtCommit([this]() {
        mSessionValues.SetInt("corpid", static_cast<int32_t>(mChar->corporationID()));
        _SetRoleSession(static_cast<int32_t>(mChar->corporationHQ()), static_cast<int64_t>(mChar->corpRole()),
                        static_cast<int64_t>(mChar->rolesAtAll()), static_cast<int64_t>(mChar->rolesAtBase()),
                        static_cast<int64_t>(mChar->rolesAtHQ()), static_cast<int64_t>(mChar->rolesAtOther()));
        _CheckSessionChange();
    });
    return true;
}

// Formats like printf, so the arguments must match fmt. The text is built once and sent to each
// joined channel; with no channel it goes to the error log instead.
void Player::SelfChatMessage(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text;
    FormatStringVA(text, fmt, ap);
    va_end(ap);
    if (mChannels.empty()) {
        sLog.Error("Client", "%s: Tried to send self chat, but we are not joined to any channels: %s", GetName(),
                   text.c_str());
        return;
    }
    sLog.Log("Client", "%s: Self message on all channels: %s", GetName(), text.c_str());
    // A copy: a line may not change the set, but nothing here relies on it.
    const std::set<LSCChannel*> channels = mChannels;
    for (LSCChannel* channel : channels)
        channel->SendMessage(this, text, true);
}

// The character is both sender and receiver. False without a character in play or a mail service.
bool Player::_SendMailToSelf(const std::string& subject, const std::string& body)
{
    if (GetCharacterID() == 0 || mServices.lsc_service == nullptr)
        return false;
    return mServices.lsc_service->SendMail(GetCharacterID(), GetCharacterID(), subject, body);
}

// Null when there is no item, and also when the item is not a Ship, so callers must test the
// result.
RefPtr<Ship> Player::GetShip() const { return RefPtr<Ship>(dynamic_cast<Ship*>(m_self.get())); }

/************************************************************************/
/* Selection and the session                                            */
/************************************************************************/
bool Player::SelectCharacter(uint32_t characterID)
{
    if (mChar) {
        sLog.Error(kLabel, "%s: Character %u selected while %u is in play.", GetName(), characterID, mChar->itemID());
        return false;
    }
    ItemFactory& factory = *mServices.item_factory;
    factory.SetUsingClient(this);
    // Fills the session straight from the database, before the Character object exists, because
    // the ship id needed just below comes from these values.
    _UpdateSession2(characterID);

    RefPtr<Character> character = factory.GetCharacter<Character>(characterID);
    RefPtr<Ship> ship = character ? factory.GetShip<Ship>(GetShipID()) : RefPtr<Ship>();
    bool ok = character && ship;
    if (!ok)
        sLog.Error(kLabel, "Selection of character %u: the character or its ship %u does not load.", characterID,
                   GetShipID());
    if (ok) {
        mChar = character;
        // BoardShip returns nothing and refuses a ship that is not assembled; m_self then stays
        // empty, which the GetShip test on the next line catches.
        BoardShip(ship);
        ok = GetShip() && EnterSystem();
    }
    if (!ok) {
        // Nothing of the selection stays: no character, no ship, no session values.
        _LeaveSpace();
        // Must be emptied, or the check at the top would refuse the next attempt to select.
        mChar = RefPtr<Character>();
        m_self = RefPtr<InventoryItem>();
        for (const char* name : kSelectionValues)
            mSessionValues.Clear(name);
        return false;
    }
    // Needs EnterSystem to have succeeded, since the DestinyManager it may create is given
    // mSystem.
    _SetupLocation();
    mChar->UpdateSkillQueue();
    UpdateSkillTraining();
    mServices.serviceDB().SetCharacterOnlineStatus(characterID, true);
    _CheckSessionChange();
    return true;
}

// Rewrites the session values from a loaded character. MoveToLocation uses it after the
// character's place has changed; _UpdateSession2 does the like from database rows during
// selection.
void Player::_UpdateSession(const RefPtr<Character>& character)
{
    if (!character)
        return;
    mSessionValues.SetInt("charid", static_cast<int32_t>(character->itemID()));
    mSessionValues.SetString("charname", character->itemName());
    mSessionValues.SetInt("corpid", static_cast<int32_t>(character->corporationID()));
    _SetPlaceSession(static_cast<int32_t>(character->stationID()), static_cast<int32_t>(character->solarSystemID()),
                     static_cast<int32_t>(character->constellationID()), static_cast<int32_t>(character->regionID()));
    _SetRoleSession(static_cast<int32_t>(character->corporationHQ()), static_cast<int64_t>(character->corpRole()),
                    static_cast<int64_t>(character->rolesAtAll()), static_cast<int64_t>(character->rolesAtBase()),
                    static_cast<int64_t>(character->rolesAtHQ()), static_cast<int64_t>(character->rolesAtOther()));
    // A character's location is the ship it sits in: BoardShip moves the character into the ship's
    // item id.
    mSessionValues.SetInt("shipid", static_cast<int32_t>(character->locationID()));
}

void Player::_UpdateSession2(uint32_t characterID)
{
    if (characterID == 0) {
        sLog.Error("Client::_UpdateSession2()", "characterID == 0, which is illegal");
        return;
    }
    CharacterDB::CharacterDataMap data;
    // With no such service the map stays empty, and the check below ends the call with the session
    // untouched.
    if (CharacterService* service = dynamic_cast<CharacterService*>(mServices.LookupService("character")))
        service->GetCharacterData(characterID, data);
    if (data.empty()) {
        sLog.Error("Client::_UpdateSession2()", "characterDataMap.size() returned zero.");
        return;
    }
    // A key that is absent reads as 0, so an absent stationID means in space to _SetPlaceSession.
    auto get = [&data](const char* key) -> uint64_t {
        auto it = data.find(key);
        return it != data.end() ? it->second : 0;
    };
    mSessionValues.SetInt("charid", static_cast<int32_t>(characterID));
    mSessionValues.SetInt("corpid", static_cast<int32_t>(get("corporationID")));
    _SetPlaceSession(static_cast<int32_t>(get("stationID")), static_cast<int32_t>(get("solarSystemID")),
                     static_cast<int32_t>(get("constellationID")), static_cast<int32_t>(get("regionID")));
    // All 64 bits of the role masks.
    _SetRoleSession(static_cast<int32_t>(get("corporationHQ")), static_cast<int64_t>(get("corpRole")),
                    static_cast<int64_t>(get("rolesAtAll")), static_cast<int64_t>(get("rolesAtBase")),
                    static_cast<int64_t>(get("rolesAtHQ")), static_cast<int64_t>(get("rolesAtOther")));
    mSessionValues.SetInt("shipid", static_cast<int32_t>(get("locationID")));
}

// Keeps station and space apart: one of stationid and solarsystemid is set and the other cleared,
// while locationid repeats the one that is set. Station 60 in system 30 gives stationid 60,
// locationid 60 and solarsystemid2 30; station 0 gives solarsystemid, locationid and
// solarsystemid2 all 30.
void Player::_SetPlaceSession(int32_t stationID, int32_t systemID, int32_t constellationID, int32_t regionID)
{
    if (stationID != 0) {
        mSessionValues.Clear("solarsystemid");
        mSessionValues.SetInt("stationid", stationID);
        mSessionValues.SetInt("stationid2", stationID);
        mSessionValues.SetInt("locationid", stationID);
    } else {
        mSessionValues.Clear("stationid");
        mSessionValues.Clear("stationid2");
        mSessionValues.SetInt("solarsystemid", systemID);
        mSessionValues.SetInt("locationid", systemID);
    }
    mSessionValues.SetInt("solarsystemid2", systemID);
    mSessionValues.SetInt("constellationid", constellationID);
    mSessionValues.SetInt("regionid", regionID);
}

void Player::_SetRoleSession(int32_t hqID, int64_t corpRole, int64_t rolesAtAll, int64_t rolesAtBase,
                             int64_t rolesAtHQ, int64_t rolesAtOther)
{
    // The headquarters id fits an int; the role masks use SetLong so that their upper 32 bits
    // survive.
    mSessionValues.SetInt("hqID", hqID);
    mSessionValues.SetLong("corprole", corpRole);
    mSessionValues.SetLong("rolesAtAll", rolesAtAll);
    mSessionValues.SetLong("rolesAtBase", rolesAtBase);
    mSessionValues.SetLong("rolesAtHQ", rolesAtHQ);
    mSessionValues.SetLong("rolesAtOther", rolesAtOther);
}

/************************************************************************/
/* Location                                                             */
/************************************************************************/
bool Player::EnterSystem()
{
    // Compares the system held with the one the session names, so the session must be updated
    // first. The same system, as when docking, is kept as it is; another one is left before the
    // new one is entered.
    if (mSystem != nullptr && mSystem->GetID() != GetSystemID())
        _LeaveSpace();
    if (mSystem != nullptr)
        return true;
    // A client whose session ended enters nothing again.
    if (IsSessionEnded())
        return false;
    SystemManager* system = GetBootedSystem(*mServices.entity_list, GetSystemID());
    if (system == nullptr) {
        sLog.Error(kLabel, "Failed to boot system %u for char %s (%u)", GetSystemID(), GetName(), GetCharacterID());
        SendErrorMsg("Unable to boot system %u", GetSystemID());
        return false;
    }
    // Set before AddClient, so the player already knows its system when the system takes it in.
    mSystem = system;
    mSystem->AddClient(this);
    return true;
}

void Player::_LeaveSpace()
{
    // The system lets go of the player while m_destiny still exists; only then is the ball
    // deleted. Calling this twice does no harm, as both pointers end up null.
    if (mSystem != nullptr)
        mSystem->RemoveClient(this);
    mSystem = nullptr;
    delete m_destiny;
    m_destiny = nullptr;
}

// Matches the player's ball to its location: none in a station, a new one in space. The player
// leaves its bubble before the old DestinyManager is deleted. In a station mSystem stays set, as a
// docked player still belongs to the system.
void Player::_SetupLocation()
{
    const uint32_t location = GetLocationID();
    if (IsStationID(location)) {
        if (mSystem != nullptr)
            mSystem->GetBubbleManager().Remove(this, false);
        delete m_destiny;
        m_destiny = nullptr;
        OnCharNowInStation();
    } else if (IsSolarSystemID(location)) {
        if (mSystem != nullptr)
            mSystem->GetBubbleManager().Remove(this, false);
        delete m_destiny;
        m_destiny = new DestinyManager(this, mSystem);
        RefPtr<InventoryItem> ship = Item();
        // Capabilities and position come from the ship item, which is why MoveToLocation relocates
        // the ship before it calls this.
        if (ship)
            m_destiny->SetShipCapabilities(*ship);
        // Placed first, so that the halt finds the ball in its bubble.
        m_destiny->SetPosition(ship ? ship->position() : GPoint(), false);
        m_destiny->Halt(false);
    }
}

// Moves ship and character to a station or a solar system; point is used just for space. All
// checks that can refuse the move come before the transaction, and the session and the ball follow
// after the commit.
void Player::MoveToLocation(uint32_t locationID, const GPoint& point)
{
    if (locationID == GetLocationID()) {
        MoveToPosition(point);
        return;
    }
    RefPtr<InventoryItem> ship = Item();
    if (!mChar || !ship) {
        sLog.Error(kLabel, "%s: No character or ship to move to %u.", GetName(), locationID);
        return;
    }
    uint32_t stationID = 0, systemID = 0, constellationID = 0, regionID = 0;
    ServiceDB& db = mServices.serviceDB();
    // Stays false for an id that is neither a station nor a solar system, as well as for one the
    // database does not know.
    bool known = false;
    if (IsStationID(locationID)) {
        stationID = locationID;
        known = db.GetStationInfo(locationID, &systemID, &constellationID, &regionID, nullptr, nullptr, nullptr);
    } else if (IsSolarSystemID(locationID)) {
        systemID = locationID;
        known = db.GetSystemInfo(locationID, &constellationID, &regionID, nullptr, nullptr);
    }
    if (!known) {
        SendErrorMsg("Move requested to unsupported location %u", locationID);
        return;
    }
    // The system to enter must be there before anything moves.
    if (GetBootedSystem(*mServices.entity_list, systemID) == nullptr) {
        sLog.Error(kLabel, "Failed to boot system %u for char %s (%u)", systemID, GetName(), GetCharacterID());
        SendErrorMsg("Unable to boot system %u", systemID);
        return;
    }

    // Ship and character go together or not at all.
    {
        DBTransaction transaction;
        bool ok = transaction.Begun();
        if (ok && stationID != 0) {
            // Docked ships lie in the station's hangar; ships in space lie in the system itself
            // under a flag of their own.
            ok = ship->Move(stationID, kFlagHangar, true);
        } else if (ok) {
            ok = ship->Move(systemID, kFlagShipInSpace, true);
            ship->Relocate(point);
        }
        if (ok)
            mChar->SetLocation(stationID, systemID, constellationID, regionID);
        if (!ok || !transaction.Commit()) {
            sLog.Error(kLabel, "%s: Failed to move ship %u to %u.", GetName(), ship->itemID(), locationID);
            SendErrorMsg("Move to %u failed.", locationID);
            return;
        }
    }
    // Asked before _UpdateSession, while the session still names the place being left.
    if (IsStationID(GetLocationID()))
        OnCharNoLongerInStation();
    _UpdateSession(mChar);
    // Does nothing when the system stays the same, for example on undocking; _SetupLocation then
    // just replaces the ball.
    EnterSystem();
    _SetupLocation();
    _CheckSessionChange();
}

void Player::MoveToPosition(const GPoint& point)
{
    if (m_destiny == nullptr)
        return;
    // Halted first, so that the old movement does not carry on from the new position. Without a
    // ball, as in a station, the call has no effect.
    m_destiny->Halt(true);
    m_destiny->SetPosition(point, true);
    if (RefPtr<InventoryItem> ship = Item())
        ship->Relocate(point);
}

// Makes the ship the player's entity. The character's item is moved into it, the session and
// movement limits follow, and the modules come last because they belong to the new ship. A null or
// unassembled ship changes nothing.
void Player::BoardShip(const RefPtr<Ship>& ship)
{
    if (!ship)
        return;
    if (!ship->singleton()) {
        sLog.Error(kLabel, "%s: tried to board ship %u, which is not assembled.", GetName(), ship->itemID());
        SendErrorMsg("You cannot board a ship which is not assembled!");
        return;
    }
    // The entity's id is about to change.
    if (mSystem != nullptr)
        mSystem->RemoveClient(this);
    _SetSelf(RefPtr<InventoryItem>(ship.get()));
    if (mChar)
        mChar->Move(ship->itemID(), kFlagPilot, true);
    SetSessionInt("shipid", static_cast<int32_t>(ship->itemID()));
    if (mSystem != nullptr)
        mSystem->AddClient(this);
    if (m_destiny != nullptr)
        m_destiny->SetShipCapabilities(*ship);
    mModulesMgr.UpdateModules();
}

void Player::SavePosition()
{
    RefPtr<InventoryItem> ship = Item();
    if (!ship || m_destiny == nullptr) {
        sLog.Debug(kLabel, "%s: Unable to save position. We are probably not in space.", GetName());
        return;
    }
    // Updates the ship item from the ball, which holds the current position while in space.
    ship->Relocate(m_destiny->GetPosition());
}

// One body for both notices: Notice needs the fields charID, corpID and allianceID and an Encode
// method.
template <class Notice>
void Player::_AnnounceStation(const char* notifyType)
{
    Notice n;
    n.charID = static_cast<int32_t>(GetCharacterID());
    n.corpID = static_cast<int32_t>(GetCorporationID());
    n.allianceID = static_cast<int32_t>(GetAllianceID());
    PyTuple* payload = n.Encode();
    mServices.entity_list->Broadcast(notifyType, "stationid", &payload);
}

void Player::OnCharNowInStation() { _AnnounceStation<NotifyOnCharNowInStation>("OnCharNowInStation"); }

void Player::OnCharNoLongerInStation() { _AnnounceStation<NotifyOnCharNoLongerInStation>("OnCharNoLongerInStation"); }

/************************************************************************/
/* Warps and jumps                                                      */
/************************************************************************/
void Player::WarpTo(const GPoint& point, double distance)
{
    // A scheduled jump has priority; a warp begun meanwhile would move a ship that is about to
    // leave the system.
    if (IsMovePending()) {
        sLog.Log(kLabel, "%s: WarpTo called when a move is already pending. Ignoring.", GetName());
        return;
    }
    if (m_destiny != nullptr)
        m_destiny->WarpTo(point, distance, true);
}

// Looks up where toGate stands, stores it as the destination and starts the delay; fromGate serves
// just for the departure effect. The session and the ship's place stay as they are until Process
// runs the jump.
void Player::StargateJump(uint32_t fromGate, uint32_t toGate)
{
    if (IsMovePending()) {
        sLog.Log(kLabel, "%s: StargateJump called when a move is already pending. Ignoring.", GetName());
        return;
    }
    uint32_t systemID = 0, constellationID = 0, regionID = 0;
    GPoint position;
    // A failed lookup returns before any move field is written, so no half-prepared jump is left
    // behind.
    if (!mServices.serviceDB().GetStaticItemInfo(toGate, &systemID, &constellationID, &regionID, &position)) {
        sLog.Error(kLabel, "%s: Failed to query information for stargate %u", GetName(), toGate);
        return;
    }
    mMoveSystemID = systemID;
    mMovePoint = position;
    mMovePoint.MakeRandomPointOnSphere(kJumpArrivalRadius);
    if (m_destiny != nullptr)
        m_destiny->SendJumpOut(fromGate);
    _StartMove(MoveJump, kJumpDelayMs);
}

void Player::_StartMove(MoveState kind, int32_t delayMs)
{
    mMoveState = kind;
    mMoveTimer.Start(delayMs);
}

// A player who has lost the ball during the delay no longer jumps. The system and point are those
// that StargateJump stored.
void Player::_ExecuteJump()
{
    if (m_destiny != nullptr)
        MoveToLocation(mMoveSystemID, mMovePoint);
}

/************************************************************************/
/* Drones                                                               */
/************************************************************************/
bool Player::LaunchDrone(const RefPtr<InventoryItem>& drone)
{
    // All three are used below: the location as the drone's new place, the system to add it to,
    // and the ball as proof of being in space.
    if (!IsSolarSystemID(GetLocationID()) || mSystem == nullptr || m_destiny == nullptr) {
        sLog.Log(kLabel, "%s: Trying to launch drone when not in space!", GetName());
        return false;
    }
    sLog.Log(kLabel, "%s: Launching drone %u", GetName(), drone->itemID());
    // The drone lies in space from now on: its bay slot is free, and it cannot be launched
    // or dropped again until it is scooped.
    GPoint position = GetPosition();
    // A ship at x = 1000 puts its drone at x = 1750, with y and z unchanged.
    position.x += kDroneLaunchOffset;
    DBTransaction transaction;
    if (!transaction.Begun() || !drone->Move(GetLocationID(), 0, true))
        return false;
    drone->Relocate(position);
    // It flies once the move stands (a caller's transaction may still fail).
    SystemManager* system = mSystem;
    PyServiceMgr& services = mServices;
    const uint32_t corporationID = GetCorporationID(), allianceID = GetAllianceID();
    DBcore::get()->AtCommit([system, &services, drone, corporationID, allianceID, position]() {
        system->AddNPC(new NPC(system, services, drone, corporationID, allianceID, position, nullptr));
    });
    return transaction.Commit();
}

/************************************************************************/
/* The entity face                                                      */
/************************************************************************/
void Player::Process()
{
    // One shot: the timer is disabled and mMoveState cleared before the jump runs, so the jump
    // finds no old move pending and cannot be repeated on the next pass.
    if (mMoveTimer.Check(false)) {
        mMoveTimer.Disable();
        const MoveState kind = mMoveState;
        mMoveState = MoveNone;
        if (kind == MoveNone)
            sLog.Error(kLabel, "%s: Move timer expired when no move is pending.", GetName());
        else
            _ExecuteJump();
    }
    if (mChar && mChar->CheckSaveTimer())
        mChar->SaveCharacter();
    if (RefPtr<Ship> ship = GetShip())
        if (ship->CheckSaveTimer())
            ship->SaveShip();
    // The test for above 0 skips players with nothing in training and also keeps the cast to
    // unsigned correct.
    if (mChar && mSkillTrainingEnd > 0 && static_cast<uint64_t>(mSkillTrainingEnd) <= GetFileTimeNow())
        mChar->UpdateSkillQueue();
    mModulesMgr.Process();
    DynamicSystemEntity::Process();
}

// Adds the pilot's details to the description that the item entity builds. Modules are listed as
// pairs of item id and type id, and the list is left out when the ship has none in the searched
// range.
PyDict* Player::MakeSlimItem() const
{
    PyDict* slim = ItemSystemEntity::MakeSlimItem();
    slim->SetItemString("charID", new PyInt(static_cast<int32_t>(GetCharacterID())));
    // Named through Client because Player has two bases; this takes the value from the client
    // side.
    slim->SetItemString("corpID", new PyInt(static_cast<int32_t>(Client::GetCorporationID())));
    slim->SetItemString("allianceID", new PyNone());
    slim->SetItemString("warFactionID", new PyNone());
    if (RefPtr<Ship> ship = GetShip()) {
        std::vector<RefPtr<InventoryItem>> modules;
        ship->FindByFlagRange(27, 34, modules);
        if (!modules.empty()) {
            PyList* list = new PyList();
            for (const RefPtr<InventoryItem>& module : modules) {
                PyTuple* entry = new PyTuple(2);
                entry->SetItem(0, new PyLong(static_cast<int64_t>(module->itemID())));
                entry->SetItem(1, new PyLong(static_cast<int64_t>(module->typeID())));
                list->AddItem(entry);
            }
            slim->SetItemString("mModulesMgr", list);
        }
    }
    slim->SetItemString("color", new PyFloat(0.0));
    // Sent as a whole number, so a bounty of 1500.75 shows as 1500.
    slim->SetItemString("bounty", new PyInt(static_cast<int32_t>(GetBounty())));
    slim->SetItemString("securityStatus", new PyFloat(GetSecurityRating()));
    return slim;
}
