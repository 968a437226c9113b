// The order book of one type in one region, at 1,000, 10,000 and 100,000 orders (half buy, half
// sell, over three stations): a price query (the asks of a station and of the region), a match of
// each side in the book held in memory, and the whole list read from the database and as the
// encoder makes it for GetOrders. Runs against the private test database
// (scripts/db.sh start; QAX_DB_PORT and friends as for the tests) in a scratch database of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "common/utils/Buffer.h"
#include "qax-common/cache/CachedObjectMgr.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/market/MarketBook.h"
#include "qax-server/market/MarketDB.h"
#include "qax-server/market/OrderBookEncoder.h"
#include "support/TestDatabase.h"

namespace {

const uint32_t kType = 34;
const uint32_t kRegion = 10000016;
const uint32_t kStations[3][2] = {{60004420, 30001407}, {60004421, 30001408}, {60004422, 30001409}};

// Fills market_orders with n orders of the type (once per n); false when the database is missing.
bool Book(int64_t n)
{
    static int64_t filled = -1;
    if (filled == n)
        return true;
    static bool open = false;
    if (!open) {
        std::string error;
        if (!TestDatabase::Open(error) || !TestDatabase::LoadSQLFolder(TestDatabase::SourcePath("db/schema"))) {
            std::fprintf(stderr, "no database: %s\n", error.c_str());
            return false;
        }
        open = true;
    }
    if (!TestDatabase::Exec("DELETE FROM market_orders"))
        return false;
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> cents(100, 10000), volume(1, 1000);
    std::string sql;
    for (int64_t i = 0; i < n; ++i) {
        if (sql.empty())
            sql = "INSERT INTO market_orders (typeID, charID, regionID, stationID, solarSystemID, bid, price,"
                  " volEntered, volRemaining, issued, duration) VALUES ";
        else
            sql += ",";
        const auto& station = kStations[i % 3];
        const int vol = volume(random);
        char row[200];
        std::snprintf(row, sizeof(row), "(%u, 1000044, %u, %u, %u, %d, %d.%02d, %d, %d, 134425440000000000, 90)",
                      kType, kRegion, station[0], station[1], static_cast<int>(i / 3 % 2), cents(random) / 100,
                      cents(random) % 100, vol, vol);
        sql += row;
        if ((i + 1) % 1000 == 0 || i + 1 == n) {
            if (!TestDatabase::Exec(sql))
                return false;
            sql.clear();
        }
    }
    TestDatabase::Exec("ANALYZE TABLE market_orders");
    filled = n;
    return true;
}

void StationAsks(benchmark::State& state)
{
    if (!Book(state.range(0)))
        return state.SkipWithError("no database");
    MarketDB db;
    for (auto _ : state)
        PyDecRef(db.GetStationAsks(kStations[0][0]));
}

void RegionBest(benchmark::State& state)
{
    if (!Book(state.range(0)))
        return state.SkipWithError("no database");
    MarketDB db;
    for (auto _ : state)
        PyDecRef(db.GetRegionBest(kRegion));
}

// The stored orders as the market holds them in memory.
struct Loaded {
    MarketBook book;
    OrderRowTypes types;
};
bool Load(int64_t n, Loaded& into)
{
    std::vector<MarketOrder> orders;
    MarketDB db;
    if (!Book(n) || !db.LoadOrders(orders, into.types))
        return false;
    into.book.Assign(orders);
    return true;
}

void MatchBuyRequest(benchmark::State& state)
{
    Loaded loaded;
    if (!Load(state.range(0), loaded))
        return state.SkipWithError("no database");
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.book.BestSell(kStations[0][0], kType, 50.0, 500));
}

void MatchSellRequest(benchmark::State& state)
{
    Loaded loaded;
    if (!Load(state.range(0), loaded))
        return state.SkipWithError("no database");
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.book.BestBuy(kStations[0][0], kType, 50.0, 500));
}

// The whole list as the encoder makes it off the main loop: built from the book, marshalled
// and deflated.
void OrderListEncoded(benchmark::State& state)
{
    Loaded loaded;
    if (!Load(state.range(0), loaded))
        return state.SkipWithError("no database");
    for (auto _ : state) {
        PyRep* list = OrderBookEncoder::Build(loaded.book, kRegion, kType, loaded.types);
        Buffer bytes;
        uint32_t version = 0;
        benchmark::DoNotOptimize(CachedObjectMgr::Encode(list, bytes, version));
        PyDecRef(list);
    }
}

void OrderBook(benchmark::State& state)
{
    if (!Book(state.range(0)))
        return state.SkipWithError("no database");
    MarketDB db;
    for (auto _ : state)
        PyDecRef(db.GetOrders(kRegion, kType));
}

// The three sizes of the book, each filled afresh when the size changes.
void Sizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond); }

}  // namespace

BENCHMARK(StationAsks)->Apply(Sizes);
BENCHMARK(RegionBest)->Apply(Sizes);
BENCHMARK(MatchBuyRequest)->Apply(Sizes);
BENCHMARK(MatchSellRequest)->Apply(Sizes);
BENCHMARK(OrderBook)->Apply(Sizes);
BENCHMARK(OrderListEncoded)->Apply(Sizes);
