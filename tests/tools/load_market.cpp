// The market mode of load_tool: traders place orders that match a book of resting
// orders of one type in one station while another client pings; then, after each of a
// few changes, one more client asks for the type's order book (and fetches it) while
// the pinger measures how long the main loop was held.
//
//   load_tool market [traders [orders [seconds [books [window]]]]]
//                    defaults: 4 traders, 100000 resting orders, 10 s, 10 books, 16 calls in flight
//
// The resting orders (half asks at 10.00 and up, half bids at 5.00 and down, an NPC's,
// of type 34 in station 60004420) go straight into the database before the server
// starts. Each trader has a character of its own docked there, with a wallet and a big
// stack; it keeps `window` immediate orders in flight, buys of 1 at 100.00 and sells of
// 1 at 1.00 in turn, so every order matches. Reported: orders per second and their
// latency; per order the database statements (the server's Questions) and round trips
// (the data segments the server process sent on its database connection, read with
// ss); the server's CPU per order (its main thread and all threads, from schedstat); the
// pinger's round trip p50/p99/max during the trading; and for each order book after a
// change the latency of GetOrders and of the fetch of its cached object, the main thread's
// CPU meanwhile (the main loop's hold; the back-to-back pings of that phase included) and
// its wait for a free CPU, and the longest ping meanwhile.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ServerTables.h"
#include "e2e/ServerProcess.h"
#include "qax-common/packets/ObjectCache.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

namespace {

using namespace qaxtest;
typedef std::chrono::steady_clock Clock;

const uint32_t kType = 34;
const uint32_t kStation = 60004420;
const uint32_t kSystem = 30001407;
const uint32_t kRegion = 10000016;
const uint32_t kNPCOwner = 1000044;
// The traders' characters, ships and stacks; the book reader is the last character.
const uint32_t kFirstCharacter = 140100000;
const uint32_t kFirstShip = 140200000;
const uint32_t kFirstStack = 140300000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double At(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1) + 0.5))];
}

std::string Stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    char text[128];
    std::snprintf(text, sizeof(text), "p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu)", At(v, 0.5), At(v, 0.99),
                  v.empty() ? 0.0 : v.back(), v.size());
    return text;
}

uint64_t Questions()
{
    return std::strtoull(DBValue("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                                 " WHERE VARIABLE_NAME = 'QUESTIONS'").c_str(),
                         nullptr, 10);
}

// The data segments the process sent on its connections to the database port.
uint64_t DatabaseSegments(pid_t pid)
{
    const std::string command = "ss -tinpH '( dport = :" + std::to_string(TestDatabase::Port()) + " )' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return 0;
    std::string text;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof(buf), out))
        text.append(buf, n);
    pclose(out);
    uint64_t total = 0;
    const std::string owner = "pid=" + std::to_string(pid) + ",";
    // A socket's line names its process; the next line holds its counters.
    for (size_t at = text.find(owner); at != std::string::npos; at = text.find(owner, at + 1)) {
        const size_t segs = text.find("data_segs_out:", at);
        if (segs != std::string::npos)
            total += std::strtoull(text.c_str() + segs + 14, nullptr, 10);
    }
    return total;
}

// Nanoseconds a process's main thread (or all its threads) ran on a CPU, or (waiting) spent
// ready to run while no CPU was free, from schedstat.
uint64_t RunNs(pid_t pid, bool allThreads, bool waiting = false)
{
    auto of = [waiting](const std::string& path) {
        std::ifstream in(path);
        uint64_t ran = 0, waited = 0;
        in >> ran >> waited;
        return waiting ? waited : ran;
    };
    const std::string proc = "/proc/" + std::to_string(pid);
    if (!allThreads)
        return of(proc + "/task/" + std::to_string(pid) + "/schedstat");
    uint64_t total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec))
        total += of(task.path().string() + "/schedstat");
    return total;
}

bool Setup(int traders, int resting)
{
    // Accounts load0..load<traders> with a character each, and one for the pinger.
    std::string accounts;
    for (int i = 0; i <= traders + 1; ++i)
        accounts += std::string(i == 0 ? "" : ",") + "('load" + std::to_string(i) + "', 'pw')";
    if (!TestDatabase::Exec("INSERT INTO account (accountName, password) VALUES " + accounts))
        return false;
    for (int i = 0; i <= traders; ++i) {
        const std::string c = std::to_string(kFirstCharacter + i), s = std::to_string(kFirstShip + i),
                          g = std::to_string(kFirstStack + i), a = "'load" + std::to_string(i) + "'";
        if (!TestDatabase::Exec(
                "CREATE TEMPORARY TABLE c2 AS SELECT * FROM character_ WHERE characterID = 140000001;"
                "UPDATE c2 SET characterID = " + c + ", balance = 1000000000,"
                " accountID = (SELECT accountID FROM account WHERE accountName = " + a + ");"
                "INSERT INTO character_ SELECT * FROM c2; DROP TEMPORARY TABLE c2;"
                "INSERT INTO chrEmployment VALUES (" + c + ", 1000044, 133485408000000000, 0);"
                "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, contraband, singleton,"
                " quantity, x, y, z, customInfo) VALUES"
                " (" + c + ", 'Trader " + std::to_string(i) + "', 1373, 1, " + s + ", 57, 0, 1, 1, 0, 0, 0, ''),"
                " (" + s + ", 'Trader ship', 601, " + c + ", 60004420, 4, 0, 1, 1, 0, 0, 0, ''),"
                " (" + g + ", 'Corundil', 34, " + c + ", 60004420, 4, 0, 0, 100000000, 0, 0, 0, '');"
                "INSERT INTO entity_attributes (itemID, attributeID, valueInt, valueFloat)"
                " SELECT " + c + ", attributeID, valueInt, valueFloat FROM entity_attributes WHERE itemID = 140000001;"
                "INSERT INTO entity_attributes (itemID, attributeID, valueInt, valueFloat)"
                " SELECT " + s + ", attributeID, valueInt, valueFloat FROM entity_attributes WHERE itemID = 140000002"))
            return false;
    }
    // The resting book: asks from 10.00 up and bids from 5.00 down, each deep enough.
    const int chunk = 5000;
    for (int from = 0; from < resting; from += chunk) {
        std::string rows;
        for (int k = from; k < std::min(resting, from + chunk); ++k) {
            const bool bid = k % 2 == 1;
            char price[32];
            std::snprintf(price, sizeof(price), "%.2f", bid ? 5.0 - (k % 400) * 0.01 : 10.0 + (k % 400) * 0.01);
            rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(kType) + ", " +
                    std::to_string(kNPCOwner) + ", " + std::to_string(kRegion) + ", " + std::to_string(kStation) +
                    ", 0, " + (bid ? "1" : "0") + ", " + price + ", 1000000, 1000000, 133485408000000000, 1, 1, 0,"
                    " 0, 90, 0, " + std::to_string(kSystem) + ", 0, 1)";
        }
        if (!TestDatabase::Exec("INSERT INTO market_orders (typeID, charID, regionID, stationID, `range`, bid, price,"
                                " volEntered, volRemaining, issued, orderState, minVolume, contraband, accountID,"
                                " duration, isCorp, solarSystemID, escrow, jumps) VALUES " + rows))
            return false;
    }
    return true;
}

// A client logged in as load<index>, with its character selected unless it has none.
std::unique_ptr<TestClient> Join(uint16_t port, int index, bool select)
{
    std::unique_ptr<TestClient> c(new TestClient());
    c->SetTimeout(60000);
    const std::string name = "load" + std::to_string(index);
    if (!c->Connect(port) || !c->Handshake(name, PasswordHash(name, "pw"))) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), c->LastError().c_str());
        return nullptr;
    }
    if (select) {
        std::unique_ptr<PyPacket> rsp = c->Call(
            "charUnboundMgr", "SelectCharacterID",
            T({I(static_cast<int32_t>(kFirstCharacter + index)), B(false), N()}));
        if (rsp == nullptr || rsp->type != CALL_RSP) {
            std::fprintf(stderr, "%s: selection failed: %s\n", name.c_str(), c->LastError().c_str());
            return nullptr;
        }
    }
    return c;
}

PyTuple* Order(bool buy, uint32_t stackID)
{
    return T({I(kStation), I(kType), R(buy ? 100.0 : 1.0), I(1), B(buy), I(32767),
              I(buy ? 0 : static_cast<int32_t>(stackID)), I(1), I(0), B(false), B(false)});
}

// Forgets the notifications a client was sent.
void Drain(TestClient& c)
{
    c.SetTimeout(0);
    while (c.ReadPacket() != nullptr) {
    }
    c.SetTimeout(60000);
}

// Pings every periodMs (0: back to back) until stopped, keeping when each ping went and how
// long it took.
struct Pinger {
    TestClient* client = nullptr;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::pair<Clock::time_point, double>> pings;
    int lost = 0;
    int periodMs = 10;

    void Run()
    {
        while (!stop) {
            const Clock::time_point t0 = Clock::now();
            if (client->Ping() == nullptr) {
                ++lost;
                continue;
            }
            const double ms = Ms(Clock::now() - t0);
            {
                std::lock_guard<std::mutex> guard(lock);
                pings.emplace_back(t0, ms);
            }
            if (periodMs > 0)
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(periodMs));
        }
    }
    // The pings that overlapped the span, or (overlapping false) that started in it.
    std::vector<double> Between(Clock::time_point from, Clock::time_point to, bool overlapping = true)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<double> out;
        for (const auto& p : pings) {
            const Clock::time_point end = p.first + std::chrono::microseconds(static_cast<int64_t>(p.second * 1000));
            if ((overlapping ? end >= from : p.first >= from) && p.first <= to)
                out.push_back(p.second);
        }
        return out;
    }
};

}  // namespace

int MarketRun(int argc, char* argv[])
{
    const int traders = argc > 2 ? std::atoi(argv[2]) : 4;
    const int resting = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 10;
    const int books = argc > 5 ? std::atoi(argv[5]) : 10;
    const int window = argc > 6 ? std::atoi(argv[6]) : 16;
    if (traders <= 0 || resting < 2 || seconds <= 0 || books < 0 || window <= 0) {
        std::fprintf(stderr, "usage: %s market [traders [resting orders [seconds [books [window]]]]]\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!ServerProcess::LoadSeed(error)) {
        std::fprintf(stderr, "database: %s\n", error.c_str());
        return 1;
    }
    if (!Setup(traders, resting))
        return 1;
    ServerProcess server;
    if (!server.Start()) {
        std::fprintf(stderr, "server: %s\n", server.Error().c_str());
        return 1;
    }
    std::printf("server pid %d on port %u: %d traders, %s resting orders of type %u, %d s, %d in flight each\n",
                static_cast<int>(server.Pid()), server.Port(), traders,
                DBValue("SELECT COUNT(*) FROM market_orders WHERE typeID = 34").c_str(), kType, seconds, window);

    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i <= traders; ++i) {
        clients.push_back(Join(server.Port(), i, true));
        if (clients.back() == nullptr)
            return 1;
    }
    std::unique_ptr<TestClient> pingClient = Join(server.Port(), traders + 1, false);
    if (pingClient == nullptr)
        return 1;
    TestClient& reader = *clients[traders];

    // Each trader once each way, and the book once, before anything is counted.
    for (int i = 0; i < traders; ++i)
        for (bool buy : {true, false})
            if (clients[i]->Call("marketProxy", "PlaceCharOrder", Order(buy, kFirstStack + i)) == nullptr)
                return 1;
    if (reader.Call("marketProxy", "GetOrders", T({I(kType)})) == nullptr)
        return 1;

    // Trading.
    Pinger pinger;
    pinger.client = pingClient.get();
    std::thread pingThread([&] { pinger.Run(); });
    const std::string tradesBefore = DBValue("SELECT COUNT(*) FROM market_transactions");
    const uint64_t questions0 = Questions();
    const uint64_t segments0 = DatabaseSegments(server.Pid());
    const uint64_t mainNs0 = RunNs(server.Pid(), false), allNs0 = RunNs(server.Pid(), true);
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::vector<std::vector<double>> latency(traders);
    std::vector<std::thread> threads;
    const Clock::time_point from = Clock::now();
    for (int i = 0; i < traders; ++i) {
        threads.emplace_back([&, i] {
            TestClient& c = *clients[i];
            // Replies by call id; the notifications in between are dropped.
            std::map<uint64_t, Clock::time_point> inFlight;
            bool buy = (i % 2) == 0;
            while (true) {
                while (!stop && static_cast<int>(inFlight.size()) < window) {
                    inFlight[c.SendCall("marketProxy", "PlaceCharOrder", Order(buy, kFirstStack + i))] = Clock::now();
                    buy = !buy;
                }
                if (inFlight.empty())
                    break;
                std::unique_ptr<PyPacket> packet = c.ReadPacket();
                if (packet == nullptr) {
                    ++failed;
                    return;
                }
                if (packet->type != CALL_RSP && packet->type != ERRORRESPONSE)
                    continue;
                auto call = inFlight.find(packet->dest.callID);
                if (call == inFlight.end())
                    continue;
                latency[i].push_back(Ms(Clock::now() - call->second));
                inFlight.erase(call);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread& t : threads)
        t.join();
    const double tradeMs = Ms(Clock::now() - from);
    const uint64_t segments = DatabaseSegments(server.Pid()) - segments0;
    const uint64_t questions = Questions() - questions0 - 2;
    const double mainCpuMs = static_cast<double>(RunNs(server.Pid(), false) - mainNs0) / 1e6;
    const double allCpuMs = static_cast<double>(RunNs(server.Pid(), true) - allNs0) / 1e6;
    pinger.stop = true;
    pingThread.join();

    std::vector<double> all;
    for (auto& l : latency)
        all.insert(all.end(), l.begin(), l.end());
    const double orders = static_cast<double>(all.size());
    const long trades = (std::atol(DBValue("SELECT COUNT(*) FROM market_transactions").c_str()) -
                         std::atol(tradesBefore.c_str())) / 2;
    std::printf("orders: %.0f in %.1f s: %.0f orders/s (%ld trades); latency %s%s\n", orders, tradeMs / 1000,
                orders * 1000 / tradeMs, trades, Stats(all).c_str(), failed != 0 ? "; SOME FAILED" : "");
    std::printf("database per order: %.2f statements, %.2f round trips\n", orders > 0 ? questions / orders : 0.0,
                orders > 0 ? segments / orders : 0.0);
    std::printf("server CPU per order: main thread %.3f ms, all threads %.3f ms\n", orders > 0 ? mainCpuMs / orders : 0.0,
                orders > 0 ? allCpuMs / orders : 0.0);
    std::vector<double> rtt;
    for (const auto& p : pinger.pings)
        rtt.push_back(p.second);
    std::printf("ping while trading (every 10 ms): %s, lost %d\n", Stats(rtt).c_str(), pinger.lost);

    // The book after a change, with pings back to back meanwhile.
    Pinger holds;
    holds.client = pingClient.get();
    holds.periodMs = 0;
    std::thread holdThread([&] { holds.Run(); });
    std::vector<double> getMs, fetchMs, holdMs, fetchHoldMs, getCpuMs, fetchCpuMs, getWaitMs;
    for (int b = 0; b < books; ++b) {
        if (clients[0]->Call("marketProxy", "PlaceCharOrder", Order(b % 2 == 0, kFirstStack)) == nullptr)
            return 1;
        Drain(*clients[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uint64_t cpu0 = RunNs(server.Pid(), false), wait0 = RunNs(server.Pid(), false, true);
        const Clock::time_point t0 = Clock::now();
        std::unique_ptr<PyPacket> rsp = reader.Call("marketProxy", "GetOrders", T({I(kType)}));
        const Clock::time_point t1 = Clock::now();
        const uint64_t cpu1 = RunNs(server.Pid(), false), wait1 = RunNs(server.Pid(), false, true);
        PyRep* result = rsp != nullptr ? TestClient::CallResult(*rsp) : nullptr;
        objectCaching_CachedMethodCallResult_object answer;
        objectCaching_CachedObject_spec hint;
        PyRep* in = result;
        if (in == nullptr || !answer.Decode(&in) || !hint.Decode(&answer.object)) {
            std::fprintf(stderr, "GetOrders: no cached answer: %s\n", Repr(result).c_str());
            return 1;
        }
        PyIncRef(hint.objectID);
        std::unique_ptr<PyPacket> object = reader.Call(
            "objectCaching", "GetCachableObject",
            T({B(true), hint.objectID, T({Lg(hint.timestamp), I(hint.version)}), I(hint.nodeID)}));
        const Clock::time_point t2 = Clock::now();
        const uint64_t cpu2 = RunNs(server.Pid(), false);
        if (object == nullptr || object->type != CALL_RSP) {
            std::fprintf(stderr, "GetCachableObject failed\n");
            return 1;
        }
        Drain(reader);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        getMs.push_back(Ms(t1 - t0));
        fetchMs.push_back(Ms(t2 - t1));
        getCpuMs.push_back(static_cast<double>(cpu1 - cpu0) / 1e6);
        getWaitMs.push_back(static_cast<double>(wait1 - wait0) / 1e6);
        fetchCpuMs.push_back(static_cast<double>(cpu2 - cpu1) / 1e6);
        std::vector<double> during = holds.Between(t0, t1), fetching = holds.Between(t1, t2, false);
        holdMs.push_back(during.empty() ? 0 : *std::max_element(during.begin(), during.end()));
        fetchHoldMs.push_back(fetching.empty() ? 0 : *std::max_element(fetching.begin(), fetching.end()));
    }
    holds.stop = true;
    holdThread.join();
    std::vector<double> idle;
    for (const auto& p : holds.pings)
        idle.push_back(p.second);
    if (books > 0) {
        std::printf("GetOrders after a change: latency %s; fetch %s\n", Stats(getMs).c_str(), Stats(fetchMs).c_str());
        std::printf("main thread CPU meanwhile (pings included): GetOrders %s; fetch %s\n",
                    Stats(getCpuMs).c_str(), Stats(fetchCpuMs).c_str());
        std::printf("main thread waiting for a free CPU meanwhile: GetOrders %s\n", Stats(getWaitMs).c_str());
        std::printf("longest ping meanwhile: GetOrders %s; fetch %s\n", Stats(holdMs).c_str(),
                    Stats(fetchHoldMs).c_str());
        std::printf("every ping of that phase (back to back): %s\n", Stats(idle).c_str());
    }

    for (auto& c : clients)
        c->Close();
    pingClient->Close();
    const int exitCode = server.Stop(60000);
    std::printf("server exit code %d\n", exitCode);
    return failed == 0 && exitCode == 0 ? 0 : 1;
}
