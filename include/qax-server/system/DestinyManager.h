#ifndef QAX_QAXSERVER_SYSTEM_DESTINYMANAGER_H
#define QAX_QAXSERVER_SYSTEM_DESTINYMANAGER_H

#include <cstdint>
#include <vector>

#include "qax-server/system/DestinyBinary.h"
#include "vektal/VkTypes.h"

class DynamicSystemEntity;
class PyTuple;
class SystemBubble;
class SystemManager;

// The movement engine of one ball: its position, velocity and mode, and the way its
// destiny updates reach the clients (to the owner alone, or bubblecast to the owner's
// bubble). Owned by its dynamic entity. Its updates carry the stamp of the global
// destiny tick (DestinyTick). Main thread.
class DestinyManager
{
public:
    DestinyManager(DynamicSystemEntity* self, SystemManager* system);
    ~DestinyManager();
    DestinyManager(const DestinyManager&) = delete;
    DestinyManager& operator=(const DestinyManager&) = delete;

    // One destiny step (one second of motion).
    void Process();

    const GPoint& GetPosition() const { return m_position; }
    const GPoint& GetVelocity() const { return m_velocity; }
    Destiny::BallMode GetState() const { return m_state; }
    double GetSpeedFraction() const { return m_activeSpeedFraction; }
    double GetUserSpeedFraction() const { return m_userSpeedFraction; }

    // Places the ball; with update the bubble is told ("SetBallPosition"). The ball's
    // bubble is re-evaluated either way, a change announced only with update.
    void SetPosition(const GPoint& point, bool update);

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
    DynamicSystemEntity* const m_self;
    SystemManager* const m_system;

    GPoint m_position;
    GPoint m_velocity;
    Destiny::BallMode m_state;
    double m_userSpeedFraction;
    double m_activeSpeedFraction;
};

#endif
