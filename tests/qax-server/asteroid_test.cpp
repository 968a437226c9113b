// Asteroids: spawned into a booted system and back at the next boot, their balls, belts of
// them by the distribution, and the growth that only logs.

#include <cmath>

#include "BootedSpaceTest.h"
#include "common/database/dbcore.h"
#include "SpaceTestSupport.h"
#include "common/utils/Buffer.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/mining/Asteroid.h"
#include "support/LogCapture.h"
#include "support/PacketTrees.h"

namespace {

// The type the tests spawn, and also what PickAsteroidType answers for a draw past the last bound.
// The SQL of the belt test repeats it as the literal 1230, so the two must change together.
const uint32_t kOre = 1230;

class AsteroidTest : public BootedSpaceTest
{
protected:
    void SetUp() override
    {
        BootedSpaceTest::SetUp();
        RegisterMiningClasses(SpaceClasses());
    }
    // The texts of a custom error thrown by fn, "" when nothing is thrown.
    template <typename Fn>
    static std::string Thrown(Fn fn)
    {
        // Only PyException is caught; another exception goes on to the test framework. Callers
        // compare find() with 0, which tests for a prefix, so the "" of a call that threw nothing
        // gives npos and fails them.
        try {
            fn();
        } catch (PyException& e) {
            return qaxtest::Texts(e.get());
        }
        return "";
    }
};

TEST_F(AsteroidTest, SpawnedAsteroidsStayInSpace)
{
    SystemManager* brask = Boot(kBrask);
    const size_t before = brask->GetEntityCount();
    const GPoint at(90150000000.0, 1000.0, -40100000000.0);
    AsteroidEntity* roid = SpawnAsteroid(*brask, kOre, 1000.0, at);
    ASSERT_NE(nullptr, roid);
    EXPECT_EQ(before + 1, brask->GetEntityCount());
    EXPECT_EQ(roid, brask->GetEntityByID(roid->GetID()));
    EXPECT_EQ(EntityKind::Asteroid, roid->GetEntityKind());
    EXPECT_EQ(1u, roid->GetCorporationID());
    EXPECT_EQ(0u, roid->GetAllianceID());
    EXPECT_NEAR(418879.02, roid->Item()->GetAttribute(161).get_float(), 0.01);
    EXPECT_EQ(1000.0, roid->GetRadius());
    EXPECT_EQ(at.x, roid->GetPosition().x);

    // A fixed ball: RIGID, flags 0x02, no mass or movement block.
    Buffer ball;
    roid->EncodeDestiny(ball);
    // Checked before the bytes are indexed: 39 bytes cover index 38, where the name's length byte
    // sits if the mode block is empty.
    ASSERT_GE(ball.size(), 39u);
    EXPECT_EQ(Destiny::RIGID, ball.data()[8]);
    EXPECT_EQ(0x02, ball.data()[37]);
    // The name follows the 38 leading bytes and the mode block: one length byte, then two bytes
    // per character. A name of 5 characters therefore ends the ball at name + 11, with nothing
    // after it.
    const uint32_t name = 38 + Destiny::ModeBlockSize(Destiny::RIGID);
    EXPECT_EQ(name + 1 + 2u * ball.data()[name], ball.size());
    // Its damage state is its item's: no shield, armor and structure whole, stamped now.
    DoDestinyDamageState state;
    // Preset to a value that is not expected, so that the 0.0 below proves GetDamageState writes
    // the field.
    state.shield = 0.25;
    roid->GetDamageState(state);
    EXPECT_EQ(0.0, state.shield);
    EXPECT_EQ(1.0, state.armor);
    EXPECT_EQ(1.0, state.structure);
    EXPECT_GT(state.timestamp, 0);

    // The row stays: the next boot brings the asteroid back.
    const uint32_t id = roid->GetID();
    std::string row;
    // CONCAT_WS leaves out NULL columns, so a NULL in one of the four would shorten the text and
    // fail the comparison.
    ASSERT_TRUE(TestDatabase::QueryValue(
        "SELECT CONCAT_WS(',', ownerID, locationID, flag, quantity) FROM entity WHERE itemID = " + std::to_string(id),
        row));
    EXPECT_EQ("1,30001408,0,1", row);
    NewFactory();
    SystemManager* again = Boot(kBrask);
    ASSERT_NE(nullptr, again->GetEntityByID(id));
    EXPECT_EQ(EntityKind::Asteroid, again->GetEntityByID(id)->GetEntityKind());
    EXPECT_EQ(1000.0, again->GetEntityByID(id)->GetRadius());

    EXPECT_EQ(0u, Thrown([&] { SpawnAsteroid(*again, 99999, 100.0, at); })
                      .find("CustomError|error|Unable to spawn item of type 99999.|"));
}

TEST_F(AsteroidTest, TypesFollowTheDistribution)
{
    // The numbers are rising upper bounds, not shares, and a bound itself is outside its range:
    // 0.2499 gives 1228, 0.25 already gives 1229, and 0.75 is past the last bound and gives kOre.
    const AsteroidDistribution distribution{{0.25, 1228}, {0.75, 1229}};
    const struct {
        double draw;
        uint32_t type;
    } cases[] = {{0.0, 1228}, {0.2499, 1228}, {0.25, 1229}, {0.7, 1229}, {0.75, kOre}, {1.0, kOre}};
    for (const auto& c : cases)
        EXPECT_EQ(c.type, PickAsteroidType(distribution, c.draw)) << c.draw;
    EXPECT_EQ(kOre, PickAsteroidType(AsteroidDistribution(), 0.5));
}

TEST_F(AsteroidTest, BeltsLieOnAnArcBesideTheCaller)
{
    SystemManager* brask = Boot(kBrask);
    const size_t before = brask->GetEntityCount();
    const GPoint caller(300000.0, 5000.0, 400000.0);  // 500 km from the centre
    // With a single bound of 1.0 every draw ends at kOre, so the query by type 1230 below finds
    // the whole belt.
    const size_t made = SpawnAsteroidBelt(*brask, caller, AsteroidDistribution{{1.0, kOre}});
    EXPECT_GE(made, 10u);
    EXPECT_LE(made, 30u);
    EXPECT_EQ(before + made, brask->GetEntityCount());
    // The arc's centre is 425 km from the system's centre, on the caller's bearing.
    const GPoint centre = caller * (425000.0 / 500000.0);
    // Measured from the z axis towards x, here atan2(3, 4) or about 0.64. The check inside the
    // loop has to keep the same argument order.
    const double bearing = std::atan2(caller.x, caller.z);
    size_t asteroids = 0;
    DBResultSet res;
    ASSERT_TRUE(DBcore::get()->RunQuery(res, "SELECT itemID, x, y, z FROM entity WHERE typeID = 1230 AND ownerID = 1"
                                             " AND locationID = 30001408"));
    DBRowView row;
    while (res.GetRow(row)) {
        SystemEntity* roid = brask->GetEntityByID(row.GetUInt(0));
        ASSERT_NE(nullptr, roid);
        const double radius = roid->GetRadius();
        EXPECT_GE(radius, 100.0);
        EXPECT_LE(radius, 1000.0);
        // A radius of at most 1000 times 15 is 15000 on x and on z. Both together move a ball by
        // up to 15000 * sqrt(2), about 21213, hence the tolerance below.
        const GPoint offset = GPoint(row.GetDouble(1), row.GetDouble(2), row.GetDouble(3)) - centre;
        // On the arc of 100 km, pushed out by at most 15 radii on each axis.
        EXPECT_NEAR(100000.0, std::hypot(offset.x, offset.z), 15000.0 * std::sqrt(2.0) + 1.0);
        EXPECT_GE(offset.y + centre.y, caller.y);
        EXPECT_LE(offset.y + centre.y, caller.y + 15.0 * radius);
        // remainder folds the difference into -pi to pi, so that angles of 3.1 and -3.1 count as
        // 0.08 apart and not 6.2. The arc reaches 60 degrees to either side, with 0.2 of slack.
        EXPECT_LE(std::fabs(std::remainder(std::atan2(offset.x, offset.z) - bearing, 2 * M_PI)), M_PI / 3 + 0.2);
        ++asteroids;
    }
    EXPECT_EQ(made, asteroids);

    // On the system's vertical axis there is no bearing: nothing is made.
    EXPECT_EQ(0u, Thrown([&] { SpawnAsteroidBelt(*brask, GPoint(0.0, 1000.0, 0.0), AsteroidDistribution()); })
                      .find("CustomError|error|You are too close to the centre of the system to spawn a belt.|"));
    EXPECT_EQ(before + made, brask->GetEntityCount());
}

TEST_F(AsteroidTest, GrowthOnlyLogsOncePerAsteroid)
{
    SystemManager* brask = Boot(kBrask);
    AsteroidBeltManager belt(*brask, 40088012);
    belt.AddAsteroid(1);
    belt.AddAsteroid(2);
    EXPECT_FALSE(belt.Load());
    EXPECT_FALSE(belt.Save());
    LogCapture log;
    belt.Process();
    EXPECT_EQ(0u, log.Count("Asteroid Growth not hooked in yet."));
    // Process alone logged nothing; the forced growth logs one line for each of the two ids added.
    belt.ForceGrow();
    EXPECT_EQ(2u, log.Count("Asteroid Growth not hooked in yet."));
}

}  // namespace

namespace {

TEST_F(AsteroidTest, AnEntityReplacedUnderItsIdLeavesItsBubble)
{
    SystemManager* brask = Boot(kBrask);
    AsteroidEntity* first = SpawnAsteroid(*brask, kOre, 100.0, GPoint(1000.0, 0.0, 1000.0));
    ASSERT_NE(nullptr, first->Bubble());
    // Built on the first entity's item, so both answer to the same id and AddEntity has to replace
    // the one already there.
    AsteroidEntity* second = new AsteroidEntity(first->Item(), brask, *services, GPoint(1000.0, 0.0, 1000.0));
    brask->AddEntity(second);
    EXPECT_EQ(second, brask->GetEntityByID(first->GetID()));
    EXPECT_EQ(nullptr, first->Bubble());
    EXPECT_NE(nullptr, second->Bubble());
    // Freed by the test, and only after AddEntity has taken it out of the id lookup and its
    // bubble.
    delete first;
}

}  // namespace
