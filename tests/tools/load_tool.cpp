// Load on the real server: starts a qax-server of its own (as the end-to-end
// tests do), logs N clients in at once over loopback, checks that all of them
// stay connected and served together, then has each make M calls, and prints
// logins/s, calls/s and the call latency.
//
//   load_tool [N [M [call]]]      defaults: 100 clients, 100 calls, ping
//   load_tool idle N [S [key=value ...]]
//   load_tool login RATES [S [key=value ...]]   (the login storm, load_login.cpp)
//   load_tool hostile [baseline-binary]   (load_hostile.cpp)
//
// The call is "ping" (a ping request) or "service.method" (a remote call of a
// service that exists). The idle form logs N clients in and holds them idle
// for S seconds (default 30): the first half with no traffic at all, the
// second half while one more client pings every 10 ms. It prints the server's
// threads, its CPU (from /proc, in cores) and context switches per second in
// each half, and the ping round trip. Each key=value ("net.maxConnections=6000")
// goes into the server's configuration. The database connection comes from
// QAX_DB_HOST, QAX_DB_PORT, QAX_DB_USER and QAX_DB_PASS like the tests'.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ServerTables.h"
#include "load_common.h"
#include "e2e/ServerProcess.h"
#include "qax-common/python/PyPacket.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

namespace {

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[i];
}

// CPU ticks (user + system) of the process, from /proc/<pid>/stat.
uint64_t CpuTicksOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The fields after the command name, which is in parentheses.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    size_t p = close + 2;
    while (p < text.size()) {
        const size_t end = text.find(' ', p);
        fields.push_back(text.substr(p, end == std::string::npos ? std::string::npos : end - p));
        if (end == std::string::npos)
            break;
        p = end + 1;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13)
        return 0;
    return std::strtoull(fields[11].c_str(), nullptr, 10) + std::strtoull(fields[12].c_str(), nullptr, 10);
}

struct Worker {
    TestClient client;
    std::string name;
    std::string error;
    std::vector<double> latencyMs;
};

}  // namespace

int IdleRun(int argc, char* argv[]);
int LoginStormRun(int argc, char* argv[]);
int HostileRun(int argc, char* argv[]);
int MarketRun(int argc, char* argv[]);  // load_market.cpp

int main(int argc, char* argv[])
{
    if (argc > 1 && std::string(argv[1]) == "idle")
        return IdleRun(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "login")
        return LoginStormRun(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "hostile")
        return HostileRun(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "market")
        return MarketRun(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100;
    const int m = argc > 2 ? std::atoi(argv[2]) : 100;
    const std::string call = argc > 3 ? argv[3] : "ping";
    std::string service, method;
    if (call != "ping") {
        const size_t dot = call.find('.');
        if (dot == std::string::npos) {
            std::fprintf(stderr, "the call is \"ping\" or \"service.method\"\n");
            return 2;
        }
        service = call.substr(0, dot);
        method = call.substr(dot + 1);
    }
    if (n <= 0 || m < 0) {
        std::fprintf(stderr, "usage: %s [clients [calls [ping|service.method]]]\n", argv[0]);
        return 2;
    }

    std::string error;
    if (!ServerProcess::LoadSeed(error)) {
        std::fprintf(stderr, "database: %s\n", error.c_str());
        return 1;
    }
    // One account per client: a second login of an account closes the first.
    std::string rows;
    for (int i = 0; i < n; ++i)
        rows += std::string(i == 0 ? "" : ",") + "('load" + std::to_string(i) + "', 'pw')";
    if (!TestDatabase::Exec("INSERT INTO account (accountName, password) VALUES " + rows))
        return 1;

    ServerProcess server;
    if (!server.Start()) {
        std::fprintf(stderr, "server: %s\n", server.Error().c_str());
        return 1;
    }
    std::printf("server pid %d on port %u, %d clients, %d calls each (%s)\n", static_cast<int>(server.Pid()),
                server.Port(), n, m, call.c_str());

    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < n; ++i) {
        workers.emplace_back(new Worker());
        workers.back()->name = "load" + std::to_string(i);
        workers.back()->client.SetTimeout(60000);
    }

    std::atomic<int> loggedIn{0}, failed{0}, served{0};
    std::atomic<bool> go{false};
    const Clock::time_point loginStart = Clock::now();
    std::atomic<int64_t> loginEndNs{0};
    std::vector<std::thread> threads;
    for (auto& w : workers) {
        Worker* worker = w.get();
        threads.emplace_back([&, worker] {
            TestClient& c = worker->client;
            if (!c.Connect(server.Port()) || !c.Handshake(worker->name, PasswordHash(worker->name, "pw"))) {
                worker->error = c.LastError();
                ++failed;
                return;
            }
            if (++loggedIn == n)
                loginEndNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - loginStart).count();
            // All in before anyone calls.
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Served together: one ping each while every connection is open.
            if (c.Ping() == nullptr) {
                worker->error = "ping with everyone connected: " + c.LastError();
                ++failed;
                return;
            }
            ++served;
            while (served + failed < n)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            worker->latencyMs.reserve(m);
            for (int i = 0; i < m; ++i) {
                const Clock::time_point t0 = Clock::now();
                std::unique_ptr<PyPacket> reply = service.empty() ? c.Ping() : c.Call(service, method);
                if (reply == nullptr) {
                    worker->error = "call " + std::to_string(i) + ": " + c.LastError();
                    ++failed;
                    return;
                }
                worker->latencyMs.push_back(Seconds(Clock::now() - t0) * 1000.0);
            }
        });
    }

    while (loggedIn + failed < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double loginSeconds = static_cast<double>(loginEndNs.load()) / 1e9;
    const long serverThreads = server.Status("Threads");
    const std::string online = DBValue("SELECT COUNT(*) FROM account WHERE online = 1");
    std::printf("logins: %d of %d in %.3f s: %.0f logins/s; server threads %ld; accounts online %s\n",
                loggedIn.load(), n, loginSeconds, loginSeconds > 0 ? loggedIn / loginSeconds : 0.0, serverThreads,
                online.c_str());

    go = true;
    while (served + failed < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Clock::time_point callsFrom = Clock::now();
    for (std::thread& t : threads)
        t.join();
    const double callSeconds = Seconds(Clock::now() - callsFrom);

    std::vector<double> all;
    for (auto& w : workers) {
        all.insert(all.end(), w->latencyMs.begin(), w->latencyMs.end());
        if (!w->error.empty())
            std::printf("%s: %s\n", w->name.c_str(), w->error.c_str());
    }
    std::sort(all.begin(), all.end());
    std::printf("served at once: %d of %d\n", served.load(), n);
    std::printf("calls: %zu in %.3f s: %.0f calls/s; latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", all.size(),
                callSeconds, callSeconds > 0 ? all.size() / callSeconds : 0.0, Percentile(all, 0.50),
                Percentile(all, 0.99), all.empty() ? 0.0 : all.back());

    for (auto& w : workers)
        w->client.Close();
    const int exitCode = server.Stop(60000);
    std::printf("server exit code %d\n", exitCode);
    return failed == 0 && exitCode == 0 ? 0 : 1;
}

namespace {

// Context switches (voluntary and not) of every thread of the process: they
// are counted per thread.
uint64_t SwitchesOf(pid_t pid)
{
    uint64_t total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0 ||
                line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0)
                total += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return total;
}

}  // namespace

int PrepareLoad(int argc, char* argv[], int from, ServerOptions& options)
{
    for (int i = from; i < argc; ++i) {
        const std::string setting = argv[i];
        const size_t dot = setting.find('.'), eq = setting.find('=');
        if (dot == std::string::npos || eq == std::string::npos || eq < dot) {
            std::fprintf(stderr, "a setting is section.key=value: %s\n", argv[i]);
            return 2;
        }
        options.settings[setting.substr(0, dot)][setting.substr(dot + 1, eq - dot - 1)] = setting.substr(eq + 1);
    }
    std::string error;
    if (!ServerProcess::LoadSeed(error)) {
        std::fprintf(stderr, "database: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

std::unique_ptr<TestClient> LoggedInClient(uint16_t port, const std::string& name, std::mutex& lock,
                                           std::string& firstError)
{
    std::unique_ptr<TestClient> c(new TestClient());
    c->SetTimeout(60000);
    if (c->Connect(port) && c->Handshake(name, PasswordHash(name, "pw")))
        return c;
    std::lock_guard<std::mutex> guard(lock);
    if (firstError.empty())
        firstError = name + ": " + c->LastError();
    return nullptr;
}

int IdleRun(int argc, char* argv[])
{
    const int n = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 30;
    if (n <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: %s idle clients [seconds [section.key=value ...]]\n", argv[0]);
        return 2;
    }
    ServerProcess::Options options;
    if (const int failed = PrepareLoad(argc, argv, 4, options))
        return failed;
    // One account per client and one for the prober.
    std::string rows;
    for (int i = 0; i <= n; ++i)
        rows += std::string(i == 0 ? "" : ",") + "('load" + std::to_string(i) + "', 'pw')";
    if (!TestDatabase::Exec("INSERT INTO account (accountName, password) VALUES " + rows))
        return 1;

    ServerProcess server;
    if (!server.Start(options)) {
        std::fprintf(stderr, "server: %s\n", server.Error().c_str());
        return 1;
    }
    std::printf("server pid %d on port %u, %d idle clients for %d s\n", static_cast<int>(server.Pid()),
                server.Port(), n, seconds);

    // Logged in by a few threads; the clients then sit and never read.
    std::vector<std::unique_ptr<TestClient>> clients(n);
    std::atomic<int> next{0}, failed{0};
    std::string firstError;
    std::mutex errorLock;
    const Clock::time_point loginStart = Clock::now();
    std::vector<std::thread> loginThreads;
    for (int t = 0; t < 32; ++t) {
        loginThreads.emplace_back([&] {
            for (int i = next++; i < n; i = next++) {
                std::unique_ptr<TestClient> c =
                    LoggedInClient(server.Port(), "load" + std::to_string(i + 1), errorLock, firstError);
                if (!c) {
                    ++failed;
                    continue;
                }
                clients[i] = std::move(c);
            }
        });
    }
    for (std::thread& t : loginThreads)
        t.join();
    const double loginSeconds = Seconds(Clock::now() - loginStart);
    std::printf("logins: %d of %d in %.1f s%s%s\n", n - failed.load(), n, loginSeconds,
                firstError.empty() ? "" : "; first failure: ", firstError.c_str());

    TestClient probe;
    if (!probe.Connect(server.Port()) || !probe.Handshake("load0", PasswordHash("load0", "pw"))) {
        std::fprintf(stderr, "prober: %s\n", probe.LastError().c_str());
        return 1;
    }
    // Let the logins' work settle.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const long hz = sysconf(_SC_CLK_TCK);
    struct Sample {
        Clock::time_point at;
        uint64_t ticks, switches;
    };
    auto sample = [&] { return Sample{Clock::now(), CpuTicksOf(server.Pid()), SwitchesOf(server.Pid())}; };
    auto report = [&](const char* what, const Sample& a, const Sample& b) {
        const double window = Seconds(b.at - a.at);
        std::printf("%s, %.1f s: server CPU %.3f cores, %.0f context switches/s\n", what, window,
                    static_cast<double>(b.ticks - a.ticks) / static_cast<double>(hz) / window,
                    static_cast<double>(b.switches - a.switches) / window);
    };

    // First half: no traffic at all.
    const Sample quiet0 = sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
    const Sample quiet1 = sample();

    // Second half: one client pings every 10 ms.
    std::vector<double> rtt;
    int lost = 0;
    const Sample busy0 = sample();
    while (Clock::now() - busy0.at < std::chrono::milliseconds(seconds * 500)) {
        const Clock::time_point t0 = Clock::now();
        if (probe.Ping() == nullptr)
            ++lost;
        else
            rtt.push_back(Seconds(Clock::now() - t0) * 1000.0);
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10));
    }
    const Sample busy1 = sample();

    std::printf("server threads %ld\n", server.Status("Threads"));
    report(("idle " + std::to_string(n) + " clients").c_str(), quiet0, quiet1);
    report(("idle " + std::to_string(n) + " clients and one pinging every 10 ms").c_str(), busy0, busy1);
    std::sort(rtt.begin(), rtt.end());
    std::printf("ping round trip: %zu pings, p50 %.2f ms, p99 %.2f ms, max %.2f ms, lost %d\n", rtt.size(),
                Percentile(rtt, 0.50), Percentile(rtt, 0.99), rtt.empty() ? 0.0 : rtt.back(), lost);

    // Every client is still logged in after the window.
    std::printf("accounts online after the window: %s\n",
                DBValue("SELECT COUNT(*) FROM account WHERE online = 1").c_str());
    clients.clear();
    probe.Close();
    const int exitCode = server.Stop(120000);
    std::printf("server exit code %d\n", exitCode);
    return failed == 0 && lost == 0 && exitCode == 0 ? 0 : 1;
}
