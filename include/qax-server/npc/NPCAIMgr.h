#ifndef QAX_QAXSERVER_NPC_NPCAIMGR_H
#define QAX_QAXSERVER_NPC_NPCAIMGR_H

#include <cstdint>

#include "common/time/Timer.h"

class NPC;
class SystemEntity;

// The behaviour of one NPC: idle until something targets it, then it locks its aggressor,
// chases, follows or orbits it and fires on a weapon cycle; it also runs its shield
// booster and armor repairer. Ranges are held squared. Main thread, inside the entity pass.
class NPCAIMgr
{
public:
    enum State : uint32_t { Idle = 0, Chasing = 1, Following = 2, Engaged = 3 };

    // Reads the ranges (416, 665, 247) and the booster and repairer periods (636, 630) from
    // the NPC's item; the first shot may come at once.
    explicit NPCAIMgr(NPC* npc);

    // At most once every 50 ms however often it is called.
    void Process();
    // Another entity started locking the NPC.
    void Targeted(SystemEntity* by);
    // The NPC lost one of its own targets.
    void TargetLost(SystemEntity* who);

    State GetState() const { return m_state; }

protected:
    void CheckAttacks(SystemEntity* target);
    void _EnterChasing(SystemEntity* target);
    void _EnterFollowing(SystemEntity* target);
    void _EnterEngaged(SystemEntity* target);
    void _EnterIdle();
    void _SendWeaponEffect(const char* effect, SystemEntity* target);

    // An attribute of the NPC's item, 0 when it has none.
    double _Attribute(uint32_t attributeID) const;

    State m_state;
    double m_entityFlyRange2;
    double m_entityChaseMaxDistance2;
    double m_entityAttackRange2;
    NPC* const m_npc;
    Timer m_processTimer;
    Timer m_mainAttackTimer;
    Timer m_shieldBoosterTimer;
    Timer m_armorRepairTimer;
};

#endif
