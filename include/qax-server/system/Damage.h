#ifndef QAX_QAXSERVER_SYSTEM_DAMAGE_H
#define QAX_QAXSERVER_SYSTEM_DAMAGE_H

#include <cstdint>

#include "common/utils/RefPtr.h"

class Client;
class InventoryItem;
class SystemEntity;

// One hit: its four damage types, who dealt it, with what weapon (an NPC's own item for
// NPC attacks) and charge, and the effect reported to the clients. Built by the attacker,
// taken by the target's ApplyDamage.
class Damage
{
public:
    // The values given; no charge.
    Damage(SystemEntity* source, const RefPtr<InventoryItem>& weapon, double kinetic, double thermal, double em,
           double explosive, uint32_t effect);
    // The weapon's attributes 117, 118, 114, 116; no charge.
    Damage(SystemEntity* source, const RefPtr<InventoryItem>& weapon, uint32_t effect);
    // Each type the charge's attribute times the weapon's damage multiplier (64).
    Damage(SystemEntity* source, const RefPtr<InventoryItem>& weapon, const RefPtr<InventoryItem>& charge,
           uint32_t effect);

    double GetTotal() const { return kinetic + thermal + em + explosive; }
    // Each type times its factor; same source, weapon and effect; no charge.
    Damage ScaledCopy(double kineticFactor, double thermalFactor, double emFactor, double explosiveFactor) const;
    void Scale(double factor);
    // Every type v becomes v + v x factor.
    void Boost(double factor);

    // The source's id, 0 without a source.
    uint32_t GetSourceID() const;
    // The weapon's type id, 0 without a weapon.
    uint32_t GetWeaponTypeID() const;

    double kinetic;
    double thermal;
    double em;
    double explosive;
    SystemEntity* source;
    RefPtr<InventoryItem> weapon;
    RefPtr<InventoryItem> charge;
    uint32_t effect;
};

// Where a hit's three layers are kept: the item form in the entity's item attributes (with
// notification), the NPC form in the NPC's own members. The maxima and resonances always
// come from the item.
class DamageLayers
{
public:
    virtual ~DamageLayers() {}
    virtual double ShieldCharge() const = 0;
    virtual void SetShieldCharge(double value) = 0;
    virtual double ArmorDamage() const = 0;
    virtual void SetArmorDamage(double value) = 0;
    virtual double HullDamage() const = 0;
    virtual void SetHullDamage(double value) = 0;
};

// What a hit did.
struct DamageOutcome {
    double applied = 0.0;
    bool killed = false;
    // The roll (0 to 5) that boosted every layer and picks the hit text.
    int roll = 0;
};

// The three layers in turn: shield, armor, structure, each resonated with its own factors
// of the item and boosted by the roll; the damage left over goes on to the next layer.
// npcForm selects the NPC trace texts. A roll outside 0 to 5 is drawn at random.
DamageOutcome ApplyDamageToLayers(const SystemEntity& self, const InventoryItem& item, const Damage& damage,
                                  DamageLayers& layers, bool npcForm, int roll = -1);

// The hit's notifications: OnEffectHit and the self hit text to self, the same hit and the
// other hit text to everyone who has self targeted.
void SendDamageNotifications(SystemEntity& self, const Damage& damage, const DamageOutcome& outcome);

// The entity's new damage state, as a destiny update, to everyone who has it targeted.
void SendDamageStateChange(SystemEntity& self);

// The end of a hit self took: its notifications, then self's Killed on a kill or else its
// new damage state; true on a kill.
bool FinishHit(SystemEntity& self, Damage& damage, const DamageOutcome& outcome);

// The client a kill is credited to: the source when it is a client, else the client of the
// character owning the source's item; null when none is connected.
Client* FindKillingClient(const Damage& damage);

// The hit texts of the roll, as the damaged one and as its lockers see them.
const char* DamageSelfText(int roll);
const char* DamageOtherText(int roll);

// Tests: every later roll answers this value (0 to 5); -1 draws at random again.
void SetDamageRollForTesting(int roll);

#endif
