/*
 * Runs an NPC's combat behaviour as a state machine of Idle, Chasing, Following and Engaged.
 * Targeted wakes an idle NPC and picks a state by distance. Process then runs on a short timer: it
 * works the self repairs, changes state as the distance to the first target changes, and hands
 * over to CheckAttacks, which fires on a timer of its own. The _Enter methods give the movement
 * order and set the state that goes with it. Distances to a target are compared as squares,
 * against ranges read once at construction.
 */
#include "qax-server/npc/NPCAIMgr.h"

#include "common/log/logsys.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/npc/NPC.h"
#include "qax-server/system/Damage.h"
#include "qax-server/system/DestinyManager.h"

namespace {

// Attribute ids, looked up on the NPC's own item through _Attribute.
const uint32_t kAttrWeaponCycle = 51;
const uint32_t kAttrOrbitRange = 157;
const uint32_t kAttrMaxTargets = 192;
const uint32_t kAttrAttackRange = 247;
const uint32_t kAttrFlyRange = 416;
const uint32_t kAttrArmorRepairPeriod = 630;
const uint32_t kAttrShieldBoostPeriod = 636;
const uint32_t kAttrChaseRange = 665;

const int32_t kProcessPeriod = 50;
const uint32_t kLockTime = 1000;
const uint32_t kLaserEffect = 10;

// Zero, negative, NaN and too large values all become 0, because converting a double that does not
// fit an int32_t is undefined. 1500.7 gives 1500; 2147483647.0 gives 0.
int32_t Period(double ms) { return ms > 0.0 && ms < 2147483647.0 ? static_cast<int32_t>(ms) : 0; }

}  // namespace

// The timers call _Attribute, which reads m_npc, so m_npc must be declared ahead of them in the
// class. The attack timer starts at 1, so the first shot does not wait for a weapon cycle.
NPCAIMgr::NPCAIMgr(NPC* npc)
    : m_state(Idle),
      m_entityFlyRange2(0.0),
      m_entityChaseMaxDistance2(0.0),
      m_entityAttackRange2(0.0),
      m_npc(npc),
      m_processTimer(kProcessPeriod),
      m_mainAttackTimer(1),
      m_shieldBoosterTimer(Period(_Attribute(kAttrShieldBoostPeriod))),
      m_armorRepairTimer(Period(_Attribute(kAttrArmorRepairPeriod)))
{
    const double fly = _Attribute(kAttrFlyRange);
    const double chase = _Attribute(kAttrChaseRange);
    const double attack = _Attribute(kAttrAttackRange);
    // Squares spare a root on each pass: a range of 5000 is kept as 25000000, and a target at 4000
    // compares as 16000000. A later change of these attributes does not reach the stored values.
    m_entityFlyRange2 = fly * fly;
    m_entityChaseMaxDistance2 = chase * chase;
    m_entityAttackRange2 = attack * attack;
}

// A missing item reads as 0.0, just as a missing attribute does, so callers need no check of their
// own.
double NPCAIMgr::_Attribute(uint32_t attributeID) const
{
    const RefPtr<InventoryItem> item = m_npc->Item();
    return item ? item->AttributeOrZero(attributeID).get_float() : 0.0;
}

void NPCAIMgr::Process()
{
    // This gate also sets how finely the other timers are noticed: a weapon cycle of 120 is seen
    // on the pass at 150.
    if (!m_processTimer.Check(true))
        return;
    // Both repairs come before the Idle test, so an NPC without a target still recovers.
    if (m_shieldBoosterTimer.Enabled() && m_shieldBoosterTimer.Check(true))
        m_npc->UseShieldRecharge();
    if (m_armorRepairTimer.Enabled() && m_armorRepairTimer.Check(true))
        m_npc->UseArmorRepairer();
    if (m_state == Idle)
        return;

    SystemEntity* target = m_npc->targets().GetFirstTarget(false);
    if (target == nullptr) {
        // The list can still hold entries when no first target is returned; the NPC then keeps its
        // state and waits for a later pass.
        if (!m_npc->targets().HasNoTargets())
            return;
        QLOG(NPC__AI_TRACE, "[%u] Stopped chasing, no targets remain.", m_npc->GetID());
        if (m_state == Engaged)
            _EnterIdle();
        else
            m_state = Idle;
        return;
    }
    const double distance2 = m_npc->DistanceSquaredTo(*target);
    // The two ranges keep the state from flickering. With attack range 5000 and chase range 10000,
    // a target at 7000 leaves a chaser chasing and a follower following. A change of state ends
    // the pass without an attack.
    switch (m_state) {
    case Chasing:
        if (distance2 < m_entityAttackRange2) {
            QLOG(NPC__AI_TRACE, "[%u] Was chasing %u, but they are close enough now. Following.", m_npc->GetID(),
                 target->GetID());
            _EnterFollowing(target);
            return;
        }
        break;
    case Following:
        if (distance2 > m_entityChaseMaxDistance2) {
            QLOG(NPC__AI_TRACE, "[%u] Was chasing with %u, but they are too far away now. Chasing.", m_npc->GetID(),
                 target->GetID());
            _EnterChasing(target);
            return;
        }
        break;
    case Engaged:
        if (distance2 > m_entityAttackRange2) {
            QLOG(NPC__AI_TRACE, "[%u] Was engaged with %u, but they are too far away now. Following.", m_npc->GetID(),
                 target->GetID());
            _EnterFollowing(target);
            return;
        }
        break;
    default:
        return;
    }
    CheckAttacks(target);
}

void NPCAIMgr::Targeted(SystemEntity* by)
{
    // Without the attribute the limit is 0 and no lock is started.
    if (static_cast<double>(m_npc->targets().TargetCount()) < _Attribute(kAttrMaxTargets))
        m_npc->targets().StartTargeting(by, kLockTime);
    switch (m_state) {
    case Idle: {
        QLOG(NPC__AI_TRACE, "[%u] Targeted by %u in Idle. Attacking.", m_npc->GetID(), by->GetID());
        const double distance2 = m_npc->DistanceSquaredTo(*by);
        // Nearest range first. With attack range 5000 and chase range 10000, a target at 4000 is
        // engaged, one at 8000 followed and one at 12000 chased. Exactly 5000 counts as outside
        // attack range.
        if (m_entityAttackRange2 > distance2)
            _EnterEngaged(by);
        else if (m_entityChaseMaxDistance2 > distance2)
            _EnterFollowing(by);
        else
            _EnterChasing(by);
        break;
    }
    case Chasing:
        QLOG(NPC__AI_TRACE, "[%u] Targeted by %u while chasing.", m_npc->GetID(), by->GetID());
        break;
    case Following:
        QLOG(NPC__AI_TRACE, "[%u] Targeted by %u while following.", m_npc->GetID(), by->GetID());
        break;
    case Engaged:
        break;
    }
}

void NPCAIMgr::TargetLost(SystemEntity* who)
{
    if (m_state == Idle)
        return;
    if (m_npc->targets().HasNoTargets()) {
        QLOG(NPC__AI_TRACE, "[%u] Target of %u lost. No targets remain.", m_npc->GetID(), who->GetID());
        _EnterIdle();
    } else {
        QLOG(NPC__AI_TRACE, "[%u] Target of %u lost, but more targets remain.", m_npc->GetID(), who->GetID());
    }
}

void NPCAIMgr::CheckAttacks(SystemEntity* target)
{
    if (!m_mainAttackTimer.Check(false))
        return;
    QLOG(NPC__AI_TRACE, "[%u] Attack timer expired. Attacking %u.", m_npc->GetID(), target->GetID());
    // Restarted before the range test below, so a shot that fails for distance still costs a full
    // cycle.
    const int32_t cycle = Period(_Attribute(kAttrWeaponCycle));
    // A weapon without a cycle fires once a second.
    m_mainAttackTimer.Start(cycle > 0 ? cycle : 1000, true);

    const double distance2 = m_npc->DistanceSquaredTo(*target);
    if (m_entityAttackRange2 < distance2) {
        QLOG(NPC__AI_TRACE, "[%u] Target (%u) is too far away (%.2f > %.2f)", m_npc->GetID(), target->GetID(),
             distance2, m_entityAttackRange2);
        _EnterFollowing(target);
        return;
    }
    _SendWeaponEffect("effects.Laser", target);
    Damage damage(m_npc, m_npc->Item(), kLaserEffect);
    m_npc->PrepareDamage(damage, m_npc);
    // Last, because a killing hit may take the target out of the system; nothing touches it
    // afterwards.
    target->ApplyDamage(damage);
}

void NPCAIMgr::_EnterChasing(SystemEntity* target)
{
    m_npc->Destiny()->Follow(target, _Attribute(kAttrFlyRange), true);
    m_state = Chasing;
}

void NPCAIMgr::_EnterFollowing(SystemEntity* target)
{
    // The same movement order as in _EnterChasing; the states differ in the range that Process
    // tests to leave them.
    m_npc->Destiny()->Follow(target, _Attribute(kAttrFlyRange), true);
    m_state = Following;
}

void NPCAIMgr::_EnterEngaged(SystemEntity* target)
{
    const double orbit = _Attribute(kAttrOrbitRange);
    // An orbit outside weapon range would be useless, so the fly range replaces it. With attack
    // range 5000, an orbit of 3000 stands, while 6000 is swapped for the fly range.
    const double distance = orbit > _Attribute(kAttrAttackRange) ? _Attribute(kAttrFlyRange) : orbit;
    m_npc->Destiny()->Orbit(target, distance, true);
    m_state = Engaged;
}

void NPCAIMgr::_EnterIdle()
{
    m_npc->Destiny()->Stop(true);
    m_state = Idle;
}

void NPCAIMgr::_SendWeaponEffect(const char* effect, SystemEntity* target)
{
    const RefPtr<InventoryItem> self = m_npc->Item();
    const RefPtr<InventoryItem> other = target->Item();
    DoDestiny_OnSpecialFX13 fx;
    fx.entityID = static_cast<int32_t>(m_npc->GetID());
    // The NPC stands in as its own module, so both ids are the same.
    fx.moduleID = static_cast<int32_t>(m_npc->GetID());
    fx.moduleTypeID = self ? static_cast<int32_t>(self->typeID()) : 0;
    fx.targetID = static_cast<int32_t>(target->GetID());
    fx.otherTypeID = other ? static_cast<int32_t>(other->typeID()) : 0;
    fx.effect_type = effect;
    fx.isOffensive = 1;
    fx.start = 1;
    fx.active = 1;
    fx.duration_ms = _Attribute(kAttrWeaponCycle);
    fx.repeat = 1;
    fx.startTime = static_cast<int64_t>(GetFileTimeNow());
    PyTuple* update = fx.Encode();
    m_npc->Destiny()->SendSingleDestinyUpdate(&update);
    PyDecRef(update);
}
