/*
 * Runs a computer-controlled ship in space: its position, damage, targets and AI. The spawn
 * manager creates it through a registered maker, and from then on each tick runs the base entity
 * and then the AI, which also hears about targeting. Shield is kept as the charge that remains,
 * armor and hull as damage taken. On destruction it leaves the system, tells its spawner and, if
 * it was spawned, deletes its item.
 */
#include "qax-server/npc/NPC.h"

#include <cmath>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/spawn/SpawnManager.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/SystemManager.h"

namespace {

const double kDamageTau = 100000.0;

// value / the item's attribute, 0 when the attribute is missing or not positive.
double Ratio(double value, const InventoryItem& item, uint32_t attributeID)
{
    const double denominator = item.AttributeOrZero(attributeID).get_float();
    return denominator > 0.0 && std::isfinite(denominator) ? value / denominator : 0.0;
}

}  // namespace

NPC::NPC(SystemManager* system, PyServiceMgr& services, const RefPtr<InventoryItem>& self, uint32_t corporationID,
         uint32_t allianceID, const GPoint& position, SpawnEntry* spawner)
    : DynamicSystemEntity(nullptr, self),
      m_system(system),
      m_services(services),
      m_spawner(spawner),
      m_corporationID(corporationID),
      m_allianceID(allianceID),
      m_shieldCharge(0.0),
      m_armorDamage(0.0),
      m_hullDamage(0.0),
      m_depopReported(false),
      m_itemDeleted(false)
{
    m_destiny = _NewDestiny(this, system);
    // It flies as its ship does, not with the engine's defaults.
    if (self)
        m_destiny->SetShipCapabilities(*self);
    m_AI.reset(new NPCAIMgr(this));
    ForcedSetPosition(position);
    if (self)
        m_shieldCharge = self->GetAttribute(264).get_float();
}

// The system is asked first whether it still knows this very object under its ID, so another
// entity is not removed by mistake.
NPC::~NPC()
{
    // Whoever removed it already is not told twice.
    if (m_system != nullptr && m_system->GetEntityByID(GetID()) == this)
        m_system->RemoveNPC(this);
    _ReportDepop();
    m_targets.DoDestruction();
    // A spawned NPC leaves nothing behind when it leaves space; a launched drone's item
    // stays its pilot's.
    if (m_spawner != nullptr && m_self && !m_itemDeleted) {
        // Deleting and committing count as one step. A failure is only logged, as destruction goes
        // on regardless.
        DBTransaction transaction;
        if (!transaction.Begun() || !m_self->Delete() || !transaction.Commit())
            QLOG(ITEM__ERROR, "%s (%u): The item of a despawned NPC could not be deleted.", m_self->itemName().c_str(),
                 m_self->itemID());
    }
}

// Tells the spawner at most once and does nothing for an NPC without one. The flag is set before
// the call, so a call back into this method cannot report again.
void NPC::_ReportDepop()
{
    if (m_spawner == nullptr || m_depopReported)
        return;
    m_depopReported = true;
    m_spawner->SpawnDepopped(GetID());
}

void NPC::TargetLost(SystemEntity* who) { m_AI->TargetLost(who); }

void NPC::TargetedAdd(SystemEntity* who) { m_AI->Targeted(who); }

void RegisterNPCClasses()
{
    SpawnManager::Maker() = [](SystemManager& system, const RefPtr<InventoryItem>& item, uint32_t corporationID,
                               uint32_t allianceID, const GPoint& position, SpawnEntry* spawner) -> DynamicSystemEntity* {
        // The NPC is complete only after Load, which follows construction and gets the service
        // database.
        NPC* npc = new NPC(&system, system.GetServiceMgr(), item, corporationID, allianceID, position, spawner);
        npc->Load(system.GetServiceMgr().serviceDB());
        return npc;
    };
}

void NPC::ForcedSetPosition(const GPoint& position) { _ForcedSetPosition(this, position); }

void NPC::UseShieldRecharge()
{
    if (m_shieldCharge < m_self->GetAttribute(263).get_float())
        m_shieldCharge += m_self->GetAttribute(637).get_float();
}

void NPC::UseArmorRepairer()
{
    if (m_armorDamage > 0.0) {
        m_armorDamage -= m_self->GetAttribute(631).get_float();
        // Damage stops at zero: 5 points less a repair of 20 would leave -15, and the armor would
        // be reported as more than full.
        if (m_armorDamage < 0.0)
            m_armorDamage = 0.0;
    }
}

void NPC::Process()
{
    SystemEntity::Process();
    m_AI->Process();
}

void NPC::EncodeDestiny(Buffer& into) const { EncodeStoppedBall(*this, into); }

// Gives shield, armor and structure as fractions of their maximum. Armor and hull are stored as
// damage, hence the subtraction: 30 damage of 120 gives 0.75. Without an item the shield reads 0
// and the other two read 1.
void NPC::GetDamageState(DoDestinyDamageState& into) const
{
    into.shield = m_self ? Ratio(m_shieldCharge, *m_self, 263) : 0.0;
    into.tau = kDamageTau;
    into.timestamp = GetFileTimeNow();
    into.armor = 1.0 - (m_self ? Ratio(m_armorDamage, *m_self, 265) : 0.0);
    into.structure = 1.0 - (m_self ? Ratio(m_hullDamage, *m_self, 9) : 0.0);
}
