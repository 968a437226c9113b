// Space, run by hand: booting the largest seed system from the private database, bubble
// membership of moving entities per destiny tick, and the ball stream of 1,000 balls.
//
//   QAX_DB_PORT=<port> build/benchmarks/space_bench
//
// The boot case needs the private MariaDB (scripts/db.sh start); it is skipped without it.

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/character/Character.h"
#include "common/utils/Buffer.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/posmgr/Structure.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/station/Station.h"
#include "support/TestDatabase.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/system/DestinyBinary.h"
#include "qax-server/system/SystemClasses.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"

namespace {

// A moving ball without an item, as cheap as an entity gets: what is measured is the
// bubble work around it.
class Ball : public SystemEntity
{
public:
    Ball(uint32_t id, const GPoint& position, const GPoint& velocity, bool isStatic)
        : mID(id), mPosition(position), mVelocity(velocity), mStatic(isStatic), mName("Bench Ball " + std::to_string(id))
    {
    }

    void ProcessDestiny() override { mPosition += mVelocity; }
    bool IsStaticEntity() const override { return mStatic; }
    void QueueDestinyUpdate(PyTuple** update) override {}
    void QueueDestinyEvent(PyTuple** event) override {}
    uint32_t GetID() const override { return mID; }
    GPoint GetPosition() const override { return mPosition; }
    GPoint GetVelocity() const override { return mVelocity; }
    const char* GetName() const override { return mName.c_str(); }
    double GetRadius() const override { return 40.0; }
    RefPtr<InventoryItem> Item() const override { return RefPtr<InventoryItem>(); }
    SystemManager* System() const override { return nullptr; }
    void EncodeDestiny(Buffer& into) const override
    {
        Destiny::Ball ball;
        ball.entityID = mID;
        ball.mode = mStatic ? Destiny::RIGID : Destiny::STOP;
        ball.radius = 40.0f;
        ball.position = mPosition;
        ball.flags = mStatic ? 0x06 : 0x0D;
        ball.mass = 1100000.0;
        ball.corporationID = 1000044;
        ball.maxSpeed = 280.0f;
        ball.velocity = mVelocity;
        ball.agility = 3.1f;
        ball.speedFraction = 1.0f;
        ball.name = mName;
        ball.Write(into);
    }
    PyDict* MakeSlimItem() const override
    {
        PyDict* slim = new PyDict();
        slim->SetItemString("itemID", new PyInt(static_cast<int32_t>(mID)));
        slim->SetItemString("typeID", new PyInt(601));
        slim->SetItemString("ownerID", new PyInt(1));
        return slim;
    }
    void GetDamageState(DoDestinyDamageState& into) const override
    {
        into.shield = 1.0;
        into.tau = 100000.0;
        into.timestamp = 0;
        into.armor = 1.0;
        into.structure = 1.0;
    }

private:
    uint32_t mID;
    GPoint mPosition;
    GPoint mVelocity;
    bool mStatic;
    std::string mName;
};

// n balls in groups of groupSize flying together (within 20 km of each other, one
// direction and 3 km/s per group), the groups 2 000 km apart in a cube, placed in their
// bubbles. The same density for every n: what grows is only the number of groups.
std::vector<std::unique_ptr<Ball>> SpreadBalls(size_t n, size_t groupSize, BubbleManager& bubbles)
{
    std::mt19937 random(20);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const size_t groups = (n + groupSize - 1) / groupSize;
    const size_t side = static_cast<size_t>(std::ceil(std::cbrt(static_cast<double>(groups))));
    const double spacing = 4.0 * BubbleManager::kBubbleRadius;
    std::vector<std::unique_ptr<Ball>> balls;
    for (size_t g = 0; g < groups; ++g) {
        const GPoint center((g % side) * spacing, (g / side % side) * spacing, (g / side / side) * spacing);
        VkVec3 v(unit(random), unit(random), unit(random));
        v.Normalize();
        for (size_t i = 0; i < groupSize && balls.size() < n; ++i) {
            const GPoint offset(unit(random) * 20000.0, unit(random) * 20000.0, unit(random) * 20000.0);
            balls.emplace_back(
                new Ball(static_cast<uint32_t>(200000000 + balls.size()), center + offset, v * 3000.0, false));
            bubbles.Add(balls.back().get(), false);
        }
    }
    return balls;
}

// One destiny tick: every ball moves one second, then its bubble is re-evaluated as after
// a position jump (the most any tick can ask of the bubbles).
void BM_BubbleMembershipPerTick(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    BubbleManager bubbles;
    std::vector<std::unique_ptr<Ball>> balls = SpreadBalls(n, static_cast<size_t>(state.range(1)), bubbles);
    for (auto _ : state) {
        for (auto& b : balls) {
            b->ProcessDestiny();
            bubbles.UpdateBubble(b.get(), true);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    state.counters["bubbles"] = static_cast<double>(bubbles.GetBubbleCount());
}
BENCHMARK(BM_BubbleMembershipPerTick)
    ->ArgsProduct({{100, 1000, 10000}, {1, 10}})
    ->ArgNames({"balls", "group"})
    ->Unit(benchmark::kMicrosecond);

// The 30 s wander check over every moving ball, after 30 ticks of flight.
void BM_BubbleWanderCheck(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    BubbleManager bubbles;
    std::vector<std::unique_ptr<Ball>> balls = SpreadBalls(n, 10, bubbles);
    for (auto _ : state) {
        state.PauseTiming();
        for (int t = 0; t < 30; ++t)
            for (auto& b : balls)
                b->ProcessDestiny();
        state.ResumeTiming();
        bubbles.ProcessWander();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_BubbleWanderCheck)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The ball stream of 1,000 balls (half rigid, half moving).
void BM_EncodeBallStream(benchmark::State& state)
{
    std::vector<std::unique_ptr<Ball>> balls;
    for (uint32_t i = 0; i < 1000; ++i)
        balls.emplace_back(new Ball(200000000 + i, GPoint(i * 1000.0, 0, 0), GPoint(), i % 2 == 0));
    size_t bytes = 0;
    for (auto _ : state) {
        Buffer stream;
        Destiny::WriteHeader(stream, 40000);
        for (auto& b : balls)
            b->EncodeDestiny(stream);
        bytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["stream_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeBallStream)->Unit(benchmark::kMicrosecond);

// A newcomer entering a bubble of 1,000 balls: its AddBalls (stream, slim items and
// damage states of all of them) and the AddBall of it to the others.
void BM_AddBallsOfABubbleOf1000(benchmark::State& state)
{
    std::vector<std::unique_ptr<Ball>> balls;
    BubbleManager bubbles;
    for (uint32_t i = 0; i < 1000; ++i) {
        balls.emplace_back(new Ball(200000000 + i, GPoint(i * 100.0, 0, 0), GPoint(), true));
        bubbles.Add(balls.back().get(), false);
    }
    Ball newcomer(300000000, GPoint(0, 1000, 0), GPoint(), false);
    for (auto _ : state) {
        bubbles.Add(&newcomer, true);
        bubbles.Remove(&newcomer, false);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_AddBallsOfABubbleOf1000)->Unit(benchmark::kMicrosecond);

// Booting Aldermoor (the largest seed system: 7 map objects, a station with its hangar,
// 7 items in space) with a fresh item factory each time, so every item loads from the
// database as on the first boot of a run.
void BM_BootLargestSeedSystem(benchmark::State& state)
{
    std::string error;
    if (!TestDatabase::Open(error) || !TestDatabase::LoadSeed()) {
        state.SkipWithError(("no database: " + error).c_str());
        return;
    }
    DgmTypeAttrMgr cache;
    sDgmTypeAttrMgr = &cache;
    EntityList entities;
    RegisterStructureClasses(SpaceClasses());
    size_t count = 0;
    for (auto _ : state) {
        ItemFactory factory(entities);
        RegisterCharacterClasses(factory.classes());
        RegisterSystemClasses(factory.classes());
        RegisterStationClasses(factory.classes(), SpaceClasses());
        PyServiceMgr services(888444, &entities, &factory);
        SystemManager system(30001407, services);
        if (!system.BootSystem()) {
            state.SkipWithError("the boot failed");
            break;
        }
        count = system.GetEntityCount();
    }
    state.counters["entities"] = static_cast<double>(count);
    sDgmTypeAttrMgr = nullptr;
}
BENCHMARK(BM_BootLargestSeedSystem)->Unit(benchmark::kMillisecond);

}  // namespace
