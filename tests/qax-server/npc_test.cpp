// NPCs: their own hit points and repairs, their ball, and their behaviour against a player in
// space with the clock stepped: locked, they lock back, chase, follow or orbit and fire; a
// spawned NPC killed pays its bounty and its spawn waits for the next; a despawn leaves no row.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CombatTestSupport.h"
#include "SpaceTestSupport.h"
#include "support/PacketTrees.h"
#include "common/time/Timer.h"
#include "common/utils/Buffer.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-server/npc/NPC.h"
#include "qax-server/spawn/SpawnManager.h"
#include "qax-server/system/DestinyBinary.h"
#include "qax-server/system/DestinyManager.h"

namespace {

const uint32_t kRaider = 16000;

class NPCTest : public CombatTest
{
protected:
    void TearDown() override
    {
        CombatTest::TearDown();
        spawns.reset();
    }
    // A raider at position, of a spawn entry or of nobody.
    NPC* NewRaider(const GPoint& position, SpawnEntry* spawner = nullptr)
    {
        ItemData data(kRaider, 1000046, combat::kSystem, 0, "", position);
        RefPtr<InventoryItem> item = factory->SpawnItem(data);
        EXPECT_TRUE(item);
        if (!item)
            return nullptr;
        NPC* npc = new NPC(system, *services, item, 1000046, 0, position, spawner);
        system->AddNPC(npc);
        return npc;
    }
    // One second of the game: the clock, a destiny tick and a pass.
    void Second()
    {
        SetMSClockForTesting(GetMSClock() + 1000);
        DestinyTick::StepForTesting();
        system->ProcessDestiny();
        system->Process();
    }
    double Distance(SystemEntity* a, SystemEntity* b) { return (a->GetPosition() - b->GetPosition()).Length(); }
    std::string Count(const std::string& where) { return Value("SELECT COUNT(*) FROM " + where); }

    std::unique_ptr<SpawnManager> spawns;
};

TEST_F(NPCTest, ItsOwnHitPointsRepairsAndBall)
{
    NPC* npc = NewRaider(combat::kNearStation + GPoint(0, 0, 20000));
    ASSERT_NE(nullptr, npc);
    // 264 = 263 = 300: whole.
    DoDestinyDamageState state;
    npc->GetDamageState(state);
    EXPECT_DOUBLE_EQ(1.0, state.shield);
    EXPECT_DOUBLE_EQ(1.0, state.armor);
    EXPECT_DOUBLE_EQ(1.0, state.structure);
    EXPECT_EQ(100000.0, state.tau);

    // A boost at or above the capacity changes nothing; below it adds all of 637 (25).
    npc->UseShieldRecharge();
    EXPECT_DOUBLE_EQ(300.0, npc->GetShieldCharge());
    SetAttr(npc->GetID(), 264, 0.0);  // not read again: the charge is the NPC's own
    Damage hit(player, factory->GetItem(combat::kAutocannon), 290, 0, 0, 0, 10);
    SetDamageRollForTesting(0);
    npc->ApplyDamage(hit);
    ASSERT_LT(npc->GetShieldCharge(), 300.0);
    const double charge = npc->GetShieldCharge();
    npc->UseShieldRecharge();
    EXPECT_DOUBLE_EQ(charge + 25.0, npc->GetShieldCharge());
    // No armor damage: nothing to repair.
    npc->UseArmorRepairer();
    EXPECT_DOUBLE_EQ(0.0, npc->GetArmorDamage());

    // A STOP ball with flags 0x05 and no velocity, however it moves.
    npc->Destiny()->GotoDirection(GPoint(1, 0, 0), false);
    Second();
    ASSERT_GT(npc->GetVelocity().Length(), 0.0);
    Buffer ball;
    npc->EncodeDestiny(ball);
    ASSERT_GE(ball.size(), 38u + 25u + 36u);
    EXPECT_EQ(Destiny::STOP, ball.data()[8]);
    EXPECT_EQ(0x05, ball.data()[37]);
    double velocity[3];
    std::memcpy(velocity, ball.data() + 38 + 25 + 4, sizeof(velocity));
    EXPECT_EQ(0.0, velocity[0]);
    EXPECT_EQ(0.0, velocity[1]);
    EXPECT_EQ(0.0, velocity[2]);
}

TEST_F(NPCTest, LockedItLocksBackChasesAndFires)
{
    Undock();
    SystemEntity* ship = player->AsEntity();
    // 40 km away: beyond the chase range (30 km).
    NPC* npc = NewRaider(ship->GetPosition() + GPoint(40000, 0, 0));
    ASSERT_NE(nullptr, npc);
    EXPECT_EQ(NPCAIMgr::Idle, npc->AI().GetState());
    // Once the player's lock is complete the NPC hears of it: too far to engage, it chases and
    // locks back; its first shot, out of range, costs it a weapon cycle and makes it follow.
    ASSERT_TRUE(ship->targets().StartTargeting(npc, 1));
    EXPECT_EQ(NPCAIMgr::Idle, npc->AI().GetState());
    Second();
    EXPECT_TRUE(npc->targets().IsTargeting(ship));
    EXPECT_EQ(NPCAIMgr::Following, npc->AI().GetState());
    EXPECT_EQ(Destiny::FOLLOW, npc->Destiny()->GetState());
    EXPECT_EQ(ship->GetID(), npc->Destiny()->GetTargetID());

    // It closes in at its top speed (280 m/s) to its fly range (3 km).
    const double shield = Attr(combat::kShip, 264);
    int seconds = 0;
    while (Distance(npc, ship) > 5000.0 && seconds < 300) {
        Second();
        ++seconds;
    }
    EXPECT_LE(Distance(npc, ship), 5000.0);
    EXPECT_GT(seconds, 100);
    EXPECT_NE(NPCAIMgr::Idle, npc->AI().GetState());
    // In range its weapon cycle (4 s) hits the ship and shows the laser to the bubble.
    RecordingEntity watcher(900100, npc->GetPosition());
    system->AddEntity(&watcher);
    for (int i = 0; i < 5; ++i)
        Second();
    EXPECT_LT(Attr(combat::kShip, 264), shield);
    bool laser = false;
    for (const PyTuple* update : watcher.updates)
        laser = laser || qaxtest::Repr(update).find("'effects.Laser'") != std::string::npos;
    EXPECT_TRUE(laser);
    system->RemoveEntity(&watcher);

    // The player drops its lock and goes: once the NPC has no target it stops being busy.
    npc->targets().ClearTargets(false);
    Second();
    EXPECT_EQ(NPCAIMgr::Idle, npc->AI().GetState());
}

TEST_F(NPCTest, LockedNearbyItOrbitsOrFollowsByDistance)
{
    Undock();
    SystemEntity* ship = player->AsEntity();
    const struct {
        double distance;
        double maxTargets;
        NPCAIMgr::State state;
        Destiny::BallMode mode;
        bool locksBack;
    } cases[] = {
        {5000.0, 1, NPCAIMgr::Engaged, Destiny::ORBIT, true},       // within attack range: orbits at 157
        {20000.0, 1, NPCAIMgr::Following, Destiny::FOLLOW, true},   // within chase range
        {5000.0, 0, NPCAIMgr::Idle, Destiny::STOP, false},          // may hold no target: back to idle
    };
    for (const auto& c : cases) {
        NPC* npc = NewRaider(ship->GetPosition() + GPoint(0, c.distance, 0));
        ASSERT_NE(nullptr, npc);
        SetAttr(npc->GetID(), 192, c.maxTargets);
        ASSERT_TRUE(ship->targets().StartTargeting(npc, 1));
        Second();
        Second();
        EXPECT_EQ(c.locksBack, npc->targets().IsTargeting(ship)) << c.distance;
        EXPECT_EQ(c.state, npc->AI().GetState()) << c.distance;
        if (c.mode != Destiny::STOP) {
            EXPECT_EQ(c.mode, npc->Destiny()->GetState()) << c.distance;
        }
        if (c.mode == Destiny::ORBIT) {
            EXPECT_EQ(5000.0, npc->Destiny()->GetTargetDistance());
        }
        ship->targets().ClearTargets(false);
        npc->targets().ClearTargets(false);
    }
}

TEST_F(NPCTest, ASpawnedNPCKilledPaysAndItsSpawnWaits)
{
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO spawns VALUES (20, 1, 0, 0, 30, 30, 30001407);"
        "INSERT INTO spawnBounds VALUES (20, 0, 120010000000, 0, 30005010000)"));
    RegisterNPCClasses();
    spawns.reset(new SpawnManager(*system, *services));
    ASSERT_TRUE(spawns->Load());
    spawns->DoInitialSpawn();
    SpawnEntry& patrol = *spawns->Spawns().at(20);
    ASSERT_EQ(3u, patrol.SpawnedIDs().size());
    NPC* npc = system->GetEntityByID(*patrol.SpawnedIDs().begin())->CastToNPC();
    ASSERT_NE(nullptr, npc);
    EXPECT_EQ(&patrol, npc->GetSpawner());

    Undock();
    const double balance = player->GetBalance();
    const uint32_t id = npc->GetID();
    Damage kill(player, factory->GetItem(combat::kAutocannon), 100000, 0, 0, 0, 10);
    EXPECT_TRUE(npc->ApplyDamage(kill));
    EXPECT_DOUBLE_EQ(balance + 15000.0, player->GetBalance());
    system->Process();
    EXPECT_EQ(2u, patrol.SpawnedIDs().size());
    EXPECT_EQ(0u, patrol.SpawnedIDs().count(id));
    EXPECT_EQ("0", Count("entity WHERE itemID = " + std::to_string(id)));

    // The other two leave space with the system: their rows go, the spawn waits 30 s.
    entities.DeleteClients();
    player = nullptr;
    entities.DeleteSystems();
    system = nullptr;
    EXPECT_TRUE(patrol.SpawnedIDs().empty());
    EXPECT_EQ(30000, patrol.SpawnTimer().GetDuration());
    EXPECT_EQ("0", Count("entity WHERE typeID = 16000 AND ownerID = 1000046"));
}

}  // namespace

namespace {

TEST(PendingLockTest, ALockNotYetCompleteEndsWithItsTarget)
{
    // An NPC starts locking whoever locks it; that one may go before the lock completes.
    for (bool withDestruction : {true, false}) {
        RecordingEntity locker(900201, GPoint(0, 0, 0));
        std::unique_ptr<RecordingEntity> target(new RecordingEntity(900202, GPoint(100, 0, 0)));
        ASSERT_TRUE(locker.targets().StartTargeting(target.get(), 1000));
        if (withDestruction)
            target->targets().DoDestruction();
        target.reset();
        EXPECT_TRUE(locker.targets().HasNoTargets()) << withDestruction;
        SetMSClockForTesting(GetMSClock() + 2000);
        locker.targets().Process();
    }
}

}  // namespace
