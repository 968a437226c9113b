// NPC spawns: the spawn configuration of a system as loaded, the first spawn at boot with its
// formation, and the wait for the next one once every NPC of it is gone.

#include <cmath>
#include <ctime>

#include "BootedSpaceTest.h"
#include "common/time/Timer.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/spawn/SpawnManager.h"
#include "support/LogCapture.h"

namespace {

// The SQL texts below spell this type out as 16000, so a change here must be made there as well.
const uint32_t kRaider = 16000;

// An NPC as the spawn sees it: tells its spawner when it goes.
class TestNPC : public InertItemEntity<DynamicSystemEntity, InventoryItem>
{
public:
    TestNPC(const RefPtr<InventoryItem>& item, SystemManager* system, PyServiceMgr& services, const GPoint& position,
            SpawnEntry* spawner, uint32_t corporationID)
        : InertItemEntity(item, system, services), spawner(spawner), corporationID(corporationID)
    {
        // The base constructor takes no position, so it is set here, before the maker hands the
        // entity out.
        ForcedSetPosition(position);
    }
    // The entity leaves its system first and reports to the spawner last. Both steps use GetID(),
    // which still works because the base part is destroyed only after this body.
    ~TestNPC() override
    {
        // The pointer is compared, not just the id, so an object the system does not hold under
        // this id is left out of RemoveNPC().
        if (m_system->GetEntityByID(GetID()) == this)
            m_system->RemoveNPC(this);
        if (spawner != nullptr)
            spawner->SpawnDepopped(GetID());
    }
    EntityKind GetEntityKind() const override { return EntityKind::NPC; }
    uint32_t GetCorporationID() const override { return corporationID; }

    SpawnEntry* const spawner;
    const uint32_t corporationID;
};

// Matches the signature SpawnManager::Maker() expects. The allianceID is accepted for that reason
// alone; the test NPC does not keep it.
DynamicSystemEntity* MakeTestNPC(SystemManager& system, const RefPtr<InventoryItem>& item, uint32_t corporationID,
                                 uint32_t allianceID, const GPoint& position, SpawnEntry* spawner)
{
    return new TestNPC(item, &system, system.GetServiceMgr(), position, spawner, corporationID);
}

class SpawnTest : public BootedSpaceTest
{
protected:
    void SetUp() override
    {
        BootedSpaceTest::SetUp();
        // The clock stands at 1000000 ms until a test moves it, so the moment a timer runs out can
        // be worked out exactly.
        SetMSClockForTesting(1000000);
        RegisterSpawnClasses(SpaceClasses());
        // Has to be set before a test calls Boot(), since the first spawn already happens there.
        SpawnManager::Maker() = &MakeTestNPC;
    }
    void TearDown() override
    {
        BootedSpaceTest::TearDown();
        // The maker is static state that outlives the fixture, so it is reset for the tests that
        // follow, once the base teardown is done.
        SpawnManager::Maker() = nullptr;
    }

    // The cast is unchecked: it relies on RegisterSpawnClasses() in SetUp() having made
    // SpawnManager the class in use.
    static SpawnManager& Spawns(SystemManager* system) { return *static_cast<SpawnManager*>(system->GetSpawnManager()); }
    // Takes a table name with an optional WHERE part. The count comes back as text, so callers
    // compare it with "3", not 3.
    static std::string Count(const std::string& where)
    {
        std::string value;
        EXPECT_TRUE(TestDatabase::QueryValue("SELECT COUNT(*) FROM " + where, value));
        return value;
    }
};

TEST_F(SpawnTest, ASpawnComesAtBootInAColumnAndAgainAfterItIsGone)
{
    // Only the patrol, always the same.
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM spawns WHERE spawnID = 2"));
    // Booting comes after the change to the table, because the spawn configuration is read and the
    // first NPCs are placed during the boot.
    SystemManager* cindral = Boot(kCindral);
    SpawnEntry& patrol = *Spawns(cindral).Spawns().at(1);
    ASSERT_EQ(3u, patrol.SpawnedIDs().size());
    EXPECT_FALSE(patrol.SpawnTimer().Enabled());
    const GPoint p(150300160000.0, 0.0, 60200050000.0);
    // The column rises by 1000 per NPC: y is 0, 1000 and 2000. This works because the ids are in a
    // sorted set, so the loop meets the NPCs by rising id, the order of their places.
    double y = 0.0;
    for (uint32_t id : patrol.SpawnedIDs()) {
        SystemEntity* npc = cindral->GetEntityByID(id);
        ASSERT_NE(nullptr, npc);
        EXPECT_EQ(EntityKind::NPC, npc->GetEntityKind());
        EXPECT_EQ(1000046u, static_cast<DynamicSystemEntity*>(npc)->GetCorporationID());
        EXPECT_EQ(p.x, npc->GetPosition().x);
        EXPECT_EQ(y, npc->GetPosition().y);
        EXPECT_EQ(p.z, npc->GetPosition().z);
        EXPECT_EQ(kRaider, npc->Item()->typeID());
        y += 1000.0;
    }
    EXPECT_EQ("3", Count("entity WHERE typeID = 16000 AND ownerID = 1000046 AND locationID = 30001409"));

    // Nothing more while they live; once the last is gone the next comes 600 to 900 s later.
    cindral->ProcessDestiny();
    EXPECT_EQ(3u, patrol.SpawnedIDs().size());
    // A copy is needed: each delete below runs SpawnDepopped(), which takes the id out of the
    // entry's own set and would upset a loop over it.
    const std::set<uint32_t> first = patrol.SpawnedIDs();
    for (uint32_t id : first)
        delete cindral->GetEntityByID(id);
    EXPECT_TRUE(patrol.SpawnedIDs().empty());
    ASSERT_TRUE(patrol.SpawnTimer().Enabled());
    EXPECT_GE(patrol.SpawnTimer().GetDuration(), 600000);
    EXPECT_LE(patrol.SpawnTimer().GetDuration(), 900000);
    // At exactly the duration the timer has not run out yet; it takes one millisecond more. With a
    // wait of 700000 ms, nothing comes at 1700000 and the next three come at 1700001.
    SetMSClockForTesting(1000000 + patrol.SpawnTimer().GetDuration());
    cindral->ProcessDestiny();
    EXPECT_TRUE(patrol.SpawnedIDs().empty());
    SetMSClockForTesting(1000000 + patrol.SpawnTimer().GetDuration() + 1);
    cindral->ProcessDestiny();
    EXPECT_EQ(3u, patrol.SpawnedIDs().size());
    // The new NPCs are new items with ids of their own, so the two sets must differ.
    EXPECT_NE(first, patrol.SpawnedIDs());

    // A report of an NPC the entry does not hold, while it waits, still restarts its timer.
    LogCapture log;
    patrol.SpawnDepopped(1);
    EXPECT_TRUE(log.Contains("SpawnDepopped() called for NPC 1 on spawn entry 1, but that NPC is not in our spawned list."));
}

TEST_F(SpawnTest, RollsTheChanceOfEachNPCAndRearmsWhenNoneComes)
{
    // Group 3 comes to nothing in both possible ways: five NPCs with a chance of 0, and none with
    // a chance of 1. Its shortest and longest wait are both 60 s, which makes the timer's length
    // predictable.
    ASSERT_TRUE(TestDatabase::Exec(
        "DELETE FROM spawns WHERE spawnID = 1;"
        "UPDATE spawnGroupEntries SET quantity = 20, probability = 0.5 WHERE spawnGroupID = 2;"
        "INSERT INTO spawnGroups VALUES (3, 'Nobody', 0);"
        "INSERT INTO spawnGroupEntries VALUES (3, 16000, 5, 0, 1000046, 1000046), (3, 16000, 0, 1, 1000046, 1000046);"
        "INSERT INTO spawns VALUES (3, 3, 0, 0, 60, 60, 30001409);"
        "INSERT INTO spawnBounds VALUES (3, 0, 1, 2, 3)"));
    SystemManager* cindral = Boot(kCindral);
    // Somewhere on the segment, each of the 20 with a chance of one half (all 20 or none: 2^-19).
    SpawnEntry& lone = *Spawns(cindral).Spawns().at(2);
    EXPECT_GT(lone.SpawnedIDs().size(), 0u);
    EXPECT_LT(lone.SpawnedIDs().size(), 20u);
    const GPoint a(-229999000000.0, 0.0, -159999000000.0), b(-229000000000.0, 0.0, -159000000000.0);
    const GPoint first = cindral->GetEntityByID(*lone.SpawnedIDs().begin())->GetPosition();
    // The distances to the two ends add up to the segment's length only for a point on the
    // segment. That length is about 1.41e9, so the tolerance of 1.0 covers no more than rounding.
    EXPECT_NEAR((first - a).Length() + (b - first).Length(), (b - a).Length(), 1.0);
    // A group none of whose NPCs comes waits again, at once.
    SpawnEntry& nobody = *Spawns(cindral).Spawns().at(3);
    EXPECT_TRUE(nobody.SpawnedIDs().empty());
    EXPECT_TRUE(nobody.SpawnTimer().Enabled());
    EXPECT_EQ(60000, nobody.SpawnTimer().GetDuration());
}

TEST_F(SpawnTest, LoadingDropsWhatCannotSpawn)
{
    // The stored time is in seconds of the real clock, not of the test clock, so it is built from
    // std::time().
    const int64_t later = static_cast<int64_t>(std::time(nullptr)) + 100;
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO spawnGroups VALUES (10, 'Big', 7), (11, 'Unused', 0);"
        "INSERT INTO spawnGroupEntries VALUES (10, 16000, 300, 1, 1, 2), (11, 16000, 1, 1, 1, 2), (99, 16000, 1, 1, 1, 2);"
        "INSERT INTO spawns VALUES"
        " (10, 10, 0, " + std::to_string(later) + ", 1, 2, 30001408),"  // later: waits until then
        " (11, 99, 0, 0, 1, 2, 30001408),"                            // no such group
        " (12, 10, 5, 0, 1, 2, 30001408),"                            // no such bounds type
        " (13, 10, 0, 0, 1, 2, 30001408),"                            // two points for one
        " (14, 10, 1, 0, 1, 2, 30001408),"                            // only point 3
        " (15, 10, 6, 0, 1, 2, 30001408);"                            // loads, never spawns
        "INSERT INTO spawnBounds VALUES (10, 0, 1, 2, 3), (13, 0, 0, 0, 0), (13, 1, 1, 1, 1), (14, 3, 5, 5, 5),"
        " (15, 0, 0, 0, 0), (15, 1, 9, 9, 9), (10, 400, 1, 1, 1)"));
    SpawnDB db;
    SpawnGroupMap groups;
    SpawnEntryMap entries;
    LogCapture log;
    ASSERT_TRUE(db.LoadSpawnGroups(kBrask, groups));
    // The groups must be loaded first, since each entry looks up its group in that map.
    ASSERT_TRUE(db.LoadSpawnEntries(kBrask, groups, entries));
    // Group 11 is left out because no spawn of this system uses it, and the row for 99 has no
    // group to belong to.
    ASSERT_EQ(1u, groups.size());
    const SpawnGroup& big = *groups.at(10);
    EXPECT_EQ("Big", big.name);
    EXPECT_EQ(7u, big.formation);
    ASSERT_EQ(1u, big.entries.size());
    // The quantity wraps at 256: 300 - 256 = 44.
    EXPECT_EQ(44, big.entries[0].quantity);
    EXPECT_EQ(2u, big.entries[0].corporationID);

    EXPECT_EQ((std::vector<uint32_t>{10, 15}), [&] {
        std::vector<uint32_t> ids;
        for (const auto& e : entries)
            ids.push_back(e.first);
        return ids;
    }());
    // 100 s ahead gives 100000 ms; the 2000 allow for the seconds that pass between writing the
    // row and loading it.
    EXPECT_NEAR(100000, entries.at(10)->SpawnTimer().GetDuration(), 2000);
    EXPECT_EQ(1u, entries.at(10)->Bounds().size());
    // The number of points is the highest index plus one, not the number of rows: entry 14 has
    // only point 3 and is counted as 4. A point out of range costs entry 10 that point alone,
    // while a wrong count costs the whole entry.
    for (const char* line : {"Error loading spawn entry 11: Unable to find spawn group 99. Skipping.",
                             "Error loading spawn entry 12: Bounds type 5 is invalid. Skipping.",
                             "Invalid number of bounds points specified in spawn entry 13 with type 0: 2 != 1",
                             "Invalid number of bounds points specified in spawn entry 14 with type 1: 4 != 2",
                             "Spawn entry 14 removed due to invalid bounds.",
                             "Bound point 400 of spawn entry 10 is out of range. Skipping."})
        EXPECT_TRUE(log.Contains(line)) << line;

    // The two-point shape never spawns: its line comes each time its timer fires.
    SetMSClockForTesting(GetMSClock() + 10);
    SystemManager* brask = Boot(kBrask);
    // This entry was loaded by hand above and belongs to no system, so it is processed by hand
    // too.
    entries.at(15)->Process(*brask, *services);
    EXPECT_TRUE(log.Contains("Invalid bounds type 6 on spawn entry 15 when spawning..."));
    EXPECT_TRUE(entries.at(15)->SpawnedIDs().empty());

    // A system without spawns loads nothing, and that is no failure.
    SpawnGroupMap none;
    SpawnEntryMap noEntries;
    EXPECT_TRUE(db.LoadSpawnGroups(kAldermoor, none));
    EXPECT_TRUE(db.LoadSpawnEntries(kAldermoor, none, noEntries));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(noEntries.empty());
}

}  // namespace
