// Target locks between stand-in entities, with the clock stepped by the test: the limit
// and the range edge, completion, the two sides of a lock as it is dropped, and the
// broadcast to the lockers.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CombatTestSupport.h"
#include "SpaceTestSupport.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/npc/NPC.h"
#include "qax-server/system/TargetManager.h"
#include "support/LogCapture.h"

namespace {

// Switches one typed log on while it lives.
class LogOn
{
public:
    // The initializer list reads the old flag before the body sets it to 1, so the destructor can
    // put back what was there, even when a failed ASSERT leaves the test early.
    explicit LogOn(LogType type) : mType(type), mSaved(log_type_info[type].enabled) { log_type_info[type].enabled = 1; }
    ~LogOn() { log_type_info[mType].enabled = mSaved; }

private:
    LogType mType;
    decltype(log_type_info[0].enabled) mSaved;
};

// A stand-in that records what its target locks tell it, as "add 2", "lost 3", ...
class LockingEntity : public RecordingEntity
{
public:
    LockingEntity(uint32_t id, const GPoint& position) : RecordingEntity(id, position) {}

    // Calls SystemEntity::Process by name, so Pass reaches the base entity's processing directly
    // and does not depend on how RecordingEntity treats it.
    void Process() override { SystemEntity::Process(); }
    void TargetAdded(SystemEntity* who) override { heard.push_back("add " + std::to_string(who->GetID())); }
    void TargetLost(SystemEntity* who) override { heard.push_back("lost " + std::to_string(who->GetID())); }
    void TargetedAdd(SystemEntity* who) override { heard.push_back("otheradd " + std::to_string(who->GetID())); }
    void TargetedLost(SystemEntity* who) override { heard.push_back("otherlost " + std::to_string(who->GetID())); }
    void TargetsCleared() override { heard.push_back("clear"); }

    // Notices in the order they came. Tests compare the whole vector, so a repeated, extra or
    // reordered notice fails as surely as a missing one.
    std::vector<std::string> heard;
};

class TargetsTest : public ::testing::Test
{
protected:
    // Starts each test from the same clock reading; Pass only adds to the current one.
    void SetUp() override { SetMSClockForTesting(100000); }

    // The fixture owns the entity and the caller gets a plain pointer. Growing the vector moves
    // only the unique_ptrs, so earlier pointers stay valid. Entities lie on the x axis, which
    // makes the distance between two of them the difference of their x values.
    LockingEntity* Make(uint32_t id, double x)
    {
        entities.emplace_back(new LockingEntity(id, GPoint(x, 0, 0)));
        return entities.back().get();
    }
    // One pass of every entity with the clock moved on by ms.
    void Pass(int32_t ms)
    {
        // The clock moves before any entity is processed, so all of them see the same time within
        // one pass. They run in the order they were made.
        SetMSClockForTesting(GetMSClock() + ms);
        for (auto& e : entities)
            e->Process();
    }

    std::vector<std::unique_ptr<LockingEntity>> entities;
};

// With self at 0, the entity at 50000.0 is accepted and the one at 50000.1 refused, so the range
// limit itself is still in range. The refused request must not use up an entry: one edge target
// and three near ones make exactly four.
TEST_F(TargetsTest, TheLimitOfFourEntriesAndTheRangeEdge)
{
    LockingEntity* self = Make(1, 0);
    LockingEntity* atEdge = Make(2, 50000.0);
    LockingEntity* beyond = Make(3, 50000.1);
    std::vector<LockingEntity*> near;
    for (uint32_t id = 10; id < 15; ++id)
        near.push_back(Make(id, 1000.0));

    EXPECT_FALSE(self->targets().StartTargeting(beyond, 1000));
    EXPECT_TRUE(self->targets().StartTargeting(atEdge, 1000));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(self->targets().StartTargeting(near[i], 1000)) << i;
    // Four entries, none locked yet: the fifth is refused.
    EXPECT_EQ(4u, self->targets().TargetCount());
    // This target is well in range at 1000 and not yet targeted, so the entry limit is what
    // refuses it.
    EXPECT_FALSE(self->targets().StartTargeting(near[3], 1000));
    EXPECT_EQ(4u, self->targets().TargetCount());

    // The list counts locks still running as well. The reference it returns belongs to the test,
    // which has to release it.
    PyList* targets = self->targets().GetTargets();
    EXPECT_EQ(4u, targets->size());
    PyDecRef(targets);
    // Nobody is told before a lock completes.
    for (auto& e : entities)
        EXPECT_TRUE(e->heard.empty()) << e->GetID();
    // The target learns of its locker at completion, not when the lock starts.
    EXPECT_FALSE(atEdge->targets().HasTargeters());
}

TEST_F(TargetsTest, SelfAndDuplicateRequestsAreRefused)
{
    // The refusal messages are checked through this log type, which may be off by default.
    LogOn trace(TARGET__TRACE);
    LogCapture log;
    LockingEntity* self = Make(1, 0);
    LockingEntity* other = Make(2, 100);
    EXPECT_FALSE(self->targets().StartTargeting(self, 0));
    // Has to come before the duplicate request below, which writes this very text. Targeting
    // oneself is refused without that message.
    EXPECT_FALSE(log.Contains("Told to start targeting"));
    // The clock is not moved in this test, so the 5000 ms lock is still running when the second
    // request arrives.
    EXPECT_TRUE(self->targets().StartTargeting(other, 5000));
    EXPECT_FALSE(self->targets().StartTargeting(other, 0));
    EXPECT_TRUE(log.Contains("Told to start targeting 2, but we are already processing them. Ignoring request."));
    EXPECT_TRUE(log.Contains("1 started targeting 2 (5000 ms lock time)"));
}

TEST_F(TargetsTest, ALockCompletesOnceAfterItsTime)
{
    LockingEntity* self = Make(1, 0);
    LockingEntity* other = Make(2, 100);
    ASSERT_TRUE(self->targets().StartTargeting(other, 0));
    // Even a lock time of 0 needs the clock to pass the due time: at exactly the due time the lock
    // is still running, one millisecond later it is done.
    Pass(0);
    // By default GetTarget finds completed locks only; passing false also finds one still running.
    EXPECT_EQ(nullptr, self->targets().GetTarget(2));
    EXPECT_EQ(other, self->targets().GetTarget(2, false));
    Pass(1);
    EXPECT_EQ(other, self->targets().GetTarget(2));
    EXPECT_EQ(std::vector<std::string>{"add 2"}, self->heard);
    EXPECT_EQ(std::vector<std::string>{"otheradd 1"}, other->heard);
    EXPECT_TRUE(other->targets().IsTargetedBy(self));
    // Later passes must not announce the same lock again, so both sides still hold a single entry.
    Pass(1000);
    EXPECT_EQ(1u, self->heard.size());
    EXPECT_EQ(1u, other->heard.size());

    // A longer lock waits for its time: not at 1500 ms, at 1501.
    LockingEntity* third = Make(3, 200);
    // The clock stands at 101001 here (100000 + 0 + 1 + 1000), so the lock is due at 102501. The
    // first pass lands exactly on that and the next one goes past it.
    ASSERT_TRUE(self->targets().StartTargeting(third, 1500));
    Pass(1500);
    EXPECT_EQ(nullptr, self->targets().GetTarget(3));
    Pass(1);
    EXPECT_EQ(third, self->targets().GetTarget(3));
}

TEST_F(TargetsTest, ClearingALockStillRunningLeavesBothSidesEmpty)
{
    LogOn trace(TARGET__TRACE);
    LogCapture log;
    LockingEntity* self = Make(1, 0);
    LockingEntity* other = Make(2, 100);
    ASSERT_TRUE(self->targets().StartTargeting(other, 10000));
    // The locker is told "lost 2" although the lock had not completed. The target had no record of
    // the locker yet, so its side logs the mismatch and tells its entity nothing.
    self->targets().ClearTarget(other);
    EXPECT_TRUE(self->targets().HasNoTargets());
    EXPECT_FALSE(other->targets().HasTargeters());
    EXPECT_TRUE(log.Contains("2 was notified of targeted lost by 1, but they did not have us targeted in the first "
                             "place."));
    EXPECT_EQ(std::vector<std::string>{"lost 2"}, self->heard);
    // Runs well past the 10000 ms lock time: an entry left behind would complete here and show up
    // as "otheradd 1".
    Pass(20000);
    EXPECT_TRUE(other->heard.empty());
}

TEST_F(TargetsTest, ClearAllTellsEveryLockerAndClearsOwnTargets)
{
    LockingEntity* victim = Make(1, 0);
    LockingEntity* a = Make(2, 100);
    LockingEntity* b = Make(3, 200);
    LockingEntity* mine = Make(4, 300);
    ASSERT_TRUE(a->targets().StartTargeting(victim, 0));
    ASSERT_TRUE(b->targets().StartTargeting(victim, 0));
    ASSERT_TRUE(victim->targets().StartTargeting(mine, 0));
    // All three locks have lock time 0, so one pass completes them. The notices from that are then
    // wiped, leaving only what ClearAllTargets causes.
    Pass(1);
    for (auto& e : entities)
        e->heard.clear();

    victim->targets().ClearAllTargets(true);
    EXPECT_EQ(std::vector<std::string>{"lost 1"}, a->heard);
    EXPECT_EQ(std::vector<std::string>{"lost 1"}, b->heard);
    // Its own targets go without a TargetLost, with one TargetsCleared.
    EXPECT_EQ(std::vector<std::string>{"clear"}, victim->heard);
    // The victim's own target hears of the drop from the other side, as a locker that went away.
    EXPECT_EQ(std::vector<std::string>{"otherlost 1"}, mine->heard);
    for (auto& e : entities) {
        EXPECT_TRUE(e->targets().HasNoTargets()) << e->GetID();
        EXPECT_FALSE(e->targets().HasTargeters()) << e->GetID();
    }
}

TEST_F(TargetsTest, EveryLockerGetsItsOwnCopy)
{
    LockingEntity* victim = Make(1, 0);
    LockingEntity* a = Make(2, 100);
    LockingEntity* b = Make(3, 200);
    ASSERT_TRUE(a->targets().StartTargeting(victim, 0));
    ASSERT_TRUE(b->targets().StartTargeting(victim, 0));
    Pass(1);
    PyTuple* update = new PyTuple(1);
    update->SetItem(0, new PyString("OnDamageStateChange"));
    // Takes the address because it consumes the tuple: the caller's pointer is null afterwards and
    // must not be released again.
    victim->targets().QueueTargetersDestinyUpdate(&update);
    EXPECT_EQ(nullptr, update);
    ASSERT_EQ(1u, a->updates.size());
    ASSERT_EQ(1u, b->updates.size());
    // Compares addresses, not contents: two lockers sharing one tuple would fail here.
    EXPECT_NE(a->updates[0], b->updates[0]);
    EXPECT_EQ("OnDamageStateChange", a->updates[0]->GetItem(0)->AsString()->content());
    EXPECT_TRUE(victim->updates.empty());
}

TEST_F(TargetsTest, AnEntityDeletedWithoutItsCleanUpLeavesNoPointerBehind)
{
    LockingEntity* keeper = Make(1, 0);
    LockingEntity* gone = Make(2, 100);
    ASSERT_TRUE(keeper->targets().StartTargeting(gone, 0));
    ASSERT_TRUE(gone->targets().StartTargeting(keeper, 0));
    Pass(1);
    // Destroys the entity made last, which is "gone", without any call to ClearAllTargets. The two
    // had locked each other, so its destruction has to clear both the keeper's target and the
    // keeper's targeter.
    entities.pop_back();
    EXPECT_TRUE(keeper->targets().HasNoTargets());
    EXPECT_FALSE(keeper->targets().HasTargeters());
    // Processes the keeper once more, which would touch a stale pointer if one were left.
    Pass(1);
}

// The lock time of the seed pilot's ship against the seed entities, in whole ms.
class LockTimeTest : public CombatTest
{
};

TEST_F(LockTimeTest, ScanResolutionAgainstTheTargetsSignature)
{
    Undock();
    RefPtr<InventoryItem> ship = factory->GetItem(combat::kShip);
    ASSERT_TRUE(ship);
    SystemEntity* container = system->GetEntityByID(combat::kContainer);
    ASSERT_NE(nullptr, container);
    ItemData data(16000, 1, combat::kSystem, 0, "Raider", combat::kNearStation);
    RefPtr<InventoryItem> raiderItem = factory->SpawnItem(data);
    ASSERT_TRUE(raiderItem);
    NPC* raider = new NPC(system, *services, raiderItem, 1000125, 0, combat::kNearStation, nullptr);
    system->AddNPC(raider);
    // Attribute 552 is the signature radius that TimeToLock reads for an NPC; it gives the 100
    // used in the third case.
    raiderItem->SetAttribute(552, 100.0, false);

    struct Case {
        const char* name;
        double scanResolution;
        const SystemEntity* target;
        uint32_t ms;
    };
    // The largest signed 32-bit value, standing for a lock that cannot complete.
    const uint32_t never = 2147483647u;
    const Case cases[] = {
        // 40000 / 400 / asinh(25)^2 = 6.53: anything but a pilot or an NPC counts as 25.
        {"a container", 400, container, 6},
        // The pilot's own ship has signature radius 40: 100 / asinh(40)^2 = 5.21.
        {"a pilot", 400, player, 5},
        // 100 / asinh(100)^2 = 3.56.
        {"an NPC", 400, raider, 3},
        {"a slower sensor", 40, container, 65},
        {"no scan resolution never locks", 0, container, never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Attribute 564 is the scan resolution. It is set for each case, so the cases do not
        // depend on their order. Results are cut, not rounded: 3.56 gives 3, and 40000 / 40 /
        // asinh(25)^2 = 65.3 gives 65.
        ship->SetAttribute(564, c.scanResolution, false);
        EXPECT_EQ(c.ms, TargetManager::TimeToLock(ship, c.target));
    }
    // An NPC without a signature radius cannot be locked either.
    raiderItem->SetAttribute(552, 0.0, false);
    // The last case left the scan resolution at 0, which alone would answer never. Setting it back
    // to 400 makes the missing signature radius the cause.
    ship->SetAttribute(564, 400.0, false);
    EXPECT_EQ(never, TargetManager::TimeToLock(ship, raider));
}

}  // namespace
