#ifndef QAX_QAXSERVER_NPC_NPC_H
#define QAX_QAXSERVER_NPC_NPC_H

#include <cstdint>
#include <memory>

#include "common/utils/RefPtr.h"
#include "qax-server/npc/NPCAIMgr.h"
#include "qax-server/system/SystemEntity.h"

class PyServiceMgr;
class ServiceDB;
class SpawnEntry;

// A computer-driven ship in space: a spawned NPC, or a drone a pilot launched. It moves
// with the ship values of its item, keeps its own shield, armor and hull state (never
// written to its item), and leaves its system when it is destroyed. Its creator adds it
// with SystemManager::AddNPC. Main thread.
class NPC : public DynamicSystemEntity
{
public:
    // The ball is placed at position without an update.
    NPC(SystemManager* system, PyServiceMgr& services, const RefPtr<InventoryItem>& self, uint32_t corporationID,
        uint32_t allianceID, const GPoint& position, SpawnEntry* spawner);
    // Leaves its system first.
    ~NPC() override;

    // Nothing more to load.
    bool Load(ServiceDB& db) { return true; }
    // Places the ball without an update.
    void ForcedSetPosition(const GPoint& position);
    // One shield-boost step (attribute 637) while below the capacity (263).
    void UseShieldRecharge();
    // One armor-repair step (attribute 631), never below no damage.
    void UseArmorRepairer();

    // The target locks, then the behaviour.
    void Process() override;
    EntityKind GetEntityKind() const override { return EntityKind::NPC; }
    bool IsNPC() const override { return true; }
    NPC* CastToNPC() override { return this; }
    const NPC* CastToNPC() const override { return this; }
    void QueueDestinyUpdate(PyTuple** update) override {}
    void QueueDestinyEvent(PyTuple** event) override {}
    SystemManager* System() const override { return m_system; }
    void EncodeDestiny(Buffer& into) const override;
    // From its own hit points; over a missing or zero hit-point attribute the shield reads
    // empty and armor and structure whole.
    void GetDamageState(DoDestinyDamageState& into) const override;
    uint32_t GetCorporationID() const override { return m_corporationID; }
    uint32_t GetAllianceID() const override { return m_allianceID; }
    // Its behaviour hears when it loses a target and when something starts locking it.
    void TargetLost(SystemEntity* who) override;
    void TargetedAdd(SystemEntity* who) override;
    // The NPC form: its own shield, armor and hull members take the hit (maxima and
    // resonances from its item); the hit notifications and the damage state always go out.
    bool ApplyDamage(Damage& damage) override;
    // Stops, explodes, pays its bounty and the security bonus to the killing client and
    // leaves the system for good (its item deleted).
    void Killed(Damage& damage) override;

    SpawnEntry* GetSpawner() const { return m_spawner; }
    NPCAIMgr& AI() { return *m_AI; }
    double GetShieldCharge() const { return m_shieldCharge; }
    double GetArmorDamage() const { return m_armorDamage; }
    double GetHullDamage() const { return m_hullDamage; }

protected:
    // The bounty (attribute 481) to a killing client, with its journal row, in one
    // transaction; nothing to anyone else.
    void _AwardBounty(SystemEntity* killer);
    // Tells the spawner, once, that this NPC is gone.
    void _ReportDepop();

    SystemManager* const m_system;
    PyServiceMgr& m_services;
    SpawnEntry* const m_spawner;
    const uint32_t m_corporationID;
    const uint32_t m_allianceID;
    double m_shieldCharge;
    double m_armorDamage;
    double m_hullDamage;
    std::unique_ptr<NPCAIMgr> m_AI;
    bool m_depopReported;
    // Its item was deleted with its kill.
    bool m_itemDeleted;
};

// Spawns make their NPCs of this class.
void RegisterNPCClasses();

#endif
