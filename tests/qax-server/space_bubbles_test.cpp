// Bubbles: membership, placement of new bubbles, the wander check and the ball messages
// and bubblecasts that reach the members.

#include <memory>

#include <gtest/gtest.h>

#include "SpaceTestSupport.h"
#include "common/time/Timer.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/SystemBubble.h"

namespace {

const double R = BubbleManager::kBubbleRadius;

TEST(BubbleManagerTest, PlacesNewBubblesOnRestingEntitiesAndAheadOfMovingOnes)
{
    BubbleManager bubbles;
    RecordingEntity resting(1, GPoint(1e9, 2e9, 3e9));
    bubbles.Add(&resting, false);
    ASSERT_NE(nullptr, resting.Bubble());
    EXPECT_EQ(GPoint(1e9, 2e9, 3e9), resting.Bubble()->GetCenter());
    EXPECT_EQ(R, resting.Bubble()->GetRadius());

    RecordingEntity moving(2, GPoint(-5e9, 0, 0));
    moving.velocity = GPoint(0, 300, 400);  // any speed: only the direction counts
    bubbles.Add(&moving, false);
    ASSERT_NE(nullptr, moving.Bubble());
    const GPoint center = moving.Bubble()->GetCenter();
    EXPECT_DOUBLE_EQ(-5e9, center.x);
    EXPECT_DOUBLE_EQ(0.6 * 480000.0, center.y);
    EXPECT_DOUBLE_EQ(0.8 * 480000.0, center.z);
    EXPECT_EQ(2u, bubbles.GetBubbleCount());
}

TEST(BubbleManagerTest, TheSurfaceIsOutsideAndTheOldestOfOverlappingBubblesWins)
{
    BubbleManager bubbles;
    RecordingEntity first(1, GPoint(0, 0, 0));
    bubbles.Add(&first, false);
    SystemBubble* home = first.Bubble();

    RecordingEntity inside(2, GPoint(R - 0.001, 0, 0));
    bubbles.Add(&inside, false);
    EXPECT_EQ(home, inside.Bubble());

    // Exactly on the surface: a bubble of its own, centred on it.
    RecordingEntity edge(3, GPoint(0, R, 0));
    bubbles.Add(&edge, false);
    ASSERT_NE(home, edge.Bubble());
    EXPECT_EQ(GPoint(0, R, 0), edge.Bubble()->GetCenter());

    // In both: the older bubble takes it.
    RecordingEntity both(4, GPoint(0, R / 2, 0));
    bubbles.Add(&both, false);
    EXPECT_EQ(home, both.Bubble());
    EXPECT_EQ(home, bubbles.FindBubble(GPoint(0, R / 2, 0)));
    EXPECT_EQ(nullptr, bubbles.FindBubble(GPoint(3 * R, 0, 0)));
}

TEST(BubbleManagerTest, ABubbleGoesWhenItsLastMemberLeavesOrJumpsAway)
{
    BubbleManager bubbles;
    RecordingEntity a(1, GPoint(0, 0, 0)), b(2, GPoint(10 * R, 0, 0)), c(3, GPoint(20 * R, 0, 0));
    bubbles.Add(&a, false);
    bubbles.Add(&b, false);
    bubbles.Add(&c, false);
    ASSERT_EQ(3u, bubbles.GetBubbleCount());

    // A jump into another bubble...
    b.position = GPoint(0, 0, 10);
    bubbles.UpdateBubble(&b, false);
    EXPECT_EQ(a.Bubble(), b.Bubble());
    EXPECT_EQ(2u, bubbles.GetBubbleCount());
    EXPECT_EQ(nullptr, bubbles.FindBubble(GPoint(10 * R, 0, 0)));
    // ...and a removal.
    bubbles.Remove(&c, false);
    EXPECT_EQ(nullptr, c.Bubble());
    EXPECT_EQ(1u, bubbles.GetBubbleCount());
    bubbles.Remove(&c, false);  // in no bubble: nothing happens
    EXPECT_EQ(1u, bubbles.GetBubbleCount());
    // A jump that stays inside keeps the bubble and sends nothing.
    a.Forget();
    a.position = GPoint(R / 2, 0, 0);
    bubbles.UpdateBubble(&a, true);
    EXPECT_EQ(b.Bubble(), a.Bubble());
    EXPECT_TRUE(a.updates.empty());
}

TEST(BubbleManagerTest, WanderCheckEvery30sMovesOnlyMovingEntitiesThatLeft)
{
    SetMSClockForTesting(1000);
    BubbleManager bubbles;
    RecordingEntity mover(1, GPoint(0, 0, 0));
    RecordingEntity rock(2, GPoint(10, 0, 0), true);
    bubbles.Add(&mover, false);
    bubbles.Add(&rock, false);
    SystemBubble* home = mover.Bubble();
    mover.Forget();
    mover.position = GPoint(2 * R, 0, 0);
    rock.position = GPoint(-2 * R, 0, 0);

    SetMSClockForTesting(1000 + BubbleManager::kWanderPeriodMs);
    bubbles.CheckBubbles();
    EXPECT_EQ(home, mover.Bubble());

    SetMSClockForTesting(1001 + BubbleManager::kWanderPeriodMs);
    bubbles.CheckBubbles();
    ASSERT_NE(nullptr, mover.Bubble());
    EXPECT_NE(home, mover.Bubble());
    EXPECT_TRUE(mover.Bubble()->InBubble(mover.position));
    EXPECT_EQ(home, rock.Bubble());
    // On its way it was told what it left; its new bubble was empty.
    ASSERT_EQ((std::vector<std::string>{"RemoveBalls"}), mover.UpdateNames());
    EXPECT_EQ((std::vector<uint32_t>{2}), DecodeRemoveBalls(mover.updates[0]));
}

// A bubble holding a station-like entity (visible system-wide, static), a static celestial
// that is not visible system-wide, and one moving entity (a client).
class BubbleMessagesTest : public ::testing::Test
{
protected:
    BubbleMessagesTest()
        : station(10, GPoint(0, 0, 0), true, true), wreck(20, GPoint(1000, 0, 0), true), first(30, GPoint(0, 50, 0))
    {
        bubbles.Add(&station, false);
        bubbles.Add(&wreck, false);
        bubbles.Add(&first, false);
    }

    BubbleManager bubbles;
    RecordingEntity station, wreck, first;
};

TEST_F(BubbleMessagesTest, TheFirstEntityOfANewBubbleIsSentNothing)
{
    RecordingEntity alone(40, GPoint(100 * R, 0, 0));
    bubbles.Add(&alone, true);
    EXPECT_TRUE(alone.updates.empty());
    EXPECT_TRUE(station.updates.empty());
    EXPECT_TRUE(wreck.updates.empty());
}

TEST_F(BubbleMessagesTest, ANewcomerSeesWhatIsThereAndTheMovingMembersSeeIt)
{
    RecordingEntity newcomer(25, GPoint(0, 0, 70));
    bubbles.Add(&newcomer, true);

    // The newcomer: every member but the system-wide station, in id order, with the stamp.
    ASSERT_EQ((std::vector<std::string>{"AddBalls"}), newcomer.UpdateNames());
    const DecodedAddBalls seen = DecodeAddBalls(newcomer.updates[0]);
    EXPECT_EQ((std::vector<uint32_t>{20, 30}), seen.ballIDs);
    EXPECT_EQ(seen.ballIDs, seen.slimIDs);
    EXPECT_EQ(seen.ballIDs, seen.damageIDs);
    EXPECT_EQ(DestinyTick::GetStamp(), seen.stamp);

    // The moving member gets the newcomer's ball; static members get nothing.
    ASSERT_EQ((std::vector<std::string>{"AddBalls"}), first.UpdateNames());
    EXPECT_EQ((std::vector<uint32_t>{25}), DecodeAddBalls(first.updates[0]).ballIDs);
    EXPECT_TRUE(station.updates.empty());
    EXPECT_TRUE(wreck.updates.empty());

    // Again, already a member: it is sent the balls again (itself included), nobody else anything.
    first.Forget();
    newcomer.Forget();
    bubbles.Add(&newcomer, true);
    ASSERT_EQ(1u, newcomer.updates.size());
    EXPECT_EQ((std::vector<uint32_t>{20, 25, 30}), DecodeAddBalls(newcomer.updates[0]).ballIDs);
    EXPECT_TRUE(first.updates.empty());
}

TEST_F(BubbleMessagesTest, ALeaverIsToldWhatItNoLongerSeesAndTheOthersLoseItsBall)
{
    RecordingEntity second(40, GPoint(0, 0, 90));
    bubbles.Add(&second, false);
    first.Forget();

    bubbles.Remove(&second, true);
    ASSERT_EQ((std::vector<std::string>{"RemoveBalls"}), second.UpdateNames());
    EXPECT_EQ((std::vector<uint32_t>{20, 30}), DecodeRemoveBalls(second.updates[0]));
    ASSERT_EQ((std::vector<std::string>{"RemoveBalls"}), first.UpdateNames());
    EXPECT_EQ((std::vector<uint32_t>{40}), DecodeRemoveBalls(first.updates[0]));
    EXPECT_TRUE(wreck.updates.empty());
}

TEST_F(BubbleMessagesTest, AnEntityThatGoesAwayInABubbleLeavesItFirst)
{
    // Deleted while a member: the others lose its ball and no bubblecast reaches it again.
    RecordingEntity* gone = new RecordingEntity(40, GPoint(0, 0, 90));
    SystemBubble* bubble = first.Bubble();
    bubbles.Add(gone, false);
    first.Forget();
    delete gone;
    ASSERT_EQ((std::vector<std::string>{"RemoveBalls"}), first.UpdateNames());
    EXPECT_EQ((std::vector<uint32_t>{40}), DecodeRemoveBalls(first.updates[0]));
    std::map<uint32_t, SystemEntity*> members;
    bubble->GetEntities(members);
    EXPECT_EQ(0u, members.count(40));
    first.Forget();
    PyTuple* update = NewTuple("Stop");
    bubble->BubblecastDestinyUpdate(&update, "destiny");
    EXPECT_EQ((std::vector<std::string>{"Stop"}), first.UpdateNames());

    // A bubble deleted with a member in it leaves the member in no bubble.
    RecordingEntity kept(50, GPoint(1e9, 0, 0));
    {
        BubbleManager other;
        other.Add(&kept, false);
        ASSERT_NE(nullptr, kept.Bubble());
    }
    EXPECT_EQ(nullptr, kept.Bubble());
}

TEST_F(BubbleMessagesTest, BubblecastsGiveEachMovingMemberItsOwnCopy)
{
    RecordingEntity second(40, GPoint(0, 0, 90));
    RecordingEntity npc(50, GPoint(0, 0, 110));
    npc.records = false;  // takes nothing, like every entity but a client
    bubbles.Add(&second, false);
    bubbles.Add(&npc, false);
    first.Forget();
    second.Forget();

    DoDestiny_SetBallPosition pos;
    pos.entityID = 30;
    std::vector<PyTuple*> updates{pos.Encode()};
    std::vector<PyTuple*> events{NewTuple("OnMultiEvent")};
    first.Bubble()->BubblecastDestiny(updates, events, "destiny");
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(events.empty());

    ASSERT_EQ(1u, first.updates.size());
    ASSERT_EQ(1u, second.updates.size());
    EXPECT_NE(first.updates[0], second.updates[0]);
    EXPECT_TRUE(PySameValue(first.updates[0], second.updates[0]));
    ASSERT_EQ(1u, first.events.size());
    ASSERT_EQ(1u, second.events.size());
    EXPECT_NE(first.events[0], second.events[0]);
    EXPECT_TRUE(station.updates.empty() && wreck.updates.empty());
    // One copy released leaves the other whole.
    PyDecRef(first.updates[0]);
    first.updates.clear();
    EXPECT_EQ("SetBallPosition", second.UpdateNames()[0]);
}

}  // namespace
