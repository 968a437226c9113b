// Space, run by hand: booting the largest seed system from the private database, bubble
// membership of moving entities per destiny tick, the ball stream of 1,000 balls, and one
// destiny tick of ships moving, orbiting and warping with their updates queued for the
// clients watching them.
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
#include "qax-common/packets/Destiny.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/system/DestinyManager.h"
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

// The centre of group g of groups: 2 000 km apart in a cube.
GPoint GroupCenter(size_t g, size_t groups)
{
    const size_t side = static_cast<size_t>(std::ceil(std::cbrt(static_cast<double>(groups))));
    const double spacing = 4.0 * BubbleManager::kBubbleRadius;
    return GPoint((g % side) * spacing, (g / side % side) * spacing, (g / side / side) * spacing);
}

// n balls in groups of groupSize flying together (within 20 km of each other, one
// direction and 3 km/s per group), the groups 2 000 km apart in a cube, placed in their
// bubbles. The same density for every n: what grows is only the number of groups.
std::vector<std::unique_ptr<Ball>> SpreadBalls(size_t n, size_t groupSize, BubbleManager& bubbles)
{
    std::mt19937 random(20);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const size_t groups = (n + groupSize - 1) / groupSize;
    std::vector<std::unique_ptr<Ball>> balls;
    for (size_t g = 0; g < groups; ++g) {
        const GPoint center = GroupCenter(g, groups);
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

// The private database with the seed; the case is skipped without it.
bool OpenSeed(benchmark::State& state)
{
    std::string error;
    if (TestDatabase::Open(error) && TestDatabase::LoadSeed())
        return true;
    state.SkipWithError(("no database: " + error).c_str());
    return false;
}

// Booting Aldermoor (the largest seed system: 7 map objects, a station with its hangar,
// 7 items in space) with a fresh item factory each time, so every item loads from the
// database as on the first boot of a run.
void BM_BootLargestSeedSystem(benchmark::State& state)
{
    if (!OpenSeed(state))
        return;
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

// A ship flown by the movement engine, without an item: radius, mass, speed and agility
// of a starter hull.
class BenchShip : public DynamicSystemEntity
{
public:
    BenchShip(uint32_t id, SystemManager* system) : DynamicSystemEntity(nullptr, RefPtr<InventoryItem>()), mID(id)
    {
        m_destiny = new DestinyManager(this, system);
        m_destiny->SetShipValues(40.0, 1100000.0, 280.0, 3.1, 1.0);
    }
    uint32_t GetID() const override { return mID; }
    double GetRadius() const override { return 40.0; }
    void QueueDestinyUpdate(PyTuple** update) override {}
    void QueueDestinyEvent(PyTuple** event) override {}
    SystemManager* System() const override { return nullptr; }
    uint32_t GetCorporationID() const override { return 1000044; }
    uint32_t GetAllianceID() const override { return 0; }
    PyDict* MakeSlimItem() const override { return new PyDict(); }
    void GetDamageState(DoDestinyDamageState& into) const override {}

private:
    uint32_t mID;
};

// A client watching its bubble: it queues every update it is given with the stamp, as a
// player's client does until the end of the pass.
class WatchingClient : public Ball
{
public:
    WatchingClient(uint32_t id, const GPoint& position) : Ball(id, position, GPoint(), false), queue(new PyList()) {}
    ~WatchingClient() override { PyDecRef(queue); }
    void ProcessDestiny() override {}
    void QueueDestinyUpdate(PyTuple** update) override
    {
        DoDestinyAction action;
        action.update_id = static_cast<int32_t>(DestinyTick::GetStamp());
        action.update = *update;
        *update = nullptr;
        queue->AddItem(action.Encode());
    }
    // The end of the pass: the queue leaves.
    size_t Flush()
    {
        const size_t n = queue->size();
        PyDecRef(queue);
        queue = new PyList();
        return n;
    }
    PyList* queue;
};

// One destiny tick of n ships in groups of 10, each group watched by one client in its
// bubble: a third goes straight, a third orbits its group's leader, a third warps 0.07 AU
// out and back; every tick a tenth of the ships take a new command, whose updates are
// queued for the watchers.
void BM_DestinyTickOfShips(benchmark::State& state)
{
    if (!OpenSeed(state))
        return;
    DgmTypeAttrMgr cache;
    sDgmTypeAttrMgr = &cache;
    EntityList entities;
    ItemFactory factory(entities);
    RegisterSystemClasses(factory.classes());
    PyServiceMgr services(888444, &entities, &factory);
    SystemManager system(30001407, services);
    BubbleManager& bubbles = system.GetBubbleManager();

    const size_t n = static_cast<size_t>(state.range(0));
    const size_t groups = (n + 9) / 10;
    std::mt19937 random(21);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<std::unique_ptr<BenchShip>> ships;
    std::vector<std::unique_ptr<WatchingClient>> watchers;
    std::vector<GPoint> homes;
    for (size_t g = 0; g < groups; ++g) {
        const GPoint center = GroupCenter(g, groups);
        watchers.emplace_back(new WatchingClient(static_cast<uint32_t>(300000000 + g), center));
        bubbles.Add(watchers.back().get(), false);
        for (size_t i = 0; i < 10 && ships.size() < n; ++i) {
            ships.emplace_back(new BenchShip(static_cast<uint32_t>(200000000 + ships.size()), &system));
            homes.push_back(center + GPoint(unit(random), unit(random), unit(random)) * 20000.0);
            ships.back()->Destiny()->SetPosition(homes.back(), false);
        }
    }
    // The k-th ship's command, alternating between its kinds.
    auto command = [&](size_t k) {
        DestinyManager& d = *ships[k]->Destiny();
        switch (k % 3) {
        case 0:
            d.GotoDirection(GPoint(unit(random), unit(random), unit(random)), true);
            break;
        case 1:
            d.Orbit(ships[k - k % 10].get(), 2000.0 + 1000.0 * unit(random), true);
            break;
        default:
            if (!d.IsWarping()) {
                const bool home = (d.GetPosition() - homes[k]).Length() > 1.0e9;
                d.WarpTo(home ? homes[k] : homes[k] + GPoint(1.0e10, 0, 0), 0.0, true);
            }
            break;
        }
    };
    for (size_t k = 0; k < ships.size(); ++k)
        command(k);
    size_t queued = 0, next = 0;
    for (auto _ : state) {
        for (auto& ship : ships)
            ship->ProcessDestiny();
        for (size_t i = 0; i < (ships.size() + 9) / 10; ++i, next = (next + 1) % ships.size())
            command(next);
        state.PauseTiming();
        DestinyTick::StepForTesting();
        for (auto& w : watchers)
            queued += w->Flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    state.counters["updates_per_tick"] = static_cast<double>(queued) / static_cast<double>(state.iterations());
    state.counters["bubbles"] = static_cast<double>(bubbles.GetBubbleCount());
    for (auto& ship : ships)
        bubbles.Remove(ship.get(), false);
    for (auto& w : watchers)
        bubbles.Remove(w.get(), false);
    sDgmTypeAttrMgr = nullptr;
}
BENCHMARK(BM_DestinyTickOfShips)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
