// The movement engine against its numbers: straight-line motion and coasting, one orbit
// step, the warp phases and their end, the guards against NaN, and the updates each
// command sends to the bubble. The destiny tick is stepped by hand.

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpaceTestSupport.h"
#include "qax-common/packets/DestinyCommands.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/SystemBubble.h"
#include "qax-server/system/SystemEntity.h"

namespace {

const double kAU = 1.495978707e11;
const double kSystemWarpSpeed = 3.0 * kAU;

// A moving ball without an item or a system: its own engine, a fixed id.
class Ball : public DynamicSystemEntity
{
public:
    explicit Ball(uint32_t id) : DynamicSystemEntity(nullptr, RefPtr<InventoryItem>()), id(id)
    {
        m_destiny = new DestinyManager(this, nullptr);
    }
    uint32_t GetID() const override { return id; }
    double GetRadius() const override { return 5.0; }
    void QueueDestinyUpdate(PyTuple** update) override {}
    void QueueDestinyEvent(PyTuple** event) override {}
    SystemManager* System() const override { return nullptr; }
    uint32_t GetCorporationID() const override { return 1; }
    uint32_t GetAllianceID() const override { return 0; }
    PyDict* MakeSlimItem() const override { return new PyDict(); }
    void GetDamageState(DoDestinyDamageState& into) const override {}

    DestinyManager& engine() { return *m_destiny; }
    const uint32_t id;
};

bool Finite(const GPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

class DestinyTest : public testing::Test
{
public:
    DestinyTest() : bubble(GPoint(), 1.0e15), ball(1000), watcher(2000, GPoint(1, 1, 1))
    {
        bubble.Add(&ball, false);
        bubble.Add(&watcher, false);
        // Time constant 1 s: the velocity adjuster is e^-1.
        engine().SetShipValues(5.0, 1000000.0, 100.0, 1.0, 1.0);
    }
    ~DestinyTest() override
    {
        bubble.Remove(&ball, false);
        bubble.Remove(&watcher, false);
    }

    DestinyManager& engine() { return ball.engine(); }
    // One destiny tick: the stamp grows, then the ball moves.
    void Tick()
    {
        DestinyTick::StepForTesting();
        engine().Process();
    }
    // What the bubble heard since the last call, as command names.
    std::vector<std::string> Heard()
    {
        std::vector<std::string> names = watcher.UpdateNames();
        watcher.Forget();
        return names;
    }
    const PyTuple* Args(size_t i) const { return watcher.updates.at(i)->GetItem(1)->AsTuple(); }

    SystemBubble bubble;
    Ball ball;
    RecordingEntity watcher;
};

TEST_F(DestinyTest, StartsAtRestAndTheStampAtItsFirstValue)
{
    EXPECT_EQ(40000u, DestinyManager::GetStamp());
    EXPECT_EQ(Destiny::STOP, engine().GetState());
    engine().Process();
    EXPECT_TRUE(engine().GetPosition().isZero());
    EXPECT_TRUE(engine().GetVelocity().isZero());
    EXPECT_DOUBLE_EQ(std::exp(-1.0), engine().GetVelocityAdjuster());
}

TEST_F(DestinyTest, StraightLineThenCoasting)
{
    engine().GotoDirection(GPoint(2, 0, 0), true);
    EXPECT_EQ((std::vector<std::string>{"GotoDirection"}), Heard());
    EXPECT_DOUBLE_EQ(1.0, engine().GetSpeedFraction());
    for (int t = 1; t <= 5; ++t) {
        Tick();
        // From rest: v = V (1 - e^-t), x = V (t - (1 - e^-t)).
        const double rise = 1.0 - std::exp(-static_cast<double>(t));
        EXPECT_NEAR(100.0 * rise, engine().GetVelocity().x, 1e-9) << t;
        EXPECT_NEAR(100.0 * (t - rise), engine().GetPosition().x, 1e-9) << t;
        EXPECT_DOUBLE_EQ(0.0, engine().GetVelocity().y);
    }

    engine().Stop(true);
    EXPECT_EQ((std::vector<std::string>{"Stop"}), Heard());
    const double v0 = engine().GetVelocity().x;
    double x = engine().GetPosition().x;
    for (int t = 1; t <= 6; ++t) {
        Tick();
        // Speed v0 e^-t, never reversing; each tick covers v (1 - e^-1) tau.
        const double v = v0 * std::exp(-static_cast<double>(t));
        x += v0 * std::exp(-static_cast<double>(t - 1)) * (1.0 - std::exp(-1.0));
        EXPECT_NEAR(v, engine().GetVelocity().x, 1e-9) << t;
        EXPECT_NEAR(x, engine().GetPosition().x, 1e-9) << t;
        EXPECT_GT(engine().GetVelocity().x, 0.0);
    }
    // A stop in STOP sends nothing.
    engine().Stop(true);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(DestinyTest, OneOrbitStepOnTheSphereFollowsTheTangent)
{
    // The watcher (radius 10) at the origin is orbited at 1000 m beyond both surfaces.
    watcher.position = GPoint();
    const double R = 10.0 + 5.0 + 1000.0;
    engine().SetPosition(GPoint(R, 0, 0), false);
    engine().SetSpeedFraction(1.0, false);
    engine().Orbit(&watcher, 1000.0, true);
    EXPECT_EQ((std::vector<std::string>{"Orbit"}), Heard());
    Tick();

    // Elapsed 0: the reference direction is (cos phi, sin phi, 0) with phi = 130001409;
    // the tangent is pt x delta, delta pointing at the target.
    const double phi = 130001409.0;
    GPoint t = GPoint(std::cos(phi), std::sin(phi), 0).CrossProduct(GPoint(-1, 0, 0));
    t.Normalize();
    const GPoint v = engine().GetVelocity();
    EXPECT_NEAR(0.0, v.x, 1e-9);
    EXPECT_NEAR(100.0 * (1.0 - std::exp(-1.0)), v.Length(), 1e-9);
    EXPECT_NEAR(1.0, v.DotProduct(t) / v.Length(), 1e-12);
}

TEST_F(DestinyTest, OrbitFromFarOutsideAndFarInside)
{
    watcher.position = GPoint();
    engine().SetSpeedFraction(1.0, false);
    // Far outside: towards the tangent point, nearly straight at the target.
    engine().SetPosition(GPoint(1.0e7, 0, 0), false);
    engine().Orbit(&watcher, 1000.0, false);
    Tick();
    const GPoint out = engine().GetVelocity();
    EXPECT_GT(-out.x / out.Length(), 0.99);
    // Far inside: straight away from the centre.
    engine().Halt(false);
    engine().SetPosition(GPoint(10.0, 0, 0), false);
    engine().Orbit(&watcher, 50000.0, false);
    Tick();
    const GPoint in = engine().GetVelocity();
    EXPECT_GT(in.x / in.Length(), 0.99);
}

TEST_F(DestinyTest, WarpPhasesAndCompletion)
{
    engine().SetShipValues(5.0, 1000000.0, 300.0, 1.0, 1.0);
    const double D = 1.0e12;
    engine().WarpTo(GPoint(D, 0, 0), 0.0, true);
    EXPECT_EQ((std::vector<std::string>{"SetSpeedFraction", "WarpTo", "OnSpecialFX"}), Heard());

    // Aligning: two ticks of acceleration along x (at 3/4 of top speed on the third).
    Tick();
    Tick();
    EXPECT_FALSE(engine().IsWarping());
    const double x0 = engine().GetPosition().x;
    const double dist = D - x0;
    Tick();
    ASSERT_TRUE(engine().IsWarping());
    // The set-up tick is t = 0: 1 m covered, at 3 m/s.
    EXPECT_NEAR(x0 + 1.0, engine().GetPosition().x, 1e-3);
    EXPECT_NEAR(3.0, engine().GetVelocity().x, 1e-9);

    const double V = kSystemWarpSpeed;
    const double accelTime = std::log(V / 3.0) / 3.0;
    const double slowTime = accelTime - static_cast<double>(2.0f / 3.0f) + dist / V;
    auto expectedLeft = [&](double t) {
        if (t < accelTime)
            return dist - std::exp(3.0 * t);
        if (t < slowTime)
            return dist - V * (t - accelTime + 1.0 / 3.0);
        return std::exp(dist / V + accelTime - t - static_cast<double>(2.0f / 3.0f)) * V / 3.0;
    };
    int t = 0;
    while (engine().IsWarping() && t < 100) {
        Tick();
        ++t;
        EXPECT_NEAR(D - expectedLeft(t), engine().GetPosition().x, 1e-9 * D) << t;
    }
    // It ends on the first tick slower than the top speed: STOP, still moving that fast.
    const double exit = expectedLeft(t);
    EXPECT_LT(exit, 300.0);
    EXPECT_GE(expectedLeft(t - 1), 300.0);
    EXPECT_EQ(Destiny::STOP, engine().GetState());
    EXPECT_NEAR(exit, engine().GetVelocity().x, 1e-6 * exit);
    EXPECT_NEAR(D - exit, engine().GetPosition().x, 1e-3);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(DestinyTest, AShortWarpRunsAtOneAndAHalfItsDistance)
{
    // Without mass or agility the ship is at full speed after one tick, aligned on the next.
    engine().SetShipValues(5.0, 0.0, 300.0, 0.0, 1.0);
    const double D = 1.0e6;
    engine().WarpTo(GPoint(D, 0, 0), 0.0, false);
    Tick();
    EXPECT_DOUBLE_EQ(300.0, engine().GetPosition().x);
    Tick();
    ASSERT_TRUE(engine().IsWarping());
    EXPECT_NEAR(301.0, engine().GetPosition().x, 1e-9);
    const double dist = D - 300.0;
    const double V = 1.5 * dist;
    const double accelTime = std::log(V / 3.0) / 3.0;
    Tick();
    Tick();
    EXPECT_NEAR(300.0 + std::exp(6.0), engine().GetPosition().x, 1e-6);
    for (int i = 0; i < 3; ++i)
        Tick();
    const double v = std::exp(dist / V + accelTime - 5.0 - static_cast<double>(2.0f / 3.0f)) * V / 3.0;
    EXPECT_NEAR(D - v, engine().GetPosition().x, 1e-6);
    EXPECT_NEAR(v, engine().GetVelocity().x, 1e-6);
}

TEST_F(DestinyTest, NoNaNFromTheEdgesOfTheMaths)
{
    struct Case {
        const char* name;
        void (*run)(DestinyTest&);
    };
    const Case cases[] = {
        {"goto the own position", [](DestinyTest& t) { t.engine().AlignTo(t.engine().GetPosition(), false); }},
        {"a zero direction", [](DestinyTest& t) { t.engine().GotoDirection(GPoint(), false); }},
        {"no mass and no agility",
         [](DestinyTest& t) {
             t.engine().SetShipValues(5.0, 0.0, 100.0, 0.0, 1.0);
             t.engine().GotoDirection(GPoint(0, 0, 1), false);
         }},
        {"a stop distance past the destination",
         [](DestinyTest& t) { t.engine().WarpTo(t.engine().GetPosition() + GPoint(1000, 0, 0), 5000.0, false); }},
        {"a warp to where it is", [](DestinyTest& t) { t.engine().WarpTo(t.engine().GetPosition(), 0.0, false); }},
        {"an orbit of nothing at the centre",
         [](DestinyTest& t) {
             t.watcher.position = t.engine().GetPosition();
             t.engine().SetShipValues(-10.0, 1000000.0, 100.0, 1.0, 1.0);
             t.engine().Orbit(&t.watcher, 0.0, false);
         }},
        {"an orbit right after the command",
         [](DestinyTest& t) {
             t.watcher.position = GPoint(3000, 0, 0);
             t.engine().SetSpeedFraction(1.0, false);
             t.engine().Orbit(&t.watcher, 500.0, false);
             t.engine().Process();
         }},
    };
    for (const Case& c : cases) {
        engine().Halt(false);
        engine().SetShipValues(5.0, 1000000.0, 100.0, 1.0, 1.0);
        engine().SetPosition(GPoint(7, 8, 9), false);
        watcher.position = GPoint(1, 1, 1);
        c.run(*this);
        for (int i = 0; i < 5; ++i)
            Tick();
        EXPECT_TRUE(Finite(engine().GetPosition())) << c.name;
        EXPECT_TRUE(Finite(engine().GetVelocity())) << c.name;
    }
    // The warps that have nowhere to go end at once, where they started.
    engine().Halt(false);
    engine().SetPosition(GPoint(7, 8, 9), false);
    engine().WarpTo(GPoint(1007, 8, 9), 5000.0, false);
    Tick();
    EXPECT_EQ(Destiny::STOP, engine().GetState());
    EXPECT_EQ(GPoint(7, 8, 9), engine().GetPosition());
    // Without mass the goal velocity is taken at once.
    engine().SetShipValues(5.0, 0.0, 100.0, 0.0, 1.0);
    engine().GotoDirection(GPoint(0, 0, 1), false);
    Tick();
    EXPECT_DOUBLE_EQ(100.0, engine().GetVelocity().z);
}

TEST_F(DestinyTest, SpeedFractionsAreHeldToZeroAndOne)
{
    const struct {
        double in, out;
    } cases[] = {{-1.0, 0.0}, {0.25, 0.25}, {7.0, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0},
                 {std::numeric_limits<double>::infinity(), 1.0}};
    for (const auto& c : cases) {
        engine().SetSpeedFraction(c.in, true);
        EXPECT_DOUBLE_EQ(c.out, engine().GetSpeedFraction()) << c.in;
        ASSERT_EQ(1u, watcher.updates.size());
        EXPECT_DOUBLE_EQ(c.out, Args(0)->GetItem(1)->AsFloat()->value());
        watcher.Forget();
    }
    EXPECT_DOUBLE_EQ(100.0, engine().GetMaxVelocity());
}

TEST_F(DestinyTest, CommandsTellTheBubbleInOrder)
{
    // Follow: the follow update, then the speed fraction; the same again sends nothing.
    engine().Follow(&watcher, 500.0, true);
    EXPECT_EQ((std::vector<std::string>{"FollowBall", "SetSpeedFraction"}), Heard());
    engine().Follow(&watcher, 500.0, true);
    EXPECT_TRUE(Heard().empty());
    // Without update the speed fraction still goes out.
    engine().Follow(&watcher, 800.0, false);
    EXPECT_EQ((std::vector<std::string>{"SetSpeedFraction"}), Heard());

    // A warp: the speed fraction alone, then the warp and its effect; the stop distance cut.
    engine().WarpTo(GPoint(1e9, 0, 0), 15000.9, true);
    ASSERT_EQ((std::vector<std::string>{"SetSpeedFraction", "WarpTo", "OnSpecialFX"}), watcher.UpdateNames());
    EXPECT_EQ(15000, Args(1)->GetItem(4)->AsInt()->value());
    EXPECT_EQ(30, Args(1)->GetItem(5)->AsInt()->value());
    EXPECT_EQ("effects.Warping", Args(2)->GetItem(6)->AsString()->content());
    watcher.Forget();

    engine().Halt(true);
    EXPECT_EQ((std::vector<std::string>{"SetSpeedFraction", "SetBallVelocity"}), Heard());
    engine().SendJumpOut(50001001);
    ASSERT_EQ((std::vector<std::string>{"Stop", "OnSpecialFX"}), watcher.UpdateNames());
    EXPECT_EQ(50001001, Args(1)->GetItem(3)->AsInt()->value());
    EXPECT_EQ("effects.JumpOut", Args(1)->GetItem(6)->AsString()->content());
    watcher.Forget();
    engine().SetPosition(GPoint(5, 5, 5), true);
    EXPECT_EQ((std::vector<std::string>{"SetBallPosition"}), Heard());
    // An orbit from rest with a requested fraction of 0 has no thrust; a follow starts it.
    engine().SetSpeedFraction(0.0, false);
    engine().Orbit(&watcher, 100.0, false);
    EXPECT_DOUBLE_EQ(0.0, engine().GetSpeedFraction());
    engine().Follow(&watcher, 100.0, false);
    EXPECT_DOUBLE_EQ(1.0, engine().GetSpeedFraction());
}

}  // namespace
