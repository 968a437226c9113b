// Load on the real server: starts a qax-server of its own (as the end-to-end
// tests do), logs N clients in at once over loopback, checks that all of them
// stay connected and served together, then has each make M calls, and prints
// logins/s, calls/s and the call latency.
//
//   load_tool [N [M [call]]]      defaults: 100 clients, 100 calls, ping
//
// The call is "ping" (a ping request) or "service.method" (a remote call of a
// service that exists). The database connection comes from QAX_DB_HOST,
// QAX_DB_PORT, QAX_DB_USER and QAX_DB_PASS like the tests'.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServerTables.h"
#include "e2e/ServerProcess.h"
#include "qax-common/python/PyPacket.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

namespace {

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The Threads: line of the process's status.
int ThreadsOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 8, "Threads:") == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

double Percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[i];
}

struct Worker {
    TestClient client;
    std::string name;
    std::string error;
    std::vector<double> latencyMs;
};

}  // namespace

int main(int argc, char* argv[])
{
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
    const int serverThreads = ThreadsOf(server.Pid());
    const std::string online = DBValue("SELECT COUNT(*) FROM account WHERE online = 1");
    std::printf("logins: %d of %d in %.3f s: %.0f logins/s; server threads %d; accounts online %s\n",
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
