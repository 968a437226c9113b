/*
 * Works out what a hit does to an entity and carries out the result. ApplyDamage wraps the item's
 * attributes as layers, and ApplyDamageToLayers takes the damage through shield, armor and
 * structure and returns the applied amount, the roll and whether the target died. FinishHit then
 * sends the messages and either kills the entity or tells its targeters about the new state.
 * _KillItemEntity does the work of a kill for entities with an item: it stops and explodes them,
 * credits the killer, and removes the entity and then, for most kinds, the item.
 */
#include "qax-server/system/Damage.h"

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "common/utils/Misc.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/packets/Godma.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"

namespace {

// Shared by the whole process. -1 leaves the roll to chance; a value from 0 to 5 replaces it for
// hits whose caller passes no valid roll.
int sRollForTesting = -1;

// An attribute the item lacks reads 0, without the error line of a lookup.
double Attr(const InventoryItem& item, uint32_t attributeID)
{
    return item.AttributeOrZero(attributeID).get_float();
}

// Indexed by the roll. Both tables need six entries, because the accessors let 0 to 5 through.
const char* const kSelfTexts[] = {"AttackHit1R", "AttackHit2R", "AttackHit3R",
                                  "AttackHit4R", "AttackHit5R", "AttackHit6R"};
const char* const kOtherTexts[] = {"AttackHit1", "AttackHit2", "AttackHit3", "AttackHit4", "AttackHit5", "AttackHit6"};

// Hands a tuple to an entity's queue; an entity that does not keep it leaves it to us.
void QueueEvent(SystemEntity& to, PyTuple* event)
{
    to.QueueDestinyEvent(&event);
    PyDecRef(event);
}

// The layers of the item form: the item's attributes 264, 266 and 3, each write with
// notification to the client of the item's owner (through the factory's using client) when
// that client is connected, and without when nobody is there to be told.
class ItemDamageLayers : public DamageLayers
{
public:
    ItemDamageLayers(InventoryItem& item, Client* owner) : mItem(item), mOwner(owner) {}

    double ShieldCharge() const override { return Attr(mItem, 264); }
    void SetShieldCharge(double value) override { _Write(264, value); }
    double ArmorDamage() const override { return Attr(mItem, 266); }
    void SetArmorDamage(double value) override { _Write(266, value); }
    double HullDamage() const override { return Attr(mItem, 3); }
    void SetHullDamage(double value) override { _Write(3, value); }

private:
    void _Write(uint32_t attributeID, double value)
    {
        ItemFactory& factory = mItem.factory();
        // The factory is shared, so the client it was using before is put back after the write.
        // Otherwise later writes could notify this item's owner for changes that are not theirs.
        Client* const was = factory.GetUsingClient();
        factory.SetUsingClient(mOwner);
        mItem.SetAttribute(attributeID, value, mOwner != nullptr);
        factory.SetUsingClient(was);
    }

    InventoryItem& mItem;
    Client* const mOwner;
};

}  // namespace

/************************************************************************/
/* Damage                                                               */
/************************************************************************/
Damage::Damage(SystemEntity* source, const RefPtr<InventoryItem>& weapon, double kinetic, double thermal, double em,
               double explosive, uint32_t effect)
    : kinetic(kinetic), thermal(thermal), em(em), explosive(explosive), source(source), weapon(weapon), effect(effect)
{
}

// The weapon itself carries the damage in its attributes. Without a weapon the four amounts are 0.
// In the initializers the name weapon means the parameter, so the order in which the members are
// declared does not matter.
Damage::Damage(SystemEntity* source, const RefPtr<InventoryItem>& weapon, uint32_t effect)
    : kinetic(weapon ? Attr(*weapon, 117) : 0.0),
      thermal(weapon ? Attr(*weapon, 118) : 0.0),
      em(weapon ? Attr(*weapon, 114) : 0.0),
      explosive(weapon ? Attr(*weapon, 116) : 0.0),
      source(source),
      weapon(weapon),
      effect(effect)
{
}

Damage::Damage(SystemEntity* source, const RefPtr<InventoryItem>& weapon, const RefPtr<InventoryItem>& charge,
               uint32_t effect)
    : kinetic(0.0), thermal(0.0), em(0.0), explosive(0.0), source(source), weapon(weapon), charge(charge),
      effect(effect)
{
    // The charge supplies the damage and the weapon only multiplies it: a charge with 20 kinetic
    // and a multiplier of 2.5 give 50. If either one is missing, the four amounts are 0.
    const double multiplier = weapon ? Attr(*weapon, 64) : 0.0;
    if (charge) {
        kinetic = Attr(*charge, 117) * multiplier;
        thermal = Attr(*charge, 118) * multiplier;
        em = Attr(*charge, 114) * multiplier;
        explosive = Attr(*charge, 116) * multiplier;
    }
}

// Applies a separate factor to each damage type and leaves the original as it is. A factor is the
// share let through, so 0.4 turns 100 into 40.
Damage Damage::ScaledCopy(double kineticFactor, double thermalFactor, double emFactor, double explosiveFactor) const
{
    return Damage(source, weapon, kinetic * kineticFactor, thermal * thermalFactor, em * emFactor,
                  explosive * explosiveFactor, effect);
}

void Damage::Scale(double factor)
{
    kinetic *= factor;
    thermal *= factor;
    em *= factor;
    explosive *= factor;
}

// Adds a share on top, where Scale replaces: Boost(0.3) turns 100 into 130, while Scale(0.3) would
// leave 30.
void Damage::Boost(double factor)
{
    kinetic += kinetic * factor;
    thermal += thermal * factor;
    em += em * factor;
    explosive += explosive * factor;
}

// 0 stands for a hit without a source entity; the messages below send it as such.
uint32_t Damage::GetSourceID() const { return source != nullptr ? source->GetID() : 0; }

uint32_t Damage::GetWeaponTypeID() const { return weapon ? weapon->typeID() : 0; }

// A roll outside 0 to 5 gets the first text, so the table is not read out of bounds.
const char* DamageSelfText(int roll) { return kSelfTexts[roll < 0 || roll > 5 ? 0 : roll]; }

const char* DamageOtherText(int roll) { return kOtherTexts[roll < 0 || roll > 5 ? 0 : roll]; }

// Passing a value outside 0 to 5 switches back to random rolls, so a test can undo its setting
// with -1.
void SetDamageRollForTesting(int roll) { sRollForTesting = roll >= 0 && roll <= 5 ? roll : -1; }

/************************************************************************/
/* The three layers                                                     */
/************************************************************************/
DamageOutcome ApplyDamageToLayers(const SystemEntity& self, const InventoryItem& item, const Damage& damage,
                                  DamageLayers& layers, bool npcForm, int roll)
{
    DamageOutcome out;
    const char* const name = self.GetName();
    const uint32_t id = self.GetID();
    if (is_log_enabled(ITEM__TRACE)) {
        if (npcForm)
            QLOG(ITEM__TRACE, "%u: Applying %.1f total damage from %u", id, damage.GetTotal(), damage.GetSourceID());
        else
            QLOG(ITEM__TRACE, "%s(%u): Applying %.1f total damage from %u", name, id, damage.GetTotal(),
                 damage.GetSourceID());
    }
    // A valid roll from the caller comes first, then the one set for testing, then a random one.
    // The roll used is kept in the outcome because the message texts are chosen by it.
    if (roll < 0 || roll > 5)
        roll = sRollForTesting >= 0 ? sRollForTesting : static_cast<int>(RandomInteger(0, 5));
    out.roll = roll;
    // One roll holds for all three layers: 3 gives 0.3, so each layer sees 30 percent more damage,
    // and 5 gives the highest bonus of 50 percent.
    const double boost = roll / 10.0;
    // What goes on from layer to layer.
    Damage incoming(damage);

    // Shield.
    Damage shield = incoming.ScaledCopy(Attr(item, 273), Attr(item, 274), Attr(item, 271), Attr(item, 272));
    shield.Boost(boost);
    const double s = shield.GetTotal();
    const double charge = layers.ShieldCharge();
    // A hit exactly as large as the charge ends here, leaving the shield at 0 and the armor
    // untouched.
    if (charge >= s) {
        layers.SetShieldCharge(charge - s);
        out.applied += s;
        QLOG(ITEM__TRACE, "%s(%u): Applying entire %.1f damage to shields. New charge: %.1f", name, id, s,
             charge - s);
        return out;
    }
    // s > charge here, and s > 0 unless the charge is negative.
    incoming.Scale(s > 0.0 ? 1.0 - charge / s : 1.0);
    // A shield that is already empty is not written again, which spares the attribute write and
    // its notification.
    if (charge > 0.0) {
        out.applied += charge;
        if (npcForm)
            QLOG(ITEM__TRACE, "%s(%us): Shield depleated with %.1f damage. %.1f damage remains.", name, id, charge,
                 incoming.GetTotal());
        else
            QLOG(ITEM__TRACE, "%s(%u): Shield depleated with %.1f damage. %.1f damage remains.", name, id, charge,
                 incoming.GetTotal());
        layers.SetShieldCharge(0.0);
    }

    // Armor.
    const double armorHP = Attr(item, 265);
    const double armorDamage = layers.ArmorDamage();
    // Armor and structure are stored as damage taken, while the shield is stored as charge left,
    // hence the subtraction here and the additions below.
    const double armorLeft = armorHP - armorDamage;
    Damage armor = incoming.ScaledCopy(Attr(item, 269), Attr(item, 270), Attr(item, 267), Attr(item, 268));
    armor.Boost(boost);
    const double a = armor.GetTotal();
    if (armorLeft >= a) {
        layers.SetArmorDamage(armorDamage + a);
        out.applied += a;
        QLOG(ITEM__TRACE, "%s(%u): Applying entire %.1f damage to armor. New armor damage: %.1f", name, id, a,
             armorDamage + a);
        return out;
    }
    // Same step as for the shield: with 40 raw damage coming in, a factor of 0.5 and 10 armor
    // left, a is 20 at roll 0 and half of the raw damage, 20, reaches the structure.
    incoming.Scale(a > 0.0 ? 1.0 - armorLeft / a : 1.0);
    if (armorLeft > 0.0) {
        out.applied += armorLeft;
        QLOG(ITEM__TRACE, "%s(%u): Armor depleated with %.1f damage. %.1f damage remains.", name, id, armorLeft,
             incoming.GetTotal());
        layers.SetArmorDamage(armorHP);
    }

    // Structure.
    const double hullHP = Attr(item, 9);
    const double hullDamage = layers.HullDamage();
    const double hullLeft = hullHP - hullDamage;
    Damage hull = incoming.ScaledCopy(Attr(item, 976), Attr(item, 977), Attr(item, 974), Attr(item, 975));
    hull.Boost(boost);
    const double h = hull.GetTotal();
    // The full hull damage is counted, even beyond what the structure has left: a hit of 50 on the
    // last 20 points adds 50 to the applied amount.
    out.applied += h;
    // Strictly less, unlike the tests for the upper layers: a hit that takes exactly the last
    // point of structure kills.
    if (h < hullLeft) {
        layers.SetHullDamage(hullDamage + h);
        QLOG(ITEM__TRACE, "%s(%u): Applying entire %.1f damage to structure. New structure damage: %.1f", name, id,
             h, hullDamage + h);
    } else {
        QLOG(ITEM__TRACE, "%s(%u): %.1f damage has depleated our structure. Time to explode.", name, id, h);
        out.killed = true;
        // The stored damage is capped at the hull's points, so a later damage ratio does not
        // exceed the whole.
        layers.SetHullDamage(hullHP);
    }
    return out;
}

void SendDamageNotifications(SystemEntity& self, const Damage& damage, const DamageOutcome& outcome)
{
    Notify_OnEffectHit hit;
    hit.itemID = static_cast<int32_t>(damage.GetSourceID());
    hit.effectID = static_cast<int32_t>(damage.effect);
    hit.targetID = static_cast<int32_t>(self.GetID());
    hit.damage = outcome.applied;
    QueueEvent(self, hit.Encode());

    Notify_OnDamageMessage_Self selfText;
    selfText.messageID = DamageSelfText(outcome.roll);
    selfText.damage = outcome.applied;
    selfText.source = static_cast<int32_t>(damage.GetSourceID());
    QueueEvent(self, selfText.Encode());

    // The struck entity has had its own messages by now; the rest is for those targeting it, and
    // nothing is encoded when there are none.
    if (!self.targets().HasTargeters())
        return;
    // Encoded a second time because the first tuple was already handed to the entity's own queue.
    PyTuple* hitCopy = hit.Encode();
    self.targets().QueueTargetersDestinyEvent(&hitCopy);
    Notify_OnDamageMessage_Other otherText;
    otherText.messageID = DamageOtherText(outcome.roll);
    otherText.damage = outcome.applied;
    otherText.target = static_cast<int32_t>(self.GetID());
    otherText.format_type = 4;
    otherText.weaponType = static_cast<int32_t>(damage.GetWeaponTypeID());
    PyTuple* other = otherText.Encode();
    self.targets().QueueTargetersDestinyEvent(&other);
}

void SendDamageStateChange(SystemEntity& self)
{
    if (!self.targets().HasTargeters())
        return;
    DoDestiny_OnDamageStateChange change;
    change.entityID = static_cast<int32_t>(self.GetID());
    // The state is taken at this moment, so the layers must have been written before this is
    // called.
    change.state = self.MakeDamageState();
    PyTuple* update = change.Encode();
    self.targets().QueueTargetersDestinyUpdate(&update);
}

bool FinishHit(SystemEntity& self, Damage& damage, const DamageOutcome& outcome)
{
    // The messages have to go out before the kill, since Killed clears the targets, and with them
    // the list of those to be told, and may lead to the entity being destroyed. After Killed
    // nothing here touches self; the result is read from outcome.
    SendDamageNotifications(self, damage, outcome);
    if (outcome.killed)
        self.Killed(damage);
    else
        SendDamageStateChange(self);
    return outcome.killed;
}

Client* FindKillingClient(const Damage& damage)
{
    SystemEntity* source = damage.source;
    if (source == nullptr)
        return nullptr;
    // A source that is a client is the killer itself. For other sources the owner of the source's
    // item counts, provided that character is found in the entity list; null means there is nobody
    // to credit.
    if (Client* client = source->CastToClient())
        return client;
    RefPtr<InventoryItem> item = source->Item();
    return item ? item->factory().entity_list().FindCharacter(item->ownerID()) : nullptr;
}

/************************************************************************/
/* The item form and the base kills                                     */
/************************************************************************/
bool ItemSystemEntity::ApplyDamage(Damage& damage)
{
    // Without an item there are no attributes to read or write, so the hit is ignored.
    if (!m_self)
        return false;
    // The owner is looked up once per hit. If no client is found, the layers are still written,
    // just without a notification.
    ItemDamageLayers layers(*m_self, m_self->factory().entity_list().FindCharacter(m_self->ownerID()));
    const DamageOutcome outcome = ApplyDamageToLayers(*this, *m_self, damage, layers, false);
    // A hit that did nothing is no hit: nothing is sent and nothing dies.
    if (!(outcome.applied > 0.0))
        return false;
    // The result tells the caller whether this hit killed the entity, not whether it did damage.
    return FinishHit(*this, damage, outcome);
}

void SystemEntity::Killed(Damage& damage) { m_targets.ClearAllTargets(false); }

void DynamicSystemEntity::Killed(Damage& damage)
{
    // The base step clears the targets first; the explosion follows only for an entity that has a
    // destiny manager.
    SystemEntity::Killed(damage);
    if (m_destiny != nullptr)
        m_destiny->SendTerminalExplosion();
}

void _KillItemEntity(DynamicSystemEntity* self, Damage& damage, SystemManager* system)
{
    // Movement is stopped before the explosion is sent and while the entity still exists.
    if (DestinyManager* destiny = self->Destiny())
        destiny->Stop(true);
    // The qualified name bypasses virtual dispatch. A derived Killed that calls this function
    // would otherwise be entered again without end.
    self->DynamicSystemEntity::Killed(damage);
    // The item and the kind are fetched now because self must not be used after DestroyEntity. The
    // reference keeps the item alive for the deletion and the log line below.
    RefPtr<InventoryItem> item = self->Item();
    const EntityKind kind = self->GetEntityKind();
    // Asteroids bring no change of rating. For the others, the destroyed item's attribute 252 is
    // handed to the killer's client, if there is one.
    if (kind != EntityKind::Asteroid && item)
        if (Client* killer = FindKillingClient(damage))
            killer->AddSecurityRating(Attr(*item, 252));
    if (system != nullptr)
        system->DestroyEntity(self);
    // Stations and celestials leave space as entities but keep their items in the database.
    if (!item || kind == EntityKind::Station || kind == EntityKind::Celestial)
        return;
    // The item and everything in it go, all or nothing.
    DBTransaction transaction;
    // The steps run in order and the first failure ends the chain, so Commit is reached only after
    // a successful delete. A failure is logged and not reported to the caller; by then the entity
    // has already been removed from its system.
    if (!transaction.Begun() || !item->Delete() || !transaction.Commit())
        QLOG(ITEM__ERROR, "%s (%u): The destroyed item could not be deleted.", item->itemName().c_str(),
             item->itemID());
}
