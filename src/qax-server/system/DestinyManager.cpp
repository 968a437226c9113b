/*
 * Moves one entity through space step by step and tells clients about it. Commands such as Follow,
 * Orbit, AlignTo and WarpTo store a mode, a target and a speed and send the matching update;
 * Process then does the moving according to m_state. Outside the warp itself a step ends in _Move,
 * which eases the velocity towards a goal using values that _UpdateDerivedValues must refresh
 * after a change of mass, agility or speed. A running warp follows a time profile held in
 * m_warpState. Updates pass through SendDestinyUpdate, which takes over the tuples.
 */
#include "qax-server/system/DestinyManager.h"

#include <cmath>
#include <limits>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/packets/DestinyCommands.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/packets/DestinyState.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/ServiceDB.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/system/SystemBubble.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"

namespace {

// Seconds per Process step; _Warp also turns stamps into seconds with it.
const double kTick = 1.0;
const double kAU = 1.495978707e11;
// Orbit constants.
const double kPlaneRate = 0.01;
// This is 0.7 rounded to float, about 0.69999999, and so not the same number as the double 0.7.
const double kLatitudeFactor = static_cast<double>(0.7f);
const double kLatitudeOffset = 130001409.0;
// Divides the squared distance error in _Orbit: an error of 200 gives exp(-40000 / 40000), about
// 0.37.
const double kClosenessScale = -40000.0;
const double kGoalReach = 1.495978707e12;
// Warp constants.
const double kAlignment = 0.99;
const double kWarpSpeedGate = 0.75;
const double kWarpSpeedFactor = 3.0;
const double kShortWarpFactor = 1.5;
const double kSlowOffset = static_cast<double>(2.0f / 3.0f);
const double kMinWarpExitSpeed = 1.0;
// A goal this far along a direction.
const double kDirectionReach = 1e16;

// Gives up the list's reference to each tuple and empties the list, so a second call on the same
// list does nothing.
void ReleaseAll(std::vector<PyTuple*>& values)
{
    for (PyTuple* value : values)
        PyDecRef(value);
    values.clear();
}

// A special effect of the ball (or of an item near it) with the fixed fields.
PyTuple* SpecialEffect(uint32_t entityID, uint32_t targetID, const char* effect)
{
    DoDestiny_OnSpecialFX10 fx;
    fx.entityID = static_cast<int32_t>(entityID);
    fx.moduleID = 0;
    fx.moduleTypeID = 0;
    fx.targetID = static_cast<int32_t>(targetID);
    fx.otherTypeID = 0;
    fx.effect_type = effect;
    fx.isOffensive = 0;
    fx.start = 1;
    fx.active = 0;
    return fx.Encode();
}

PyTuple* SpeedFractionUpdate(uint32_t entityID, double fraction)
{
    DoDestiny_SetSpeedFraction du;
    du.entityID = static_cast<int32_t>(entityID);
    du.fraction = fraction;
    return du.Encode();
}

PyTuple* BallVelocityUpdate(uint32_t entityID, const GPoint& velocity)
{
    DoDestiny_SetBallVelocity du;
    du.entityID = static_cast<int32_t>(entityID);
    du.x = velocity.x;
    du.y = velocity.y;
    du.z = velocity.z;
    return du.Encode();
}

PyTuple* StopUpdate(uint32_t entityID)
{
    DoDestiny_Stop du;
    du.entityID = static_cast<int32_t>(entityID);
    return du.Encode();
}

PyTuple* BallInteractiveUpdate(uint32_t entityID, int32_t interactive)
{
    DoDestiny_SetBallInteractive du;
    du.entityID = static_cast<int32_t>(entityID);
    du.interactive = interactive;
    return du.Encode();
}

// The unit vector of v, or zero for a zero vector.
GPoint Unit(const GPoint& v)
{
    const double length = v.Length();
    return length > 0.0 ? GPoint(v / length) : GPoint();
}

void TraceVector(uint32_t id, const char* name, const GPoint& v)
{
    QLOG(PHYSICS__TRACEPOS, "Entity %u: %s: (%.15e, %.15e, %.15e)   len=%.15e", id, name, v.x, v.y, v.z, v.Length());
}

}  // namespace

// Clamps before the cast, because casting a double outside the int32 range is undefined. NaN fails
// the first comparison and becomes the minimum, infinity becomes the maximum, and other values
// lose their fraction: 2500.9 gives 2500.
int32_t DestinyInt(double value)
{
    if (!(value > static_cast<double>(std::numeric_limits<int32_t>::min())))
        return value > 0.0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Starts in STOP with no velocity adjustment derived yet; that happens on the first call that sets
// ship values or a speed.
DestinyManager::DestinyManager(DynamicSystemEntity* self, SystemManager* system)
    : m_self(self),
      m_system(system),
      m_maxVelocity(1.0),
      m_accelerationFactor(0.0),
      m_velocityAdjuster(0.0),
      m_tau(0.0),
      m_state(Destiny::STOP),
      m_userSpeedFraction(0.0),
      m_activeSpeedFraction(0.0),
      m_targetDistance(0.0),
      m_orbitStartStamp(0),
      m_targetEntity(0, nullptr),
      m_radius(1.0),
      m_mass(1.0),
      m_maxShipVelocity(1.0),
      m_shipAgility(1.0),
      m_shipInertia(1.0),
      m_warpState(nullptr)
{
}

DestinyManager::~DestinyManager() { delete m_warpState; }

uint32_t DestinyManager::GetStamp() { return DestinyTick::GetStamp(); }

uint32_t DestinyManager::_ID() const { return m_self != nullptr ? m_self->GetID() : 0; }

// A manager without a system or an entity has no bubble to update, so the call then does nothing.
void DestinyManager::_UpdateBubble(bool notify)
{
    if (m_system != nullptr && m_self != nullptr)
        m_system->GetBubbleManager().UpdateBubble(m_self, notify);
}

/************************************************************************/
/* Ship values and setters                                              */
/************************************************************************/
void DestinyManager::_UpdateDerivedValues()
{
    // The active fraction scales the ship's top speed: 200 at a fraction of 0.5 gives 100. Code
    // that changes the fraction or the ship values has to come here afterwards, or the next step
    // moves with stale values.
    m_maxVelocity = m_maxShipVelocity * m_activeSpeedFraction;
    // The time constant of acceleration. Mass 10,000,000 and agility 1 give 10, so after one tick
    // exp(-1 / 10), about 0.905, of the gap to the goal velocity remains.
    const double tau = m_mass * m_shipAgility / 1000000.0;
    if (tau > 0.0 && std::isfinite(tau)) {
        m_tau = tau;
        m_velocityAdjuster = std::exp(-kTick / tau);
        m_accelerationFactor = m_maxVelocity / tau;
    } else {
        // With no usable time constant nothing of the gap remains after a tick, so _Move takes on
        // the goal velocity at once.
        m_tau = 0.0;
        m_velocityAdjuster = 0.0;
        m_accelerationFactor = 0.0;
    }
    QLOG(PHYSICS__TRACE, "Entity %u has derrived: maxVelocity=%f, velocityAdjuster=%f, accelerationFactor=%f", _ID(),
         m_maxVelocity, m_velocityAdjuster, m_accelerationFactor);
}

// Reads the movement values from the item's attributes; mass and maximum velocity lose their
// fraction before use.
void DestinyManager::SetShipCapabilities(const InventoryItem& ship)
{
    SetShipValues(ship.GetAttribute(162).get_float(), std::trunc(ship.GetAttribute(4).get_float()),
                  std::trunc(ship.GetAttribute(37).get_float()), ship.GetAttribute(70).get_float(),
                  ship.GetAttribute(559).get_float());
}

void DestinyManager::SetShipValues(double radius, double mass, double maxVelocity, double agility, double inertia)
{
    m_radius = std::isfinite(radius) ? radius : 1.0;
    // Mass or agility of 0 makes the time constant 0, which _UpdateDerivedValues handles, whereas
    // a NaN would spread into position and velocity.
    m_mass = std::isfinite(mass) ? mass : 0.0;
    m_maxShipVelocity = maxVelocity > 0.0 && std::isfinite(maxVelocity) ? maxVelocity : 0.0;
    m_shipAgility = std::isfinite(agility) ? agility : 0.0;
    m_shipInertia = inertia;
    QLOG(PHYSICS__TRACE, "Entity %u is using ship attributes: Radius=%f, Mass=%f, maxVelocity=%f, agility=%f, inertia=%f",
         _ID(), m_radius, m_mass, m_maxShipVelocity, m_shipAgility, m_shipInertia);
    _UpdateDerivedValues();
}

// Sets both the requested and the active fraction, clamped to 0 to 1.
void DestinyManager::SetSpeedFraction(double fraction, bool update)
{
    // Written as a negation so that NaN also ends up as 0.
    if (!(fraction > 0.0))
        fraction = 0.0;
    else if (fraction > 1.0)
        fraction = 1.0;
    // The requested fraction survives Stop, which clears only the active one; _TakeRequestedSpeed
    // brings it back with the next movement command.
    m_userSpeedFraction = fraction;
    m_activeSpeedFraction = fraction;
    _UpdateDerivedValues();
    if (update) {
        PyTuple* tuple = SpeedFractionUpdate(_ID(), fraction);
        SendSingleDestinyUpdate(&tuple);
    }
}

// Stops dead by clearing the velocity, where Stop lets the ball coast. The requested fraction is
// kept.
void DestinyManager::Halt(bool update)
{
    m_targetEntity = std::make_pair(0u, nullptr);
    m_velocity = GPoint();
    m_activeSpeedFraction = 0.0;
    _UpdateDerivedValues();
    m_state = Destiny::STOP;
    _UpdateBubble(true);
    if (update) {
        std::vector<PyTuple*> updates;
        // Two updates are needed: a speed fraction of 0 alone would leave the ball its present
        // velocity to lose gradually.
        updates.push_back(SpeedFractionUpdate(_ID(), 0.0));
        updates.push_back(BallVelocityUpdate(_ID(), GPoint()));
        SendDestinyUpdate(updates, false);
    }
}

// Places the ball without touching its mode, target or velocity, so a moving ball carries on from
// the new point.
void DestinyManager::SetPosition(const GPoint& point, bool update)
{
    m_position = point;
    QLOG(PHYSICS__TRACE, "Entity %u set its position to (%.1f, %.1f, %.1f)", _ID(), m_position.x, m_position.y,
         m_position.z);
    if (update) {
        DoDestiny_SetBallPosition du;
        du.entityID = static_cast<int32_t>(_ID());
        du.x = m_position.x;
        du.y = m_position.y;
        du.z = m_position.z;
        PyTuple* tuple = du.Encode();
        // Sent before the bubble is updated, so it goes to the bubble the entity was in until now.
        SendSingleDestinyUpdate(&tuple);
    }
    _UpdateBubble(update);
}

// Forgets the target when it leaves, so that its pointer is not kept. Other entities are ignored.
void DestinyManager::EntityRemoved(const SystemEntity* entity)
{
    if (entity == nullptr || m_targetEntity.first != entity->GetID())
        return;
    m_targetEntity = std::make_pair(0u, nullptr);
    // Only these two modes steer by the target; in the others the ball keeps its course.
    if (m_state == Destiny::FOLLOW || m_state == Destiny::ORBIT) {
        QLOG(DESTINY__DEBUG, "%u: Our target entity has gone away. Stopping.", _ID());
        Stop(true);
    }
}

/************************************************************************/
/* The destiny step                                                     */
/************************************************************************/
void DestinyManager::Process()
{
    QLOG(PHYSICS__TRACEPOS, "[%d] Entity %u starts at (%.3f, %.3f, %.3f) with velocity (%f, %f, %f)=%.1f in mode %s",
         static_cast<int32_t>(GetStamp()), _ID(), m_position.x, m_position.y, m_position.z, m_velocity.x, m_velocity.y,
         m_velocity.z, m_velocity.Length(), BallModeName(m_state));
    switch (m_state) {
    case Destiny::GOTO:
        // There is no arrival test: the ball stays in GOTO and keeps steering at the point, even
        // after passing it, until another command comes.
        _MoveAccel();
        break;
    case Destiny::FOLLOW:
        if (m_targetEntity.first != 0) {
            _Follow();
        } else {
            QLOG(PHYSICS__TRACE, "Entity %u has nothing to follow. Stopping.", _ID());
            Stop(true);
        }
        break;
    case Destiny::STOP:
        // Coasts to rest; a ball at rest is not touched.
        if (!m_velocity.isZero())
            _MoveAccel();
        break;
    case Destiny::WARP:
        _ProcessWarp();
        break;
    case Destiny::ORBIT:
        _Orbit();
        break;
    default:
        break;
    }
}

void DestinyManager::_MoveAccel()
{
    // No direction when the goal is reached: the goal velocity is zero.
    const GPoint direction = m_maxVelocity > 0.0 ? Unit(m_targetPoint - m_position) : GPoint();
    QLOG(PHYSICS__TRACEPOS, "Accel Magnitude = %.13f", m_accelerationFactor);
    _Move(direction * m_maxVelocity);
}

void DestinyManager::_Move(const GPoint& goalVelocity)
{
    if (is_log_enabled(PHYSICS__TRACEPOS)) {
        const GPoint accel = m_tau > 0.0 ? GPoint(goalVelocity / m_tau) : goalVelocity;
        LogTypePrint(PHYSICS__TRACEPOS, "Entity %u: Goal Point (%.1f, %.1f, %.1f) with accel (%f, %f, %f)", _ID(),
                     m_targetPoint.x, m_targetPoint.y, m_targetPoint.z, accel.x, accel.y, accel.z);
    }
    const GPoint gap = goalVelocity - m_velocity;
    const double k = m_velocityAdjuster;
    // The closed solution over one tick of a velocity closing on its goal exponentially, rather
    // than a plain velocity times time. From rest towards 200 with a time constant of 10, the
    // position gains 200 - 200 * 0.09516 * 10, about 9.7, and the velocity becomes about 19.0. The
    // position line must come first, since gap holds the old velocity and both lines rely on it.
    m_position += goalVelocity * kTick - gap * ((1.0 - k) * m_tau);
    m_velocity = goalVelocity - gap * k;
}

SystemEntity* DestinyManager::_TargetEntity() const
{
    if (m_targetEntity.first == 0)
        return nullptr;
    // Looked up afresh: an entity that left may have been deleted.
    if (m_system != nullptr)
        return m_system->GetEntityByID(m_targetEntity.first);
    // The stored pointer is used only when there is no system to ask.
    return m_targetEntity.second;
}

bool DestinyManager::_TargetLost(const SystemEntity* target) const
{
    if (target == nullptr)
        return true;
    // A player's entity may still be found after the pilot has changed ships. The order was given
    // for the ship whose ID was stored, so a different ship counts as a lost target.
    const Client* client = target->CastToClient();
    return client != nullptr && client->GetShipID() != m_targetEntity.first;
}

void DestinyManager::_Follow()
{
    SystemEntity* target = _TargetEntity();
    if (_TargetLost(target)) {
        // This clears the requested fraction too, which Stop alone would not do; a later Follow
        // then starts at full speed.
        SetSpeedFraction(0.0, true);
        Stop(true);
        return;
    }
    const GPoint p = target->GetPosition();
    GPoint u = m_position - p;
    u.Normalize();
    // Aims at the point on our side of the target where the hulls are the wanted range apart. With
    // radii 500 and 50 and a range of 1000, that is 1550 from the target's centre. It is worked
    // out anew each tick, as both may move.
    m_targetPoint = p + u * (target->GetRadius() + m_radius + m_targetDistance);
    _MoveAccel();
}

void DestinyManager::_Orbit()
{
    SystemEntity* target = _TargetEntity();
    if (_TargetLost(target)) {
        SetSpeedFraction(0.0, true);
        Stop(true);
        return;
    }
    const uint32_t id = _ID();
    const bool trace = is_log_enabled(PHYSICS__TRACEPOS);
    const GPoint P = target->GetPosition();
    // Points from the ship to the target. Normalize makes it a unit vector below and returns the
    // old length, so L is the distance between the centres.
    GPoint delta = P - m_position;
    if (trace)
        TraceVector(id, "delta", delta);
    const double L = delta.Normalize();
    if (trace)
        TraceVector(id, "delta", delta);

    // The wanted distance between centres, so the ordered distance is measured from hull to hull.
    const double R = target->GetRadius() + m_radius + m_targetDistance;
    QLOG(PHYSICS__TRACEPOS, "desired_distance = %.15e", R);
    // Angle per tick by which the orbit plane turns: a speed of 200 at a distance of 2000 gives
    // 200 * 0.01 / 2000 = 0.001. A zero distance leaves the plane still instead of dividing by
    // zero.
    const double w = R != 0.0 ? m_maxVelocity * kTick * kPlaneRate / R : 0.0;
    QLOG(PHYSICS__TRACEPOS, "something = %.15e", w);
    // The unsigned difference stays right when the stamp wraps: stamp 5 with a start of 4294967290
    // gives 11.
    const double elapsed = static_cast<double>(static_cast<uint32_t>(GetStamp() - m_orbitStartStamp));
    const double theta = elapsed * w;
    QLOG(PHYSICS__TRACEPOS, "v488 = %.15e", theta);
    const double phi = theta * kLatitudeFactor + kLatitudeOffset;
    QLOG(PHYSICS__TRACEPOS, "coef = %.15e", phi);
    QLOG(PHYSICS__TRACEPOS, "coef(sin=%.15e, cos=%.15e) v488(sin=%.15e, cos=%.15e)", std::sin(phi), std::cos(phi),
         std::sin(theta), std::cos(theta));
    // A unit vector with longitude theta and latitude phi, both moving slowly with time. It serves
    // as the axis from which the direction around the target is taken.
    const GPoint pt(std::cos(phi) * std::cos(theta), std::sin(phi), std::cos(phi) * std::sin(theta));
    if (trace)
        TraceVector(id, "pt", pt);
    // Perpendicular to both the axis and the line to the target, so following it leads around the
    // target and not towards it.
    GPoint t = pt.CrossProduct(delta);
    t.Normalize();
    if (trace)
        TraceVector(id, "tan_vector", t);

    // Positive outside the wanted sphere, where it is the squared length of a tangent line from
    // the ship to the sphere.
    const double q = L * L - R * R;
    QLOG(PHYSICS__TRACEPOS, "delta_d2 = %.15e", q);
    // On or outside the sphere: towards the tangent point (no turn at zero distance).
    if (q >= 0.0 && L > 0.0) {
        // Splits that tangent line into a part across and a part along the line to the target. For
        // L = 5000 and R = 3000, q is 16,000,000, the part across is 4000 * 3000 / 5000 = 2400 and
        // the part along is 3200; together they have length 4000, the tangent line itself.
        const double m = std::sqrt(q) * R / L;
        QLOG(PHYSICS__TRACEPOS, "mag = %.15e", m);
        const GPoint s = t * m;
        const GPoint dv = delta * (q / L);
        if (trace) {
            TraceVector(id, "s", s);
            TraceVector(id, "d", dv);
        }
        delta = s + dv;
        delta.Normalize();
        if (trace)
            TraceVector(id, "delta", delta);
    }

    // Closeness to the sphere: 1 on it, about 0.37 at 200 away and practically 0 at 2000. It is
    // the share of the tangential direction in the goal.
    const double d = std::exp((R - L) * (R - L) / kClosenessScale);
    QLOG(PHYSICS__TRACEPOS, "d = %.15e", d);
    const GPoint negativeDelta = -delta;
    const double tdn = t.DotProduct(negativeDelta);
    if (trace)
        TraceVector(id, "negative_delta", negativeDelta);
    QLOG(PHYSICS__TRACEPOS, "tdn = %.15e", tdn);
    // The discriminant for the x that gives delta * x + t * d a length of 1, so the ship asks for
    // its full speed however the two parts are mixed. As d is at most 1, it can fall below 0 only
    // by rounding, hence the test before the square root.
    const double j = (tdn * tdn - 1.0) * d * d + 1.0;
    QLOG(PHYSICS__TRACEPOS, "jjj = %.15e", j);
    double x = j >= 0.0 ? std::sqrt(j) + d * tdn : d * tdn;
    // Inside the sphere delta still points straight at the target, so the sign is turned to move
    // outwards. At 200 too close, x is about -0.93 with a tangential share of 0.37.
    if (L - R < 0.0)
        x = -x;

    const GPoint radial = delta * x;
    const GPoint tangential = t * d;
    const GPoint goal = radial + tangential;
    const GPoint accel = goal * m_accelerationFactor;
    if (trace) {
        TraceVector(id, "bliii", radial);
        TraceVector(id, "vliii", tangential);
        LogTypePrint(PHYSICS__TRACEPOS, "m_accelerationFactor = %.15e", m_accelerationFactor);
        TraceVector(id, "accel_vector", accel);
    }
    // Puts the target point far along the goal direction. The step itself does not steer by it,
    // since _Move gets its goal velocity directly.
    const GPoint bigDelta = accel * kGoalReach;
    m_targetPoint = P + bigDelta;
    if (trace) {
        TraceVector(id, "big_delta_position", bigDelta);
        TraceVector(id, "m_targetPoint", m_targetPoint);
    }
    _Move(goal * m_maxVelocity);
}

/************************************************************************/
/* Warp                                                                 */
/************************************************************************/
void DestinyManager::_ProcessWarp()
{
    // A warp already under way skips the alignment tests, which hold only for the approach.
    if (m_warpState != nullptr) {
        _Warp();
        return;
    }
    const GPoint toTarget = m_targetPoint - m_position;
    // Within the stop distance already, or too close to warp: done where it is.
    if (toTarget.Length() - m_targetDistance < kMinWarpDistance) {
        _InitWarp();
        _Warp();
        return;
    }
    const GPoint a = Unit(toTarget);
    const GPoint b = Unit(m_velocity);
    // The cosine between heading and course must reach 0.99, about 8 degrees. A ball at rest has a
    // zero unit vector, so it fails here and starts to accelerate.
    if (a.DotProduct(b) < kAlignment) {
        _MoveAccel();
        return;
    }
    // The ball also needs 75 percent of its present top speed, 150 when that is 200. The squares
    // are compared, which saves a square root.
    const double gate = kWarpSpeedGate * m_maxVelocity;
    if (m_velocity.LengthSquared() < gate * gate) {
        _MoveAccel();
        return;
    }
    // The profile is created and its first step taken in the same tick, so that step runs at zero
    // seconds.
    _InitWarp();
    _Warp();
}

// Fixes the end point, the speed and the times of the phases for the whole warp; _Warp then
// derives each position from these and the elapsed time alone.
void DestinyManager::_InitWarp()
{
    const uint32_t id = _ID();
    QLOG(PHYSICS__TRACE, " Entity %u starting warp to (%f, %f, %f) at distance %.2f", id, m_targetPoint.x,
         m_targetPoint.y, m_targetPoint.z, m_targetDistance);
    // Runs from the destination back to the ship, against the direction of travel. _Warp depends
    // on this sense.
    GPoint u = m_position - m_targetPoint;
    const double distance = u.Length();
    u = Unit(u);
    // A stop distance past the ship leaves the ship where it is.
    double stop = m_targetDistance > 0.0 ? m_targetDistance : 0.0;
    if (stop > distance)
        stop = distance;
    const GPoint W = m_targetPoint + u * stop;
    const double D = (W - m_position).Length();
    m_targetPoint = W;
    QLOG(PHYSICS__TRACE, " Entity %u has new warp target of (%f, %f, %f) which is at distance %f", id, W.x, W.y, W.z,
         D);

    double V = 0.0;
    if (m_self != nullptr && m_self->IsClient()) {
        // Only a client's ship supplies its own warp speed; NPCs use the system's value.
        RefPtr<InventoryItem> ship = m_self->Item();
        if (ship)
            V = ship->GetAttribute(1281).get_float() * kWarpSpeedFactor * ship->GetAttribute(600).get_float() * kAU;
    }
    // Ships without warp values warp as NPCs do.
    if (!(V > 0.0) || !std::isfinite(V))
        V = m_system != nullptr ? m_system->GetWarpSpeed() : kWarpSpeedFactor * kAU;
    // A short warp never reaches full speed. Capping V at 1.5 * D makes D / V equal to 2/3, and
    // slowTime then equals accelTime, so there is no cruise.
    if (kShortWarpFactor * D < V) {
        V = kShortWarpFactor * D;
        QLOG(PHYSICS__TRACEPOS, "Adjusting warp speed to %f for short warp.", V);
    } else {
        QLOG(PHYSICS__TRACEPOS, "Warp speed in system %u is %f", m_system != nullptr ? m_system->GetID() : 0u, V);
    }
    // Below 3 m/s (a warp under 2 m) there is no profile: the warp ends at once.
    double accelTime = 0.0, slowTime = 0.0;
    if (V > kWarpSpeedFactor) {
        // The speed grows as 3 * exp(3 * t), which reaches V after ln(V / 3) / 3 seconds. For V =
        // 3e11 that is about 8.44.
        const double lv = std::log(V / kWarpSpeedFactor);
        accelTime = lv / kWarpSpeedFactor;
        // Equals accelTime - 2/3 + D / V, the time at which V / 3 is left to go. With D = 1e12 and
        // V = 3e11 it is about 11.11.
        slowTime = ((lv - 2.0) * V + kWarpSpeedFactor * D) / (kWarpSpeedFactor * V);
    }
    QLOG(PHYSICS__TRACEPOS, "Warp will accelerate for %f s, then slow down at %f s", accelTime, slowTime);
    QLOG(PHYSICS__TRACEPOS, "Opposite warp direction is (%.13f, %.13f, %.13f)", u.x, u.y, u.z);

    delete m_warpState;
    // The stop distance is already worked into the target point, so the state keeps just the
    // distance actually flown.
    m_warpState = new WarpState{GetStamp(), D, V, accelTime, slowTime, u};
}

// Computes the position from the time since the start, not from the last position, so errors do
// not add up and a skipped tick does not shift the arrival.
void DestinyManager::_Warp()
{
    if (m_warpState == nullptr) {
        QLOG_FN(DESTINY__ERROR, "Error: _Warp() called with no warp state!");
        return;
    }
    const uint32_t id = _ID();
    const WarpState& ws = *m_warpState;
    const double t = static_cast<double>(static_cast<uint32_t>(GetStamp() - ws.startStamp)) * kTick;
    QLOG(PHYSICS__TRACEPOS, "Seconds into warp %.1f", t);
    const double D = ws.totalDistance;
    const double V = ws.warpSpeed;
    double left = 0.0, speed = 0.0;
    bool complete = false;
    // A warp too short for a profile ends here with nothing left and no speed, which puts the ball
    // exactly on the target point.
    if (!(V > kWarpSpeedFactor)) {
        complete = true;
    } else if (t < ws.accelTime) {
        // The distance covered so far; at the end of this phase it has grown to V / 3.
        const double e = std::exp(kWarpSpeedFactor * t);
        left = D - e;
        speed = kWarpSpeedFactor * e;
        _UpdateBubble(true);
        QLOG(PHYSICS__TRACEPOS, "Entity %u: Warp Accelerating: velocity %f m/s with %f m left to go.", id, speed, left);
    } else if (t < ws.slowTime) {
        // The 1/3 accounts for the V / 3 covered while accelerating, so the position has no jump
        // between the phases.
        left = D - V * (t - ws.accelTime + 1.0 / 3.0);
        speed = V;
        QLOG(PHYSICS__TRACEPOS, "Entity %u: Warp Cruising: velocity %f m/s with %f m left to go.", id, speed, left);
    } else {
        // At slowTime the exponent is about 0, giving V / 3, and from there the speed falls by a
        // factor of e per second.
        speed = std::exp(D / V + ws.accelTime - t - kSlowOffset) * V / kWarpSpeedFactor;
        if (speed < 0.0)
            speed = -speed;
        // With a decay of one factor of e per second, the distance left and the speed are the same
        // number.
        left = speed;
        QLOG(PHYSICS__TRACEPOS, "Entity %u: Warp Slowing: velocity %f m/s with %f m left to go.", id, speed, left);
        _UpdateBubble(true);
        // Compared with the ship's full speed, not the one scaled by the fraction. In the example
        // above the slowing starts at 1e11, and a ship with a top speed of 200 drops out at second
        // 32, at about 85.
        complete = m_maxShipVelocity > speed || speed < kMinWarpExitSpeed;
    }
    // The direction points back from the target, so the distance left is added along it and the
    // velocity takes the opposite sign.
    m_position = m_targetPoint + ws.direction * left;
    m_velocity = ws.direction * -speed;
    if (complete) {
        QLOG(PHYSICS__TRACEPOS, "Entity %u: Warp completed. Exit velocity %f m/s with %f m left to go.", id, speed,
             left);
        // From here on ws refers to deleted memory; only the local copies may be used.
        delete m_warpState;
        m_warpState = nullptr;
        // Only the warp without a profile ends at zero speed. The slowing phase has already
        // updated the bubble in this tick.
        if (speed == 0.0)
            _UpdateBubble(true);
        // No stop command goes out. The exit velocity stays and decays in STOP mode, so the ball
        // glides on for a while.
        Stop(false);
    }
}

/************************************************************************/
/* Movement commands                                                    */
/************************************************************************/
void DestinyManager::_TakeRequestedSpeed(bool startAtFull)
{
    // Someone who had asked for half speed keeps it; only a request of 0 is raised to full, as the
    // command would otherwise not move the ball.
    if (startAtFull && m_userSpeedFraction == 0.0)
        m_userSpeedFraction = 1.0;
    if (m_activeSpeedFraction != m_userSpeedFraction) {
        m_activeSpeedFraction = m_userSpeedFraction;
        _UpdateDerivedValues();
    }
}

// A movement command of the pilot's own replaces the align after undocking, so a later Stop really
// stops.
void DestinyManager::_EndUndockAlign()
{
    if (m_self == nullptr)
        return;
    if (Client* client = m_self->CastToClient())
        client->SetJustUndocking(false);
}

void DestinyManager::Stop(bool update)
{
    if (m_self != nullptr) {
        Client* client = m_self->CastToClient();
        if (client != nullptr && client->IsJustUndocking()) {
            // The first stop after undocking turns into an align to the undock point at full
            // speed. Clearing the mark makes this happen once.
            client->SetJustUndocking(false);
            AlignTo(client->GetUndockAlignToPoint(), true);
            SetSpeedFraction(1.0, true);
            return;
        }
    }
    // A ball already in STOP sends nothing, even if it is still coasting.
    if (m_state == Destiny::STOP)
        return;
    if (m_state == Destiny::WARP && m_warpState != nullptr) {
        // Cuts off a running warp where the ball is now. The bubble is updated because the cruise
        // phase does not do it.
        delete m_warpState;
        m_warpState = nullptr;
        _UpdateBubble(true);
    }
    m_targetEntity = std::make_pair(0u, nullptr);
    // Only the active fraction is cleared. With a top speed of 0 the goal velocity is zero, and
    // Process lets the ball coast to rest.
    m_activeSpeedFraction = 0.0;
    _UpdateDerivedValues();
    m_state = Destiny::STOP;
    if (update) {
        PyTuple* tuple = StopUpdate(_ID());
        SendSingleDestinyUpdate(&tuple);
    }
}

void DestinyManager::Follow(SystemEntity* entity, double range, bool update)
{
    if (entity == nullptr)
        return;
    _EndUndockAlign();
    // A repeated identical order changes nothing and sends nothing.
    if (m_state == Destiny::FOLLOW && m_targetEntity.first == entity->GetID() && m_targetDistance == range)
        return;
    m_state = Destiny::FOLLOW;
    m_targetEntity = std::make_pair(entity->GetID(), entity);
    m_targetDistance = range;
    _TakeRequestedSpeed(true);
    if (update) {
        DoDestiny_FollowBall du;
        du.entityID = static_cast<int32_t>(_ID());
        du.ballID = static_cast<int32_t>(entity->GetID());
        du.unknown = DestinyInt(range);
        PyTuple* tuple = du.Encode();
        SendSingleDestinyUpdate(&tuple);
    }
    // The fraction goes out whatever the value of update, since _TakeRequestedSpeed changes it
    // without telling anyone.
    SetSpeedFraction(m_activeSpeedFraction, true);
}

void DestinyManager::Orbit(SystemEntity* entity, double distance, bool update)
{
    if (entity == nullptr)
        return;
    _EndUndockAlign();
    if (m_state == Destiny::ORBIT && m_targetEntity.first == entity->GetID() && m_targetDistance == distance)
        return;
    m_state = Destiny::ORBIT;
    // One stamp ahead, so a first step taken at the next stamp has zero elapsed time.
    m_orbitStartStamp = GetStamp() + 1;
    m_targetEntity = std::make_pair(entity->GetID(), entity);
    m_targetDistance = distance;
    // A requested fraction of 0 stays 0.
    _TakeRequestedSpeed(false);
    if (update) {
        DoDestiny_Orbit du;
        du.entityID = static_cast<int32_t>(_ID());
        du.orbitEntityID = static_cast<int32_t>(entity->GetID());
        du.distance = DestinyInt(distance);
        PyTuple* tuple = du.Encode();
        SendSingleDestinyUpdate(&tuple);
    }
}

// A zero direction puts the goal at the ball's own position, and the ball slows down. The client
// gets the direction as given, while the goal point uses its unit vector.
void DestinyManager::GotoDirection(const GPoint& direction, bool update)
{
    _EndUndockAlign();
    m_state = Destiny::GOTO;
    // Far along the direction; only the direction counts.
    m_targetPoint = m_position + Unit(direction) * kDirectionReach;
    _TakeRequestedSpeed(true);
    if (update) {
        DoDestiny_GotoDirection du;
        du.entityID = static_cast<int32_t>(_ID());
        du.x = direction.x;
        du.y = direction.y;
        du.z = direction.z;
        PyTuple* tuple = du.Encode();
        SendSingleDestinyUpdate(&tuple);
    }
}

// Steers at a fixed point. A target left over from Follow or Orbit stays stored, but GOTO does not
// read it.
void DestinyManager::AlignTo(const GPoint& point, bool update)
{
    _EndUndockAlign();
    m_state = Destiny::GOTO;
    m_targetPoint = point;
    _TakeRequestedSpeed(true);
    if (update) {
        DoDestiny_GotoPoint du;
        du.entityID = static_cast<int32_t>(_ID());
        du.x = point.x;
        du.y = point.y;
        du.z = point.z;
        PyTuple* tuple = du.Encode();
        SendSingleDestinyUpdate(&tuple);
    }
}

// Only arranges the warp. The ball first aligns and gains speed in _ProcessWarp, and the profile
// is made when both suffice.
void DestinyManager::WarpTo(const GPoint& destination, double stopDistance, bool update)
{
    _EndUndockAlign();
    SetSpeedFraction(1.0, update);
    // An old profile would make _ProcessWarp skip the alignment and fly on to a point computed for
    // the previous warp.
    delete m_warpState;
    m_warpState = nullptr;
    m_state = Destiny::WARP;
    m_targetEntity = std::make_pair(0u, nullptr);
    m_targetPoint = destination;
    // Shared with Follow and Orbit, where it holds the range; here it is the distance to stay
    // short of the destination.
    m_targetDistance = stopDistance;
    if (update) {
        DoDestiny_WarpTo du;
        du.entityID = static_cast<int32_t>(_ID());
        du.dest_x = destination.x;
        du.dest_y = destination.y;
        du.dest_z = destination.z;
        du.distance = DestinyInt(stopDistance);
        du.u5 = 30;
        std::vector<PyTuple*> updates;
        updates.push_back(du.Encode());
        updates.push_back(SpecialEffect(_ID(), 0, "effects.Warping"));
        SendDestinyUpdate(updates, false);
    }
}

/************************************************************************/
/* Docking                                                              */
/************************************************************************/
PyResult DestinyManager::AttemptDockOperation()
{
    Client* client = m_self != nullptr ? m_self->CastToClient() : nullptr;
    if (client == nullptr || m_system == nullptr)
        return PyResult();
    const uint32_t stationID = client->GetDockStationID();
    if (!client->IsInSpace())
        throw PyException(MakeCustomError("You can only dock while in space."));
    SystemEntity* station = m_system->GetEntityByID(stationID);
    // The docking ID must name a station in this system; another kind of entity with that ID is
    // refused too.
    if (station == nullptr || station->GetEntityKind() != EntityKind::Station) {
        QLOG_FN(CLIENT__ERROR, "%s: Station %u not found.", client->GetName(), stationID);
        throw PyException(MakeCustomError("There is no station %u in this solar system.", stationID));
    }
    // Measured between the hulls: centres 12000 apart with radii of 9000 and 100 leave 2900.
    // Overlapping spheres give a negative value, which counts as 0.
    double gap = (station->GetPosition() - m_position).Length() - station->GetRadius() - m_radius;
    if (gap < 0.0)
        gap = 0.0;
    if (gap > kDockingRange)
        throw PyException(MakeCustomError("You are %.0f m from %s; you can dock within %.0f m.", gap,
                                          station->GetName(), kDockingRange));
    GPoint dockEntry, approach;
    VkVec3 orientation;
    // With station data the ship heads for a point 1000 out from the dock entry along its
    // orientation; without it, for the station's centre.
    if (client->services().serviceDB().GetStationInfo(stationID, nullptr, nullptr, nullptr, nullptr, &dockEntry,
                                                      &orientation))
        approach = dockEntry + orientation * 1000.0;
    else
        approach = station->GetPosition();
    GotoDirection(approach - m_position, true);

    // The move into the station deletes this manager: only locals from here on.
    ItemFactory& factory = *client->services().item_factory;
    client->MoveToLocation(stationID, GPoint());
    // A move that failed has told the client; the ship is still in space.
    if (client->GetStationID() != stationID)
        return PyResult();
    // Reached only once the docking has taken place, so a failed move leaves the pilot's targets
    // alone.
    client->AsEntity()->targets().ClearAllTargets(true);
    RefPtr<InventoryItem> ship = client->AsEntity()->Item();
    // A pilot who docks in a capsule is given a starter ship in the hangar.
    if (ship && ship->typeID() == kCapsuleTypeID) {
        static const std::pair<uint32_t, uint32_t> kStarterShips[] = {{4, 596}, {1, 601}, {8, 606}, {2, 588}};
        RefPtr<InventoryItem> character = factory.GetItem(client->GetCharacterID());
        const uint32_t race = character ? character->type().raceID() : 0;
        // Used when the character cannot be loaded or its race is not in the table; race 4, for
        // example, gets type 596.
        uint32_t shipType = 601;
        for (const auto& starter : kStarterShips)
            if (starter.first == race)
                shipType = starter.second;
        // The new ship and its move into the hangar stand or fall together.
        DBTransaction transaction;
        ItemData data(shipType, client->GetCharacterID(), 0, kFlagHangar, 1);
        // If the transaction did not begin, nothing is spawned and the null item leads to the
        // exception below.
        RefPtr<InventoryItem> rookie = transaction.Begun() ? factory.SpawnItem(data) : RefPtr<InventoryItem>();
        if (!rookie || !rookie->Move(stationID, kFlagHangar, true) || !transaction.Commit()) {
            // The spawned item is dropped before the exception leaves. The docking itself is not
            // undone.
            if (rookie)
                rookie->_Forget();
            throw PyException(MakeCustomError("Unable to generate correct rookie ship"));
        }
    }
    return PyResult();
}

/************************************************************************/
/* Effect updates                                                       */
/************************************************************************/
void DestinyManager::SendJumpOut(uint32_t stargateID)
{
    // Sent as one batch, so the stop and the effect go out together. This only tells the clients;
    // the manager's own mode and velocity stay as they are.
    std::vector<PyTuple*> updates;
    updates.push_back(StopUpdate(_ID()));
    updates.push_back(SpecialEffect(_ID(), stargateID, "effects.JumpOut"));
    SendDestinyUpdate(updates, false);
}

void DestinyManager::SendTerminalExplosion()
{
    DoDestiny_TerminalExplosion du;
    du.entityID = static_cast<int32_t>(_ID());
    du.unknown = 1206;
    PyTuple* tuple = du.Encode();
    SendSingleDestinyUpdate(&tuple);
}

// Shows the ball arriving at rest. The zero speed and velocity are only sent; the fields here are
// not changed.
void DestinyManager::SendJumpIn()
{
    std::vector<PyTuple*> updates;
    updates.push_back(SpecialEffect(_ID(), 0, "effects.JumpDriveIn"));
    updates.push_back(SpeedFractionUpdate(_ID(), 0.0));
    updates.push_back(BallVelocityUpdate(_ID(), GPoint()));
    SendDestinyUpdate(updates, false);
}

void DestinyManager::SendGateActivity()
{
    PyTuple* tuple = SpecialEffect(_ID(), 0, "effects.GateActivity");
    SendSingleDestinyUpdate(&tuple);
}

void DestinyManager::SendBoardShip(const InventoryItem& ship)
{
    PyTuple* tuple = BallInteractiveUpdate(ship.itemID(), 1);
    SendSingleDestinyUpdate(&tuple);
}

// Covers a change of hulls in one batch: the ship now in use becomes interactive, the one left
// behind stops being so, and the top speed of the new one follows. The effect is tied to this
// entity's own ID.
void DestinyManager::SendJettisonPacket(const InventoryItem& nowIn, const InventoryItem& leftBehind)
{
    std::vector<PyTuple*> updates;
    updates.push_back(SpecialEffect(_ID(), 0, "effects.Jettison"));
    updates.push_back(BallInteractiveUpdate(nowIn.itemID(), 1));
    updates.push_back(BallInteractiveUpdate(leftBehind.itemID(), 0));
    DoDestiny_SetMaxSpeed speed;
    speed.entityID = static_cast<int32_t>(nowIn.itemID());
    speed.speed = nowIn.GetAttribute(37).get_float();
    updates.push_back(speed.Encode());
    SendDestinyUpdate(updates, false);
}

void DestinyManager::SendItemDropPacket(const InventoryItem& item) {}

// The effect belongs to the item's ball, not to this entity's, but it is broadcast to this
// entity's bubble.
void DestinyManager::_SendItemEffect(const InventoryItem& item, const char* effect)
{
    PyTuple* tuple = SpecialEffect(item.itemID(), 0, effect);
    SendSingleDestinyUpdate(&tuple);
}

void DestinyManager::SendAnchorDrop(const InventoryItem& item) { _SendItemEffect(item, "effects.AnchorDrop"); }

void DestinyManager::SendAnchorLift(const InventoryItem& item) { _SendItemEffect(item, "effects.AnchorLift"); }

void DestinyManager::SendCloak(const InventoryItem& item) { _SendItemEffect(item, "effects.Cloak"); }

void DestinyManager::SendUncloak(const InventoryItem& item) { _SendItemEffect(item, "effects.Uncloak"); }

/************************************************************************/
/* Sending                                                              */
/************************************************************************/
void DestinyManager::SendSingleDestinyUpdate(PyTuple** update, bool selfOnly)
{
    // Takes over the caller's reference. The caller's pointer is cleared right after, so it cannot
    // release the tuple a second time.
    std::vector<PyTuple*> updates(1, *update);
    *update = nullptr;
    std::vector<PyTuple*> events;
    SendDestinyUpdate(updates, events, selfOnly);
}

void DestinyManager::SendDestinyUpdate(std::vector<PyTuple*>& updates, bool selfOnly)
{
    std::vector<PyTuple*> events;
    SendDestinyUpdate(updates, events, selfOnly);
}

// Takes ownership of the tuples in both lists. Whether they are queued, broadcast or dropped, both
// lists are empty on return, so callers must not use the tuples again.
void DestinyManager::SendDestinyUpdate(std::vector<PyTuple*>& updates, std::vector<PyTuple*>& events, bool selfOnly)
{
    if (m_self == nullptr) {
        ReleaseAll(updates);
        ReleaseAll(events);
        return;
    }
    if (selfOnly) {
        QLOG(DESTINY__TRACE, "[%u] Sending destiny update (%lu, %lu) to self (%u).", GetStamp(),
             static_cast<unsigned long>(updates.size()), static_cast<unsigned long>(events.size()), _ID());
        // Passes the address of the list entry itself, so a pointer changed by the queue is also
        // changed in the list released below.
        for (PyTuple*& update : updates)
            m_self->QueueDestinyUpdate(&update);
        for (PyTuple*& event : events)
            m_self->QueueDestinyEvent(&event);
    } else if (SystemBubble* bubble = m_self->Bubble()) {
        QLOG(DESTINY__TRACE, "[%u] Broadcasting destiny update (%lu, %lu)", GetStamp(),
             static_cast<unsigned long>(updates.size()), static_cast<unsigned long>(events.size()));
        bubble->BubblecastDestiny(updates, events, "destiny");
    } else {
        // Outside a bubble there is nobody to broadcast to, so the updates are logged and dropped,
        // not kept for later.
        QLOG(DESTINY__ERROR, "[%u] Cannot broadcast destiny update (%lu, %lu); entity (%u) is not in any bubble.",
             GetStamp(), static_cast<unsigned long>(updates.size()), static_cast<unsigned long>(events.size()), _ID());
    }
    ReleaseAll(updates);
    ReleaseAll(events);
}

// Sends the full state of the bubble to this entity alone, since the ego field names it as the
// viewer and would be wrong for others.
void DestinyManager::SendSetState(const SystemBubble* bubble)
{
    if (m_system == nullptr)
        return;
    DoDestiny_SetState state;
    state.stamp = static_cast<int32_t>(GetStamp());
    state.ego = static_cast<int32_t>(_ID());
    // Fills in the rest of the state; the stamp and the ego are set beforehand.
    m_system->MakeSetState(bubble, state);
    PyTuple* tuple = state.Encode();
    SendSingleDestinyUpdate(&tuple, true);
}
