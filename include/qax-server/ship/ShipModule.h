#ifndef QAX_QAXSERVER_SHIP_SHIPMODULE_H
#define QAX_QAXSERVER_SHIP_SHIPMODULE_H

#include <cstdint>
#include <string>

#include "common/time/Timer.h"
#include "common/utils/RefPtr.h"

class Client;
class InventoryItem;
class Ship;

enum ModuleState : int32_t {
    MOD_OFFLINE = 0,
    MOD_ONLINE = 1,
    MOD_ACTIVE = 2,
    MOD_OVERLOADED = 3,
    MOD_DEACTIVATING = 4
};

// One fitted module (with its loaded charge) or one fitted rig of the ship a client flies.
// Going online a module takes its cpu and power from the ship and applies its passive
// velocity bonuses; going offline it gives them back. A rig adds its calibration cost.
// What a module or rig gave is taken back only once, and only when it was given. Effects
// other than "online" pass the capacitor check and do nothing more. Every attribute write
// is notified to the pilot; refusals reach the pilot as notify messages. The module
// manager owns and drives it; the one way out of a slot (Fitting.h) makes one for a module
// of a ship nobody flies, to take it offline. Online and activation need a pilot. Main
// thread only.
class ShipModule
{
public:
    // A module fitted to ship: offline (online when its item is stored online), repeat 0.
    // The pilot is told of every change; without one nobody is.
    ShipModule(Client* pilot, const RefPtr<Ship>& ship, const RefPtr<InventoryItem>& module,
               const RefPtr<InventoryItem>& charge);
    // A rig: offline until upgraded (online when stored online), repeat 1000.
    ShipModule(Client* pilot, const RefPtr<Ship>& ship, const RefPtr<InventoryItem>& rig);
    virtual ~ShipModule();
    ShipModule(const ShipModule&) = delete;
    ShipModule& operator=(const ShipModule&) = delete;

    // The per-pass step: an active module's cycle timer, the overload error line.
    virtual void Process();
    virtual void Deactivate(const std::string& effectName);
    // 1 when the effect was accepted, 0 when it was refused (the pilot told why) or when
    // "online" finds the module online already (nothing changes).
    virtual int Activate(const std::string& effectName, uint32_t target, int32_t repeat);
    // Rig integration: online, calibration and passive bonuses; answers 1.
    virtual int Upgrade();
    // Rig removal: calibration and passive bonuses taken back; the state stays.
    virtual void Downgrade();

    virtual bool ValidateOnline();
    virtual bool ValidateOffline();
    virtual bool ValidateActivate();
    virtual bool ValidateDeactivate();
    virtual bool ValidateEffect(bool start);
    virtual void DoEffect(bool start);

    virtual void ApplyPassiveEffects(bool start);
    virtual void ApplyActiveEffects(bool start) {}
    virtual void ApplyCalibration(bool start);
    virtual void ConsumeCapacitor(bool start, bool notify);
    virtual void ApplyVelocityPercentBonus(bool start);
    virtual void ApplyVelocityAddition(bool start);
    virtual void ApplyVelocityMultiplier(bool start);

    virtual void SetState(ModuleState state) { mState = state; }
    virtual bool NearlyEqual(double a, int64_t b, double epsilon) const;
    // Truncation toward zero, held inside the 64-bit range (not a number gives 0).
    virtual int64_t ToInteger(double value) const;
    virtual bool IsWholeNumber(double value) const;
    virtual ModuleState GetState() const { return mState; }
    virtual void EmptyHook() {}
    virtual bool IsArmorModule() const;
    virtual bool IsShieldModule() const;
    virtual bool IsHullModule() const;
    // OnGodmaShipEffect to the pilot, as a destiny event.
    virtual void SendGodmaShipEffect(bool start);
    // OnSpecialFX of the module to the pilot's bubble.
    virtual void SendSpecialFX();
    // The cycle in ms (a fifth of it for group 40).
    virtual uint32_t GetCycleDuration() const;

    // Only while online; while active or overloaded the pilot is told to deactivate first.
    void ChangeCharge(const RefPtr<InventoryItem>& charge);
    RefPtr<InventoryItem> GetItem() const { return mItem; }
    RefPtr<InventoryItem> GetCharge() const { return mCharge; }
    // Whether its cpu and power (a rig: its calibration) and its passive bonuses are on the
    // ship now.
    bool IsFittingApplied() const { return mFittingApplied; }

    static const char* const kOnlineEffect;

protected:
    // The ship it is fitted to.
    RefPtr<Ship> _Ship() const { return mShip; }
    // An attribute, 0 when absent (without the error line of a lookup).
    static double _Attr(const InventoryItem& item, uint32_t attributeID);
    // Item work on behalf of the pilot, when there is one.
    void _UsePilot() const;
    // Whether attribute writes can be told to anyone.
    bool _Notify() const;
    // A write with notification to the pilot.
    void _Set(InventoryItem& item, uint32_t attributeID, double value);
    void _SetInteger(InventoryItem& item, uint32_t attributeID, int64_t value);
    bool _InSpace() const;
    // A module or rig whose item is stored online starts online, its fitting on the ship.
    void _TakeStoredState();
    // Stores the module's and the ship's attributes together, so that the online flag
    // and the ship's loads never disagree in the database.
    void _SaveFitting(InventoryItem& ship);

    ModuleState mState;
    Client* const mPilot;
    const RefPtr<Ship> mShip;
    RefPtr<InventoryItem> mItem;
    RefPtr<InventoryItem> mCharge;
    Timer mCycleTimer;
    int32_t mRepeat;
    uint32_t mTarget;
    std::string mEffectName;
    uint32_t mCycleDuration;
    bool mFittingApplied;
};

#endif
