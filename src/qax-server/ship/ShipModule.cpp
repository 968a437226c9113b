/*
 * Runs one module or rig fitted to a ship: its state, its charge and what it adds to the ship's
 * attributes. Activate and Deactivate store the effect name, let ValidateEffect pick the check
 * that belongs to it and call DoEffect if that check passes; rigs go through Upgrade and Downgrade
 * instead. All of these share mFittingApplied, which records whether this item's needs and bonuses
 * are in the ship's values at present, so that they are added once and taken back once. Changes to
 * the item and the ship are then stored together by _SaveFitting.
 */
#include "qax-server/ship/ShipModule.h"

#include <cmath>
#include <limits>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/packets/Godma.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/AttributeIDs.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/system/DestinyManager.h"

namespace {

const char kModuleLabel[] = "ModuleMgr";
const double kEpsilon = 0.0001;

}  // namespace

const char* const ShipModule::kOnlineEffect = "online";

ShipModule::ShipModule(Client* pilot, const RefPtr<Ship>& ship, const RefPtr<InventoryItem>& module,
                       const RefPtr<InventoryItem>& charge)
    : mState(MOD_OFFLINE),
      mPilot(pilot),
      mShip(ship),
      mItem(module),
      mCharge(charge),
      mCycleTimer(0),
      mRepeat(0),
      mTarget(0),
      mEffectName("none"),
      mCycleDuration(0),
      mFittingApplied(false)
{
    // The state set above is only a starting value: an item stored online is moved to MOD_ONLINE
    // here.
    _TakeStoredState();
}

ShipModule::ShipModule(Client* pilot, const RefPtr<Ship>& ship, const RefPtr<InventoryItem>& rig)
    : mState(MOD_OFFLINE),
      mPilot(pilot),
      mShip(ship),
      mItem(rig),
      mCycleTimer(0),
      mRepeat(1000),
      mTarget(0),
      mEffectName("none"),
      mCycleDuration(0),
      mFittingApplied(false)
{
    sLog.Debug(kModuleLabel, "Called Upgrade Ship stub");
    _TakeStoredState();
}

ShipModule::~ShipModule() {}

void ShipModule::_TakeStoredState()
{
    // An item stored online went online on this ship before: its needs are in the ship's
    // stored loads already.
    if (mItem && _Attr(*mItem, 2) != 0.0) {
        mState = MOD_ONLINE;
        // Without this, going offline would leave the item's needs in the ship's loads, since
        // DoEffect takes back only what is marked as applied.
        mFittingApplied = true;
    }
}

// A missing attribute reads as 0, so a module without a given need costs nothing and one without a
// given bonus changes nothing.
double ShipModule::_Attr(const InventoryItem& item, uint32_t attributeID)
{
    return item.AttributeOrZero(attributeID).get_float();
}

// Names the pilot to the item factory before a change is made. Without a pilot, the client already
// set there stays in place.
void ShipModule::_UsePilot() const
{
    if (mPilot != nullptr)
        mItem->factory().SetUsingClient(mPilot);
}

bool ShipModule::_Notify() const { return mItem->factory().GetUsingClient() != nullptr; }

void ShipModule::_Set(InventoryItem& item, uint32_t attributeID, double value)
{
    // Has to come before _Notify, which asks the factory for the client that this call sets.
    _UsePilot();
    item.SetAttribute(attributeID, value, _Notify());
}

// Does the same as _Set but hands over an integer. The velocity is written this way, which is why
// its bonuses have to deal with lost fractions.
void ShipModule::_SetInteger(InventoryItem& item, uint32_t attributeID, int64_t value)
{
    _UsePilot();
    item.SetAttribute(attributeID, value, _Notify());
}

// A station id of 0 means in space. A module without a pilot counts as not in space, so capacitor
// rules don't touch it.
bool ShipModule::_InSpace() const { return mPilot != nullptr && mPilot->GetStationID() == 0; }

/************************************************************************/
/* Requests                                                             */
/************************************************************************/
void ShipModule::Process()
{
    switch (mState) {
    case MOD_ACTIVE:
        mCycleTimer.Check(true);
        break;
    case MOD_OVERLOADED:
        sLog.Error("ModuleManager ShipModule::Process()", "Module Overload state NOT supported at this time.");
        break;
    default:
        break;
    }
}

void ShipModule::Deactivate(const std::string& effectName)
{
    // Stored first, because both calls below read the name from the member.
    mEffectName = effectName;
    if (ValidateEffect(false))
        DoEffect(false);
}

// Returns 1 when the effect was started and 0 when it was refused. The target, name and repeat
// count are kept even after a refusal.
int ShipModule::Activate(const std::string& effectName, uint32_t target, int32_t repeat)
{
    mTarget = target;
    mEffectName = effectName;
    mRepeat = repeat;
    if (!ValidateEffect(true))
        return 0;
    DoEffect(true);
    return 1;
}

int ShipModule::Upgrade()
{
    RefPtr<Ship> ship = _Ship();
    if (ship && _Attr(*mItem, 1153) + _Attr(*ship, 1152) > _Attr(*ship, 1132))
        sLog.Error("ModuleManager ShipModule::Upgrade()", "Invalid ship upgrade. Check Ship::ValidateAddItem function");
    _UsePilot();
    mItem->SetOnline(true);
    mState = MOD_ONLINE;
    // A rig integrated twice gives its calibration and bonuses once.
    if (!mFittingApplied) {
        ApplyCalibration(true);
        ApplyPassiveEffects(true);
        mFittingApplied = true;
    }
    // Saved even if nothing was newly applied, since the item was set online above.
    if (ship)
        _SaveFitting(*ship);
    return 1;
}

void ShipModule::Downgrade()
{
    // Only what the rig gave is taken back.
    if (!mFittingApplied)
        return;
    ApplyCalibration(false);
    ApplyPassiveEffects(false);
    mFittingApplied = false;
    if (RefPtr<Ship> ship = _Ship())
        _SaveFitting(*ship);
}

/************************************************************************/
/* Checks                                                               */
/************************************************************************/
bool ShipModule::ValidateOnline()
{
    RefPtr<Ship> ship = _Ship();
    // Already online: nothing to do, and nothing changes.
    if (!ship || mState == MOD_ONLINE || mState == MOD_ACTIVE || mState == MOD_OVERLOADED)
        return false;
    // A module already online has its needs in the loads.
    if (!mFittingApplied) {
        if (_Attr(*mItem, 50) + _Attr(*ship, 49) > _Attr(*ship, 48)) {
            mPilot->SendNotifyMsg("You do not have enough available cpu for this");
            return false;
        }
        if (_Attr(*mItem, 30) + _Attr(*ship, 15) > _Attr(*ship, 11)) {
            mPilot->SendNotifyMsg("You do not have enough available power for this");
            return false;
        }
    }
    // Docked, the capacitor plays no part, so the checks end here.
    if (!_InSpace())
        return true;
    // The recharge comes ever nearer to full: full is within the module's epsilon of it.
    if (std::fabs(_Attr(*ship, kAttrCapacitorCharge) - _Attr(*ship, kAttrCapacitorCapacity)) >= kEpsilon) {
        mPilot->SendNotifyMsg("You do not have enough available capacitor charge for this");
        return false;
    }
    return true;
}

bool ShipModule::ValidateOffline() { return mState != MOD_OFFLINE; }

// Offline or docked modules are refused without a message. The capacitor is only compared here,
// not drawn on, and a charge equal to the need is enough.
bool ShipModule::ValidateActivate()
{
    if (mState == MOD_OFFLINE || !_InSpace())
        return false;
    RefPtr<Ship> ship = _Ship();
    if (!ship)
        return false;
    if (_Attr(*ship, kAttrCapacitorCharge) < _Attr(*mItem, kAttrCapacitorNeed)) {
        mPilot->SendNotifyMsg("You do not have enough capacitor to activate this module");
        return false;
    }
    return true;
}

// Returning false makes Deactivate stop before DoEffect; all that changes then is the state.
bool ShipModule::ValidateDeactivate()
{
    if (mCycleTimer.Check(true))
        return true;
    // An offline module has nothing to wind down and stays offline.
    if (mState != MOD_OFFLINE)
        mState = MOD_DEACTIVATING;
    return false;
}

// The online effect has its own pair of checks, and every other effect name shares the activation
// pair.
bool ShipModule::ValidateEffect(bool start)
{
    const bool online = mEffectName == kOnlineEffect;
    if (start)
        return online ? ValidateOnline() : ValidateActivate();
    return online ? ValidateOffline() : ValidateDeactivate();
}

/************************************************************************/
/* Effects                                                              */
/************************************************************************/
void ShipModule::DoEffect(bool start)
{
    if (mEffectName != kOnlineEffect) {
        sLog.Debug("ModuleManager ShipModule::DoEffect()", start ? "Called Activate Effect stub"
                                                                 : "Called Deactivate Effect stub");
        return;
    }
    RefPtr<Ship> ship = _Ship();
    _UsePilot();
    // Read once for both directions, so that the same kind of effect is chosen when going online
    // and when going offline.
    const bool activeModule = _Attr(*mItem, 6) != 0.0;
    if (start) {
        mState = MOD_ONLINE;
        mItem->SetOnline(true);
        // With attribute 49 at 90 and a need of 10, going online makes it 100, and going offline
        // brings it back to 90. A module whose needs are already counted skips this.
        if (ship && !mFittingApplied) {
            _Set(*ship, 49, _Attr(*ship, 49) + _Attr(*mItem, 50));
            _Set(*ship, 15, _Attr(*ship, 15) + _Attr(*mItem, 30));
        }
        // ValidateOnline asked for a full capacitor in space; this empties it. It stands outside
        // the mFittingApplied test, so it happens each time a module goes online in space.
        if (ship && _InSpace())
            _Set(*ship, kAttrCapacitorCharge, 0.0);
        if (ship && !mFittingApplied) {
            if (activeModule)
                ApplyActiveEffects(true);
            else
                ApplyPassiveEffects(true);
            // Set last, because the loads and the effects above both test it; set any earlier, the
            // effects would be skipped.
            mFittingApplied = true;
        }
        if (ship)
            _SaveFitting(*ship);
        return;
    }
    mState = MOD_OFFLINE;
    mItem->SetOnline(false);
    // Only what the module gave is taken back.
    if (ship && mFittingApplied) {
        // The needs are read again from the item, so the loads balance only if they are the same
        // as when the module went online.
        _Set(*ship, 49, _Attr(*ship, 49) - _Attr(*mItem, 50));
        _Set(*ship, 15, _Attr(*ship, 15) - _Attr(*mItem, 30));
        if (activeModule)
            ApplyActiveEffects(false);
        else
            ApplyPassiveEffects(false);
        mFittingApplied = false;
    }
    if (ship)
        _SaveFitting(*ship);
}

void ShipModule::_SaveFitting(InventoryItem& ship)
{
    DBTransaction transaction;
    // The calls run in order and stop at the first failure, so Commit is reached only after both
    // saves. Stored apart, an item could be marked online while the ship's loads lack its needs,
    // and _TakeStoredState would then trust a wrong mark. On failure the values in memory stay as
    // they are.
    if (!transaction.Begun() || !mItem->SaveAttributes() || !ship.SaveAttributes() || !transaction.Commit())
        sLog.Error(kModuleLabel, "%s: Could not store the fitting of %s (%u); it is kept and stored later.",
                   mPilot != nullptr ? mPilot->GetName() : "(no pilot)", mItem->itemName().c_str(),
                   mItem->itemID());
}

// With a velocity of 200, a bonus of 10 percent, an addition of 20 and a multiplier of 1.5, going
// on gives 220, 240 and 360. Going off gives 240, 220 and 200 again.
void ShipModule::ApplyPassiveEffects(bool start)
{
    // Taken off in the reverse order, so that the velocity comes back as it was.
    if (start) {
        ApplyVelocityPercentBonus(true);
        ApplyVelocityAddition(true);
        ApplyVelocityMultiplier(true);
    } else {
        ApplyVelocityMultiplier(false);
        ApplyVelocityAddition(false);
        ApplyVelocityPercentBonus(false);
    }
}

// Adds the item's attribute 1153 to the ship's 1152 or takes it away again. The method keeps no
// record itself; its callers guard it with mFittingApplied.
void ShipModule::ApplyCalibration(bool start)
{
    const double cost = _Attr(*mItem, 1153);
    if (NearlyEqual(cost, 0, kEpsilon))
        return;
    RefPtr<Ship> ship = _Ship();
    if (!ship)
        return;
    const double load = _Attr(*ship, 1152);
    _Set(*ship, 1152, start ? load + cost : load - cost);
}

void ShipModule::ConsumeCapacitor(bool start, bool notify)
{
    const double need = _Attr(*mItem, kAttrCapacitorNeed);
    if (NearlyEqual(need, 0, kEpsilon))
        return;
    RefPtr<Ship> ship = _Ship();
    if (!ship)
        return;
    const double oldCharge = _Attr(*ship, kAttrCapacitorCharge);
    // Nothing stops the result at 0, so the charge has to cover the need beforehand, as
    // ValidateActivate tests.
    const double newCharge = oldCharge - need;
    _Set(*ship, kAttrCapacitorCharge, newCharge);
    if (!notify)
        return;
    Notify_OnModuleAttributeChange change;
    change.ownerID = static_cast<int32_t>(mPilot->GetCharacterID());
    change.itemKey = static_cast<int32_t>(mItem->itemID());
    change.attributeID = kAttrCapacitorCharge;
    change.time = static_cast<int64_t>(GetFileTimeNow());
    // The client is told whole numbers while the ship keeps the fraction: a charge of 55.7 is sent
    // as 55.
    change.newValue = new PyLong(ToInteger(newCharge));
    change.oldValue = new PyLong(ToInteger(oldCharge));
    PyTuple* payload = change.Encode();
    mPilot->SendNotification("OnItemAttributeChange", "clientID", &payload);
}

void ShipModule::ApplyVelocityPercentBonus(bool start)
{
    const double b = _Attr(*mItem, 1076);
    RefPtr<Ship> ship = _Ship();
    if (!ship)
        return;
    const double v = _Attr(*ship, 37);
    if (start) {
        if (b == 0.0)
            return;
        _SetInteger(*ship, 37, ToInteger(v + v * b / 100.0));
    } else {
        // The 0.8 makes up for the fraction cut off when the bonus was applied. A velocity of 333
        // with 10 percent becomes 366.3, stored as 366; back again, 366 / 1.1 + 0.8 is about
        // 333.5, stored as 333. Without it the result would be 332. A bonus of 0 leaves a whole
        // velocity unchanged.
        _SetInteger(*ship, 37, ToInteger(v / (b / 100.0 + 1.0) + 0.8));
    }
}

void ShipModule::ApplyVelocityAddition(bool start)
{
    const double b = _Attr(*mItem, 80);
    if (b == 0.0)
        return;
    RefPtr<Ship> ship = _Ship();
    if (!ship)
        return;
    const double v = _Attr(*ship, 37);
    _SetInteger(*ship, 37, ToInteger(start ? v + b : v - b));
}

void ShipModule::ApplyVelocityMultiplier(bool start)
{
    // A module without a multiplier (0) leaves the velocity alone both ways, as one of 1.
    const double m = _Attr(*mItem, 306);
    if (NearlyEqual(m, 1, kEpsilon) || NearlyEqual(m, 0, kEpsilon))
        return;
    RefPtr<Ship> ship = _Ship();
    if (!ship)
        return;
    const double v = _Attr(*ship, 37);
    // Taking off uses the same 0.8: 333 times 1.5 is 499.5, stored as 499, and 499 / 1.5 + 0.8 is
    // about 333.5, which gives 333 again.
    _SetInteger(*ship, 37, ToInteger(start ? v * m : v / m + 0.8));
}

/************************************************************************/
/* Helpers                                                              */
/************************************************************************/
bool ShipModule::NearlyEqual(double a, int64_t b, double epsilon) const
{
    return std::fabs(a - static_cast<double>(b)) < epsilon;
}

// Cuts the fraction off towards zero, so 2.7 gives 2 and -2.7 gives -2. Values that are not a
// number give 0, and those beyond 9.2e18 either way are held at that limit, which lies just inside
// the 64-bit range; casting a double outside that range is undefined.
int64_t ShipModule::ToInteger(double value) const
{
    if (!(value == value))
        return 0;
    const double limit = 9.2e18;
    if (value >= limit)
        return static_cast<int64_t>(limit);
    if (value <= -limit)
        return -static_cast<int64_t>(limit);
    return static_cast<int64_t>(value);
}

// A value that is not a number gives false, because it never equals itself.
bool ShipModule::IsWholeNumber(double value) const { return value == std::trunc(value); }

bool ShipModule::IsArmorModule() const
{
    switch (mItem->groupID()) {
    case 62: case 98: case 325: case 326: case 328: case 329: case 773:
        return true;
    default:
        return false;
    }
}

bool ShipModule::IsShieldModule() const
{
    switch (mItem->groupID()) {
    case 38: case 39: case 40: case 41: case 57: case 77: case 295: case 321: case 338: case 444: case 770: case 774:
        return true;
    default:
        return false;
    }
}

bool ShipModule::IsHullModule() const { return mItem->groupID() == 63 || mItem->groupID() == 78; }

void ShipModule::SendGodmaShipEffect(bool start)
{
    const int64_t now = static_cast<int64_t>(GetFileTimeNow());
    // The online effect is 16; no other effect has an id here.
    const int32_t effectID = mEffectName == kOnlineEffect ? 16 : 0;
    Notify_OnGodmaShipEffect effect;
    effect.itemID = static_cast<int32_t>(mItem->itemID());
    effect.effectID = effectID;
    effect.when = now;
    effect.start = start ? 1 : 0;
    effect.active = start ? 1 : 0;
    effect.env_itemID = static_cast<int32_t>(mItem->itemID());
    effect.env_charID = static_cast<int32_t>(mItem->ownerID());
    // This holds for a fitted item, whose location is the ship it is fitted to.
    effect.env_shipID = static_cast<int32_t>(mItem->locationID());
    effect.env_target = static_cast<int32_t>(mTarget);
    if (start) {
        PyTuple* other = new PyTuple(3);
        other->SetItem(0, new PyInt(static_cast<int32_t>(mItem->locationID())));
        other->SetItem(1, new PyInt(29));
        other->SetItem(2, new PyInt(215));
        effect.env_other = other;
    } else {
        effect.env_other = new PyNone();
    }
    effect.env_area = new PyList();
    effect.env_effectID = effectID;
    effect.startTime = now;
    // The full cycle goes out here, while SendSpecialFX sends the value of GetCycleDuration.
    effect.duration = mCycleDuration;
    effect.repeat = mRepeat;
    effect.randomSeed = new PyNone();
    effect.error = new PyNone();
    PyTuple* event = effect.Encode();
    mPilot->QueueDestinyEvent(&event);
    PyDecRef(event);
}

void ShipModule::SendSpecialFX()
{
    // A pilot without a destiny manager gets no effect, and nothing is sent.
    DestinyManager* destiny = mPilot->Destiny();
    if (destiny == nullptr)
        return;
    DoDestiny_OnSpecialFX13 effect;
    effect.entityID = static_cast<int32_t>(mPilot->GetShipID());
    effect.moduleID = static_cast<int32_t>(mItem->itemID());
    effect.moduleTypeID = static_cast<int32_t>(mItem->typeID());
    effect.targetID = static_cast<int32_t>(mTarget);
    effect.otherTypeID = 0;
    effect.effect_type = "";
    effect.isOffensive = 0;
    effect.start = 1;
    effect.active = 1;
    effect.duration_ms = static_cast<double>(GetCycleDuration());
    effect.repeat = mRepeat;
    effect.startTime = static_cast<int64_t>(GetFileTimeNow());
    PyTuple* update = effect.Encode();
    destiny->SendSingleDestinyUpdate(&update);
}

uint32_t ShipModule::GetCycleDuration() const
{
    // For group 40 only a fifth is reported: a cycle of 5000 gives 1000. The division is in whole
    // numbers and drops any remainder.
    return mItem->groupID() == 40 ? mCycleDuration / 5 : mCycleDuration;
}

// Only a module in MOD_ONLINE takes the new charge. An active or overloaded one tells the pilot
// why not; in any other state the call is ignored without a message.
void ShipModule::ChangeCharge(const RefPtr<InventoryItem>& charge)
{
    switch (mState) {
    case MOD_ACTIVE:
    case MOD_OVERLOADED:
        mPilot->SendNotifyMsg("You must deactivate the weapon before changing the charge");
        break;
    case MOD_ONLINE:
        mCharge = charge;
        break;
    default:
        break;
    }
}
