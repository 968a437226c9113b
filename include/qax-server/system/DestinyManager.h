#ifndef QAX_QAXSERVER_SYSTEM_DESTINYMANAGER_H
#define QAX_QAXSERVER_SYSTEM_DESTINYMANAGER_H

#include <cstdint>
#include <utility>
#include <vector>

#include "qax-server/core/PyCallable.h"
#include "qax-server/system/DestinyBinary.h"
#include "vektal/VkTypes.h"

class DynamicSystemEntity;
class InventoryItem;
class PyTuple;
class SystemBubble;
class SystemEntity;
class SystemManager;

// The movement engine of one ball: its position, velocity and mode with its goal, the
// ship values speed and acceleration follow from, and the way its destiny updates reach
// the clients (to the owner alone, or bubblecast to the owner's bubble). Owned by its
// dynamic entity. Once per destiny tick Process moves the ball by one second of motion;
// the commands change the mode and tell the bubble. Every update carries the stamp of
// the global destiny tick (DestinyTick). Main thread.
//
// The maths never yields NaN or infinity:
// - a goal on the ball's own position gives no direction: the goal velocity is zero and
//   the ball coasts;
// - a ball without mass or agility (time constant 0) takes its goal velocity at once;
// - a warp stop distance beyond the ship's distance to the destination means the ship is
//   there already; a warp of less than kMinWarpDistance ends at once where it starts;
// - a ship whose warp attributes (1281, 600) give no positive speed warps at the system's
//   warp speed;
// - a warp also ends once its speed falls below 1 m/s, for a ship without a top speed;
// - the orbit's turn towards the tangent point is skipped at zero distance;
// - speed fractions are held to [0, 1].
class DestinyManager
{
public:
    // Warps shorter than this (metres) end at once.
    static constexpr double kMinWarpDistance = 2.0;

    DestinyManager(DynamicSystemEntity* self, SystemManager* system);
    ~DestinyManager();
    DestinyManager(const DestinyManager&) = delete;
    DestinyManager& operator=(const DestinyManager&) = delete;

    // The global tick's stamp (DestinyTick).
    static uint32_t GetStamp();

    // One destiny step (one second of motion).
    void Process();

    const GPoint& GetPosition() const { return m_position; }
    const GPoint& GetVelocity() const { return m_velocity; }
    Destiny::BallMode GetState() const { return m_state; }
    double GetSpeedFraction() const { return m_activeSpeedFraction; }
    double GetUserSpeedFraction() const { return m_userSpeedFraction; }
    double GetMaxVelocity() const { return m_maxVelocity; }
    double GetAccelerationFactor() const { return m_accelerationFactor; }
    double GetVelocityAdjuster() const { return m_velocityAdjuster; }
    const GPoint& GetTargetPoint() const { return m_targetPoint; }
    double GetTargetDistance() const { return m_targetDistance; }
    // The followed or orbited entity's id, 0 for none.
    uint32_t GetTargetID() const { return m_targetEntity.first; }
    double GetRadius() const { return m_radius; }
    double GetMass() const { return m_mass; }
    double GetMaxShipVelocity() const { return m_maxShipVelocity; }
    double GetAgility() const { return m_shipAgility; }
    bool IsWarping() const { return m_warpState != nullptr; }

    // Mass (4), radius (162), inertia (559), agility (70) and top speed (37) of the item.
    // Sends nothing.
    void SetShipCapabilities(const InventoryItem& ship);
    // The same values given directly.
    void SetShipValues(double radius, double mass, double maxVelocity, double agility, double inertia);
    // Held to [0, 1] (anything else that is not a number counts as 0).
    void SetSpeedFraction(double fraction, bool update);
    // At rest at once, in STOP; a warp state stays.
    void Halt(bool update);
    // Places the ball; with update the bubble is told ("SetBallPosition"). The ball's
    // bubble is re-evaluated either way, a change announced only with update.
    void SetPosition(const GPoint& point, bool update);
    // The entity left the system: a ball following or orbiting it stops.
    void EntityRemoved(const SystemEntity* entity);

    // Movement commands; with update the bubble is told.
    void Stop(bool update);
    void Follow(SystemEntity* entity, double range, bool update);
    void Orbit(SystemEntity* entity, double distance, bool update);
    void GotoDirection(const GPoint& direction, bool update);
    void AlignTo(const GPoint& point, bool update);
    void WarpTo(const GPoint& destination, double stopDistance, bool update);

    // The owner's client docks at the station of its last dock request: turns towards
    // the station's approach and moves into the station (a pilot in a capsule finds a
    // starter ship there). Refused (a "CustomError", nothing changed) unless the client is
    // in space, the station is in its system and the ship is within kDockingRange of the
    // station's surface. This manager is gone once the dock is done.
    PyResult AttemptDockOperation();

    // Effect updates.
    void SendJumpOut(uint32_t stargateID);
    void SendTerminalExplosion();
    void SendJumpIn();
    void SendGateActivity();
    void SendBoardShip(const InventoryItem& ship);
    void SendJettisonPacket(const InventoryItem& nowIn, const InventoryItem& leftBehind);
    void SendItemDropPacket(const InventoryItem& item);
    void SendAnchorDrop(const InventoryItem& item);
    void SendAnchorLift(const InventoryItem& item);
    void SendCloak(const InventoryItem& item);
    void SendUncloak(const InventoryItem& item);

    // Takes *update over and nulls it.
    void SendSingleDestinyUpdate(PyTuple** update, bool selfOnly = false);
    // Take the values over and empty the lists. Self only: to the owner's queues;
    // otherwise bubblecast ("destiny") to the owner's bubble, or dropped with an error
    // line when the owner is in no bubble.
    void SendDestinyUpdate(std::vector<PyTuple*>& updates, bool selfOnly);
    void SendDestinyUpdate(std::vector<PyTuple*>& updates, std::vector<PyTuple*>& events, bool selfOnly);
    // The full picture of the bubble ("SetState"), to the owner alone.
    void SendSetState(const SystemBubble* bubble);

private:
    struct WarpState {
        uint32_t startStamp;
        double totalDistance;
        double warpSpeed;
        double accelTime;
        double slowTime;
        GPoint direction;
    };

    void _UpdateDerivedValues();
    // The followed or orbited entity as the system has it now (null when gone).
    SystemEntity* _TargetEntity() const;
    // The target is gone or its pilot changed ships.
    bool _TargetLost(const SystemEntity* target) const;
    void _MoveAccel();
    // Integration towards a goal velocity over one tick.
    void _Move(const GPoint& goalVelocity);
    void _Follow();
    void _Orbit();
    void _ProcessWarp();
    void _InitWarp();
    void _Warp();
    void _UpdateBubble(bool notify);
    // The requested speed fraction comes into force (0 becomes 1.0 when startAtFull).
    void _TakeRequestedSpeed(bool startAtFull);
    void _SendItemEffect(const InventoryItem& item, const char* effect);
    // Any movement command but a stop ends the undock alignment.
    void _EndUndockAlign();
    uint32_t _ID() const;

    DynamicSystemEntity* const m_self;
    SystemManager* const m_system;

    GPoint m_position;
    GPoint m_velocity;
    double m_maxVelocity;
    double m_accelerationFactor;
    double m_velocityAdjuster;
    // Time constant of the ship (mass x agility / 1e6 s); 0 answers at once.
    double m_tau;
    Destiny::BallMode m_state;
    double m_userSpeedFraction;
    double m_activeSpeedFraction;
    GPoint m_targetPoint;
    double m_targetDistance;
    uint32_t m_orbitStartStamp;
    // The pointer is only used without a system (it is looked up by id otherwise).
    std::pair<uint32_t, SystemEntity*> m_targetEntity;
    double m_radius;
    double m_mass;
    double m_maxShipVelocity;
    double m_shipAgility;
    double m_shipInertia;
    WarpState* m_warpState;
};

// How close a ship's surface must come to a station's surface to dock, and to a
// stargate's surface to jump, metres.
constexpr double kDockingRange = 2500.0;
constexpr double kJumpRange = 2500.0;

// Converts a distance for a destiny update, held to the 32-bit range.
int32_t DestinyInt(double value);

#endif
