// The damage model and kills, with the seed pilot in a real Player in a booted system:
// the three layers of a hit, what the hit tells the one hit and its lockers, and what a
// kill leaves behind (a capsule, rows gone, a bounty with its journal row, security).

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CombatTestSupport.h"
#include "common/log/logsys.h"
#include "qax-server/npc/NPC.h"
#include "support/LogCapture.h"
#include "support/PacketTrees.h"

namespace {

// A record's three layers, kept by the test.
struct Layers : public DamageLayers {
    double shield = 0, armor = 0, hull = 0;
    double ShieldCharge() const override { return shield; }
    void SetShieldCharge(double v) override { shield = v; }
    double ArmorDamage() const override { return armor; }
    void SetArmorDamage(double v) override { armor = v; }
    double HullDamage() const override { return hull; }
    void SetHullDamage(double v) override { hull = v; }
};

class DamageTest : public CombatTest
{
protected:
    // The container's hull and resonances: every layer resonance 1 unless set.
    void SetLayers(uint32_t itemID, double armorHP, double hullHP, double armorKinetic = 1.0,
                   double resonance = 1.0)
    {
        SetAttr(itemID, 265, armorHP);
        SetAttr(itemID, 9, hullHP);
        for (uint32_t attr : {271u, 272u, 273u, 274u, 267u, 268u, 270u, 974u, 975u, 976u, 977u})
            SetAttr(itemID, attr, resonance);
        SetAttr(itemID, 269, armorKinetic * resonance);
    }
    // Names of the events in a destiny queue or recorded list.
    static std::vector<std::string> Names(const std::vector<const PyTuple*>& tuples)
    {
        std::vector<std::string> names;
        for (const PyTuple* t : tuples)
            names.push_back(t->GetItem(0)->AsString()->content());
        return names;
    }
    // The value after a notification's name at position i, as text.
    static std::string Arg(const PyTuple* t, size_t i)
    {
        const PyRep* v = t->GetItem(i + 1);
        if (v->IsString())
            return v->AsString()->content();
        if (v->IsInt())
            return std::to_string(v->AsInt()->value());
        if (v->IsFloat())
            return std::to_string(v->AsFloat()->value());
        return "?";
    }
    // A spawned NPC raider in the system at position, with no spawner.
    NPC* SpawnRaider(const GPoint& position)
    {
        ItemData data(16000, 1, combat::kSystem, 0, "Raider", position);
        RefPtr<InventoryItem> item = factory->SpawnItem(data);
        EXPECT_TRUE(item);
        if (!item)
            return nullptr;
        NPC* npc = new NPC(system, *services, item, 1000125, 0, position, nullptr);
        system->AddNPC(npc);
        return npc;
    }
};

TEST_F(DamageTest, TheThreeLayersTakeAHitInTurn)
{
    const uint32_t item = combat::kContainer;
    struct Case {
        const char* name;
        int roll;
        double kinetic;
        double shield, armorHP, armorDamage, hullHP, hullDamage, armorKinetic;
        double applied, shieldAfter, armorAfter, hullAfter;
        bool killed;
    };
    const Case cases[] = {
        {"roll 0 leaves the resonated hit as it is", 0, 100, 500, 0, 0, 300, 0, 1, 100, 400, 0, 0, false},
        {"roll 5 is half as much again", 5, 100, 500, 0, 0, 300, 0, 1, 150, 350, 0, 0, false},
        {"a hit equal to the shield stays there", 0, 100, 100, 1000, 0, 300, 0, 1, 100, 0, 0, 0, false},
        // 50 of 200 on the shield; three quarters go on, resonated afresh by the armor.
        {"a shield of 50 passes three quarters on", 0, 200, 50, 1000, 0, 300, 0, 0.5, 125, 0, 75, 0, false},
        {"the armor takes what it has left", 0, 100, 0, 100, 40, 300, 0, 1, 100, 0, 100, 40, false},
        {"a hit below the structure left", 0, 99, 0, 0, 0, 300, 200, 1, 99, 0, 0, 299, false},
        {"a hit that ends exactly at the structure kills", 0, 100, 0, 0, 0, 300, 200, 1, 100, 0, 0, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLayers(item, c.armorHP, c.hullHP, c.armorKinetic);
        RefPtr<InventoryItem> target = factory->GetItem(item);
        ASSERT_TRUE(target);
        SystemEntity* entity = system->GetEntityByID(item);
        ASSERT_NE(nullptr, entity);
        Layers layers;
        layers.shield = c.shield;
        layers.armor = c.armorDamage;
        layers.hull = c.hullDamage;
        const Damage hit(nullptr, RefPtr<InventoryItem>(), c.kinetic, 0, 0, 0, 10);
        const DamageOutcome out = ApplyDamageToLayers(*entity, *target, hit, layers, false, c.roll);
        EXPECT_NEAR(c.applied, out.applied, 1e-9);
        EXPECT_NEAR(c.shieldAfter, layers.shield, 1e-9);
        EXPECT_NEAR(c.armorAfter, layers.armor, 1e-9);
        EXPECT_NEAR(c.hullAfter, layers.hull, 1e-9);
        EXPECT_EQ(c.killed, out.killed);
        EXPECT_EQ(c.roll, out.roll);
    }
}

TEST_F(DamageTest, AHitTellsTheOneHitAndItsLockersWithTheTextOfTheRoll)
{
    Undock();
    SetAttr(combat::kShip, 264, 1000.0);
    Attacker* locker = NewAttacker(900001, combat::kNearStation + GPoint(1000, 0, 0));
    locker->Lock(player);
    player->Clear();
    RefPtr<InventoryItem> turret = factory->GetItem(combat::kAutocannon);
    ASSERT_TRUE(turret);

    SetDamageRollForTesting(2);
    Damage hit(locker, turret, 40, 0, 0, 0, 10);
    EXPECT_FALSE(player->ApplyDamage(hit));
    // Shield kinetic resonance 0.6, boosted by 0.2: 28.8.
    EXPECT_NEAR(1000.0 - 28.8, Attr(combat::kShip, 264), 1e-9);

    // The shield's new charge, then the hit and its text.
    const std::vector<const PyTuple*> own = player->Events();
    ASSERT_EQ((std::vector<std::string>{"OnModuleAttributeChange", "OnEffectHit", "OnDamageMessage"}), Names(own));
    EXPECT_EQ("900001", Arg(own[1], 0));
    EXPECT_EQ("10", Arg(own[1], 1));
    EXPECT_EQ(std::to_string(combat::kShip), Arg(own[1], 2));
    EXPECT_EQ("AttackHit3R", Arg(own[2], 0));

    // The locker: the same hit, the text of the others with the weapon's type, then the
    // new damage state as an update.
    ASSERT_EQ((std::vector<std::string>{"OnEffectHit", "OnDamageMessage"}), Attacker::Names(locker->events));
    const PyTuple* other = locker->events[1];
    EXPECT_EQ("AttackHit3", Arg(other, 0));
    EXPECT_NE(std::string::npos, qaxtest::Repr(other).find("484")) << qaxtest::Repr(other);
    ASSERT_EQ((std::vector<std::string>{"OnDamageStateChange"}), Attacker::Names(locker->updates));

    // Resonances of 0 everywhere: no damage, nothing sent, not killed.
    for (uint32_t attr : {271u, 272u, 273u, 274u, 267u, 268u, 269u, 270u, 974u, 975u, 976u, 977u})
        SetAttr(combat::kShip, attr, 0.0);
    player->Clear();
    locker->Forget();
    EXPECT_FALSE(player->ApplyDamage(hit));
    EXPECT_TRUE(player->Events().empty());
    EXPECT_TRUE(locker->events.empty() && locker->updates.empty());
}

TEST_F(DamageTest, AShipKillLeavesTheCapsuleAndTakesTheShipAndItsCargo)
{
    Undock();
    const GPoint where = player->GetPosition();
    SetAttr(combat::kShip, 264, 0.0);
    SetAttr(combat::kShip, 265, 0.0);
    SetAttr(combat::kShip, 9, 50.0);
    SetAttr(combat::kShip, 3, 0.0);
    Attacker* locker = NewAttacker(900001, where + GPoint(500, 0, 0));
    locker->Lock(player);

    Damage hit(locker, RefPtr<InventoryItem>(), 500, 0, 0, 0, 10);
    EXPECT_TRUE(player->ApplyDamage(hit));

    // The pilot flies on in a capsule named after it, where the ship was.
    const uint32_t capsule = player->GetShipID();
    ASSERT_NE(combat::kShip, capsule);
    EXPECT_EQ("Arlen Voss's Capsule/670/30001407", Value("SELECT CONCAT(itemName, '/', typeID, '/', locationID)"
                                                         " FROM entity WHERE itemID = " + std::to_string(capsule)));
    EXPECT_LT((player->GetPosition() - where).Length(), 1.0);
    EXPECT_EQ(std::to_string(capsule) + "/57",
              Value("SELECT CONCAT(locationID, '/', flag) FROM entity WHERE itemID = 140000001"));
    EXPECT_TRUE(player->IsInSpace());
    // The ship, its fitted turret and its cargo are gone, and not in memory either.
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID IN (140000002, 140000009, 140000010)"));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity_attributes WHERE itemID = 140000002"));
    EXPECT_FALSE(factory->GetItem(combat::kShip));
    // The locker lost the ship it had locked.
    EXPECT_EQ(std::vector<uint32_t>{combat::kShip}, locker->lost);
    EXPECT_TRUE(locker->targets().HasNoTargets());

    // The capsule lost: the pilot wakes up in a new capsule at the clone's station, and the
    // lost one is gone.
    SetAttr(capsule, 9, 10.0);
    Damage again(locker, RefPtr<InventoryItem>(), 500, 0, 0, 0, 10);
    EXPECT_TRUE(player->ApplyDamage(again));
    EXPECT_EQ(combat::kStation, player->GetStationID());
    EXPECT_EQ(nullptr, system->GetEntityByID(capsule));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID = " + std::to_string(capsule)));
    const uint32_t woken = player->GetShipID();
    EXPECT_NE(capsule, woken);
    EXPECT_EQ("670/60004420/4", Value("SELECT CONCAT(typeID, '/', locationID, '/', flag) FROM entity WHERE itemID = " +
                                      std::to_string(woken)));
    EXPECT_EQ("60004420/30001407",
              Value("SELECT CONCAT(stationID, '/', solarSystemID) FROM character_ WHERE characterID = 140000001"));
}

TEST_F(DamageTest, ACapsuleThatDocksFindsAStarterShipOnlyWhenTheDockHappens)
{
    Undock();
    SetAttr(combat::kShip, 264, 0.0);
    SetAttr(combat::kShip, 265, 0.0);
    SetAttr(combat::kShip, 9, 50.0);
    SetAttr(combat::kShip, 3, 0.0);
    Attacker* attacker = NewAttacker(900001, player->GetPosition() + GPoint(500, 0, 0));
    Damage hit(attacker, RefPtr<InventoryItem>(), 500, 0, 0, 0, 10);
    ASSERT_TRUE(player->ApplyDamage(hit));
    const std::string capsule = std::to_string(player->GetShipID());
    const std::string starters = "SELECT COUNT(*) FROM entity WHERE typeID IN (596, 601, 606, 588)"
                                 " AND locationID = 60004420 AND flag = 4";
    const int before = std::stoi(Value(starters));
    player->SetDockStationID(combat::kStation);

    // The capsule cannot move into the station: no dock, and no starter ship either.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TRIGGER qax_fail BEFORE UPDATE ON entity FOR EACH ROW BEGIN"
                                   " IF OLD.itemID = " + capsule +
                                   " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END"));
    EXPECT_NO_THROW(player->Destiny()->AttemptDockOperation());
    ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER IF EXISTS qax_fail"));
    EXPECT_TRUE(player->IsInSpace());
    EXPECT_EQ(std::to_string(before), Value(starters));

    // The dock that happens leaves one in the hangar.
    EXPECT_NO_THROW(player->Destiny()->AttemptDockOperation());
    EXPECT_EQ(combat::kStation, player->GetStationID());
    EXPECT_EQ(std::to_string(before + 1), Value(starters));
}

TEST_F(DamageTest, AKillOfAContainerCreditsTheKillerAndIsNotBroughtBack)
{
    Undock();
    SetLayers(combat::kContainer, 0, 300);
    SetAttr(combat::kContainer, 252, -0.25);
    const double security = player->GetSecurityRating();
    RefPtr<InventoryItem> turret = factory->GetItem(combat::kAutocannon);
    Damage hit(player, turret, 1000, 0, 0, 0, 10);
    ASSERT_NE(nullptr, system->GetEntityByID(combat::kContainer));
    EXPECT_TRUE(system->GetEntityByID(combat::kContainer)->ApplyDamage(hit));
    EXPECT_DOUBLE_EQ(security - 0.25, player->GetSecurityRating());
    EXPECT_EQ(nullptr, system->GetEntityByID(combat::kContainer));
    system->Process();
    // The container and what it held are gone for good: a new boot does not find them.
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID = 140000100 OR locationID = 140000100"));
    entities.DeleteClients();
    player = nullptr;
    entities.DeleteSystems();
    SystemManager* booted = GetBootedSystem(entities, combat::kSystem);
    ASSERT_NE(nullptr, booted);
    EXPECT_EQ(nullptr, booted->GetEntityByID(combat::kContainer));
}

TEST_F(DamageTest, AnNPCKillPaysItsBountyToTheKillingClientOnly)
{
    Undock();
    const double balance = player->GetBalance();
    const double security = player->GetSecurityRating();
    RefPtr<InventoryItem> turret = factory->GetItem(combat::kAutocannon);

    // Resonances of 0 still tell of the hit, with damage 0, and a damage state.
    NPC* tough = SpawnRaider(combat::kNearStation + GPoint(0, 2000, 0));
    ASSERT_NE(nullptr, tough);
    for (uint32_t attr : {271u, 272u, 273u, 274u, 267u, 268u, 269u, 270u, 974u, 975u, 976u, 977u})
        tough->Item()->SetAttribute(attr, 0.0, false);
    Attacker* locker = NewAttacker(900002, combat::kNearStation);
    locker->Lock(tough);
    Damage nothing(player, turret, 100, 0, 0, 0, 10);
    EXPECT_FALSE(tough->ApplyDamage(nothing));
    EXPECT_EQ((std::vector<std::string>{"OnEffectHit", "OnDamageMessage"}), Attacker::Names(locker->events));
    EXPECT_EQ((std::vector<std::string>{"OnDamageStateChange"}), Attacker::Names(locker->updates));

    // Killed by the player: the bounty, one journal row for the character, the security
    // bonus, and the NPC is gone with its item.
    NPC* raider = SpawnRaider(combat::kNearStation + GPoint(0, 1000, 0));
    ASSERT_NE(nullptr, raider);
    const uint32_t raiderID = raider->GetID();
    Damage kill(player, turret, 100000, 0, 0, 0, 10);
    EXPECT_TRUE(raider->ApplyDamage(kill));
    EXPECT_DOUBLE_EQ(balance + 15000.0, player->GetBalance());
    EXPECT_DOUBLE_EQ(security + 0.02, player->GetSecurityRating());
    EXPECT_EQ("140000001/10/" + std::to_string(raiderID) + "/140000001/15000/Bounty",
              Value("SELECT CONCAT(characterID, '/', refTypeID, '/', ownerID1, '/', ownerID2, '/', amount, '/', reason)"
                    " FROM market_journal WHERE reason = 'Bounty'"));
    EXPECT_EQ(nullptr, system->GetEntityByID(raiderID));
    system->Process();
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID = " + std::to_string(raiderID)));

    // Killed by another NPC-like entity: refused, logged, nothing paid.
    LogCapture log;
    const bool was = log_type_info[NPC__TRACE].enabled;
    log_type_info[NPC__TRACE].enabled = 1;
    NPC* other = SpawnRaider(combat::kNearStation + GPoint(0, 3000, 0));
    ASSERT_NE(nullptr, other);
    const uint32_t otherID = other->GetID();
    Damage byNPC(tough, tough->Item(), 100000, 0, 0, 0, 10);
    EXPECT_TRUE(other->ApplyDamage(byNPC));
    log_type_info[NPC__TRACE].enabled = was;
    EXPECT_TRUE(log.Contains("Refusing to award bounty on " + std::to_string(otherID) + " to non-client " +
                             std::to_string(tough->GetID())))
        << log.Text();
    EXPECT_DOUBLE_EQ(balance + 15000.0, player->GetBalance());
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM market_journal WHERE reason = 'Bounty'"));
}

}  // namespace
