// What one hostile player costs everyone else, measured against the real server, side
// by side for another build (a baseline) and this one:
//
//   load_tool hostile [baseline-binary]
//
// Each scenario starts a server of its own (the baseline's first, when given) while
// another client pings every 10 ms, and prints one line per build:
// - trash: TrashItems of 300,000 zero ids (a few hundred bytes deflated): how long the
//   call holds the main loop, the log bytes it writes, the other client's pings;
// - appearances: GetCharacterAppearanceList of 250 and of 1,000 ids;
// - silent: 400 silent sockets from 25 addresses fill net.maxConnections=400, then a
//   client tries to log in for up to 15 s;
// - chat: 200 chat lines, each a notification to the sender followed by the call's
//   reply: their round trip (the peer's delayed acknowledgement without TCP_NODELAY).
// The database comes from QAX_DB_HOST, QAX_DB_PORT, QAX_DB_USER and QAX_DB_PASS like the
// tests'; the machine's load is printed before and after.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ServerProcess.h"
#include "qax-common/python/PyPacket.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

namespace {

using namespace qaxtest;
typedef std::chrono::steady_clock Clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string text;
    std::getline(in, text);
    return text;
}

// A server binary to measure: the baseline's, or this build's own (empty).
struct Build {
    std::string label;
    std::string binary;
};

// Starts the server of a build with settings; currentOnly only for this build (a
// baseline may not know them).
bool StartServer(ServerProcess& server, const Build& build,
                 const std::map<std::string, std::map<std::string, std::string>>& settings,
                 const std::map<std::string, std::map<std::string, std::string>>& currentOnly)
{
    ServerOptions options;
    options.settings = settings;
    if (build.binary.empty()) {
        for (const auto& section : currentOnly)
            for (const auto& key : section.second)
                options.settings[section.first][key.first] = key.second;
    } else if (!server.UseBinary(build.binary)) {
        return false;
    }
    return server.Start(options);
}

// Another client pinging every 10 ms on a thread of its own until stopped.
class Pinger
{
public:
    bool Start(uint16_t port)
    {
        mClient.SetTimeout(120000);
        if (!mClient.Connect(port) || !mClient.Handshake("load0", PasswordHash("load0", "pw")))
            return false;
        mThread = std::thread([this] {
            while (!mStop) {
                const Clock::time_point t0 = Clock::now();
                if (mClient.Ping() != nullptr)
                    mRtt.push_back(Ms(Clock::now() - t0));
                else
                    ++mLost;
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10));
            }
        });
        return true;
    }
    // Stops; "pings n, p50, p99, max, over 100 ms".
    std::string Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        size_t late = 0;
        for (double rtt : mRtt)
            late += rtt > 100.0 ? 1 : 0;
        char text[160];
        std::snprintf(text, sizeof(text), "pings %zu: p50 %.1f ms, p99 %.1f ms, max %.0f ms, %zu over 100 ms, %d lost",
                      mRtt.size(), Percentile(mRtt, 0.5), Percentile(mRtt, 0.99),
                      mRtt.empty() ? 0.0 : *std::max_element(mRtt.begin(), mRtt.end()), late, mLost);
        return text;
    }

private:
    TestClient mClient;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::vector<double> mRtt;
    int mLost = 0;
};

// The seed's player, logged in with its character selected; null on failure.
std::unique_ptr<TestClient> SeedPlayer(uint16_t port)
{
    std::unique_ptr<TestClient> c(new TestClient());
    c->SetTimeout(120000);
    if (!c->Connect(port) || !c->Handshake("tester", PasswordHash("tester", "tester123")) ||
        c->Call("charUnboundMgr", "SelectCharacterID", T({I(140000001), B(false), N()})) == nullptr)
        return nullptr;
    return c;
}

size_t LogBytes(const ServerProcess& server) { return server.Output().size() + server.LogFiles().size(); }

void Trash(const Build& build)
{
    ServerProcess server;
    if (!StartServer(server, build, {}, {})) {
        std::printf("trash, %s: server: %s\n", build.label.c_str(), server.Error().c_str());
        return;
    }
    std::unique_ptr<TestClient> c = SeedPlayer(server.Port());
    std::unique_ptr<PyPacket> bound =
        c != nullptr ? c->Call("invbroker", "MachoBindObject", T({T({I(60004420), N()}), N()})) : nullptr;
    PyRep* answer = bound != nullptr ? TestClient::CallResult(*bound) : nullptr;
    const std::string bindStr = BindStrIn(Repr(answer));
    PyDecRef(answer);
    Pinger pinger;
    if (bindStr.empty() || !pinger.Start(server.Port())) {
        std::printf("trash, %s: no broker or no pinger\n", build.label.c_str());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t logBefore = LogBytes(server);
    PyList* zeros = new PyList();
    for (int i = 0; i < 300000; ++i)
        zeros->AddItem(new PyInt(0));
    const Clock::time_point t0 = Clock::now();
    std::unique_ptr<PyPacket> reply = c->CallBound(bindStr, "TrashItems", T({zeros, I(60004420)}));
    const double callMs = Ms(Clock::now() - t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string pings = pinger.Stop();
    std::printf("trash 300,000 zero ids, %s: call %.0f ms (%s), log +%zu bytes; %s\n", build.label.c_str(), callMs,
                reply == nullptr ? "no reply" : reply->type == CALL_RSP ? "answered" : "refused",
                LogBytes(server) - logBefore, pings.c_str());
    server.Stop(120000);
}

void Appearances(const Build& build)
{
    ServerProcess server;
    if (!StartServer(server, build, {}, {})) {
        std::printf("appearances, %s: server: %s\n", build.label.c_str(), server.Error().c_str());
        return;
    }
    std::unique_ptr<TestClient> c = SeedPlayer(server.Port());
    Pinger pinger;
    if (c == nullptr || !pinger.Start(server.Port())) {
        std::printf("appearances, %s: no player or no pinger\n", build.label.c_str());
        return;
    }
    std::string line;
    for (int n : {250, 1000}) {
        PyList* ids = new PyList();
        for (int i = 0; i < n; ++i)
            ids->AddItem(I(140000001 + i));
        const Clock::time_point t0 = Clock::now();
        std::unique_ptr<PyPacket> reply = c->Call("character", "GetCharacterAppearanceList", T({ids}));
        char part[96];
        std::snprintf(part, sizeof(part), "%s%d ids %.0f ms (%s)", line.empty() ? "" : ", ", n, Ms(Clock::now() - t0),
                      reply == nullptr ? "no reply" : reply->type == CALL_RSP ? "answered" : "refused");
        line += part;
    }
    std::printf("appearances, %s: %s; %s\n", build.label.c_str(), line.c_str(), pinger.Stop().c_str());
    server.Stop(120000);
}

void Silent(const Build& build)
{
    ServerProcess server;
    if (!StartServer(server, build, {{"net", {{"maxConnections", "400"}}}}, {})) {
        std::printf("silent, %s: server: %s\n", build.label.c_str(), server.Error().c_str());
        return;
    }
    std::vector<std::unique_ptr<TestClient>> silent;
    for (int i = 0; i < 400; ++i) {
        std::unique_ptr<TestClient> s(new TestClient());
        const std::string from = "127.0.2." + std::to_string(1 + i % 25);
        if (s->Connect(server.Port(), "127.0.0.1", from.c_str()))
            silent.push_back(std::move(s));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Clock::time_point t0 = Clock::now();
    int tries = 0;
    bool in = false;
    while (!in && Clock::now() - t0 < std::chrono::seconds(15)) {
        ++tries;
        TestClient c;
        c.SetTimeout(2000);
        in = c.Connect(server.Port()) && c.Handshake("load1", PasswordHash("load1", "pw"));
        if (!in)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("silent sockets, %s: %zu silent; a login %s after %.0f ms and %d tries\n", build.label.c_str(),
                silent.size(), in ? "got in" : "was refused throughout", Ms(Clock::now() - t0), tries);
    silent.clear();
    server.Stop(120000);
}

void Chat(const Build& build)
{
    ServerProcess server;
    if (!StartServer(server, build, {}, {{"character", {{"chatLinesPerMinute", "0"}}}})) {
        std::printf("chat, %s: server: %s\n", build.label.c_str(), server.Error().c_str());
        return;
    }
    std::unique_ptr<TestClient> c = SeedPlayer(server.Port());
    if (c == nullptr || c->Call("LSC", "JoinChannels", T({L({}), Lg(0)})) == nullptr) {
        std::printf("chat, %s: no player\n", build.label.c_str());
        return;
    }
    std::vector<double> rtt;
    for (int i = 0; i < 200; ++i) {
        const Clock::time_point t0 = Clock::now();
        if (c->Call("LSC", "SendMessage", T({I(140000001), W("hello")})) != nullptr)
            rtt.push_back(Ms(Clock::now() - t0));
    }
    std::printf("chat line and its notification, %s: %zu calls, p50 %.1f ms, p99 %.1f ms\n", build.label.c_str(),
                rtt.size(), Percentile(rtt, 0.5), Percentile(rtt, 0.99));
    server.Stop(120000);
}

}  // namespace

int HostileRun(int argc, char* argv[])
{
    std::vector<Build> builds;
    if (argc > 2)
        builds.push_back(Build{"baseline", argv[2]});
    builds.push_back(Build{"this build", ""});
    std::string error;
    if (!ServerProcess::LoadSeed(error)) {
        std::fprintf(stderr, "database: %s\n", error.c_str());
        return 1;
    }
    if (!TestDatabase::Exec("INSERT INTO account (accountName, password) VALUES ('load0', 'pw'), ('load1', 'pw')"))
        return 1;
    std::printf("load average before: %s\n", LoadAverage().c_str());
    for (const auto& scenario : {Trash, Appearances, Silent, Chat})
        for (const Build& build : builds)
            scenario(build);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}
