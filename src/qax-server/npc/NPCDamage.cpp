// An NPC under fire: its own layers take the hits; its death pays the killer.

#include "qax-server/npc/NPC.h"

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-server/account/AccountDB.h"
#include "qax-server/core/Client.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/system/Damage.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/SystemManager.h"

namespace {

// The NPC's members; member writes tell nobody.
class NPCLayers : public DamageLayers
{
public:
    // Holds references, so writes land directly in the NPC's members and the object must not
    // outlive them. Shield is kept as charge left, armor and hull as damage taken.
    NPCLayers(double& shield, double& armor, double& hull) : mShield(shield), mArmor(armor), mHull(hull) {}

    double ShieldCharge() const override { return mShield; }
    void SetShieldCharge(double value) override { mShield = value; }
    double ArmorDamage() const override { return mArmor; }
    void SetArmorDamage(double value) override { mArmor = value; }
    double HullDamage() const override { return mHull; }
    void SetHullDamage(double value) override { mHull = value; }

private:
    double& mShield;
    double& mArmor;
    double& mHull;
};

const uint32_t kBountyRefType = 10;
const uint32_t kWalletKey = 1000;

}  // namespace

bool NPC::ApplyDamage(Damage& damage)
{
    // The item is dereferenced below, so an NPC without one takes no damage.
    if (!m_self)
        return false;
    NPCLayers layers(m_shieldCharge, m_armorDamage, m_hullDamage);
    const DamageOutcome outcome = ApplyDamageToLayers(*this, *m_self, damage, layers, true);
    return FinishHit(*this, damage, outcome);
}

// Rewards come first, while the entity and its item are still in place; then it leaves the system,
// and its item is deleted last.
void NPC::Killed(Damage& damage)
{
    if (m_destiny != nullptr)
        m_destiny->Stop(true);
    DynamicSystemEntity::Killed(damage);
    Client* killer = FindKillingClient(damage);
    _AwardBounty(killer != nullptr ? killer->AsEntity() : damage.source);
    // This reference of its own keeps the item alive through DestroyEntity, for the deletion and
    // the log line below.
    RefPtr<InventoryItem> item = m_self;
    // Security rating changes just for a player's kill; an item without the attribute adds 0.0.
    if (killer != nullptr && item)
        killer->AddSecurityRating(item->HasAttribute(252) ? item->GetAttribute(252).get_float() : 0.0);
    _ReportDepop();
    if (m_system != nullptr)
        m_system->DestroyEntity(this);
    if (!item)
        return;
    // A destroyed NPC (a launched drone among them) does not come back.
    DBTransaction transaction;
    if (!transaction.Begun() || !item->Delete() || !transaction.Commit())
        QLOG(ITEM__ERROR, "%s (%u): The destroyed item could not be deleted.", item->itemName().c_str(),
             item->itemID());
    else
        m_itemDeleted = true;
}

// Pays the bounty on the NPC's item to a killing player. Without an item or the attribute the
// bounty is 0 and nothing is paid.
void NPC::_AwardBounty(SystemEntity* killer)
{
    const double bounty = m_self && m_self->HasAttribute(481) ? m_self->GetAttribute(481).get_float() : 0.0;
    // Written as a negation so that NaN is turned away too.
    if (!(bounty > 0.0))
        return;
    Client* client = killer != nullptr ? killer->CastToClient() : nullptr;
    if (client == nullptr) {
        QLOG(NPC__TRACE, "Refusing to award bounty on %u to non-client %u", GetID(),
             killer != nullptr ? killer->GetID() : 0);
        return;
    }
    // The money and its journal row, or neither.
    DBTransaction transaction;
    bool ok = transaction.Begun() && client->AddBalance(bounty);
    // AddBalance has already run, so GetBalance gives the new balance for the row: 1000 with a
    // bounty of 250 is entered as amount 250, balance 1250.
    if (ok)
        ok = AccountDB().AddJournalEntry(client->GetCharacterID(), kBountyRefType, GetID(), client->GetCharacterID(),
                                         "", client->GetAccountID(), kWalletKey, bounty, client->GetBalance(),
                                         "Bounty");
    if (!ok || !transaction.Commit())
        QLOG_FN(CLIENT__ERROR, "%s: Failed to record bountry of %f from death of %u (type %u)", client->GetName(),
                bounty, GetID(), m_self->typeID());
}
