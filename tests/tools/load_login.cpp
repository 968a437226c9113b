// The login storm of load_tool:
//
//   load_tool login RATES [SECONDS [key=value ...]]
//
// RATES is a comma-separated list of logins per second ("100,250,500,1000").
// For each rate in turn, fresh accounts (their password stored as its hash, as
// after a first login) log in at that rate for SECONDS (default 5) and stay
// connected, while one more client, logged in before, pings every 10 ms. Each
// step prints the logins made and their round trip, the pinging client's
// p50/p99/max, and the ms a second the server's main thread ran (with its share
// per login over the quiet window measured before the first step) and waited for
// a CPU (what a busy machine adds), and all its threads ran. A last quiet window
// with every client still connected follows the steps. Each key=value goes into
// the server's configuration, as in the idle form.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServerTables.h"
#include "load_common.h"
#include "e2e/ServerProcess.h"
#include "qax-common/python/PyPacket.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

namespace {

typedef std::chrono::steady_clock StormClock;

double MsBetween(StormClock::time_point from, StormClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The value below which a share p of the samples lies (they are sorted here).
double Quantile(std::vector<double>& samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const double at = p * static_cast<double>(samples.size() - 1);
    return samples[static_cast<size_t>(at + 0.5)];
}

// Nanoseconds a thread of the server has run on a CPU, and waited for one while it
// could run (/proc schedstat).
struct ThreadTimes {
    uint64_t runNs = 0;
    uint64_t waitNs = 0;
};

ThreadTimes TimesOf(pid_t pid, const std::string& task)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + task + "/schedstat");
    ThreadTimes t;
    in >> t.runNs >> t.waitNs;
    return t;
}

// The main thread's, and every thread's run time together.
struct CpuSample {
    StormClock::time_point at;
    ThreadTimes main;
    uint64_t allNs = 0;
};

CpuSample SampleCpu(pid_t pid)
{
    CpuSample s;
    s.at = StormClock::now();
    s.main = TimesOf(pid, std::to_string(pid));
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        s.allNs += TimesOf(pid, task.path().filename().string()).runNs;
    return s;
}

// ms a second between two samples.
double MsPerS(uint64_t fromNs, uint64_t toNs, const CpuSample& from, const CpuSample& to)
{
    return static_cast<double>(toNs - fromNs) / 1e6 / (MsBetween(from.at, to.at) / 1e3);
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Accounts whose password is stored as its hash only.
bool CreateAccounts(const std::vector<std::string>& names)
{
    const size_t kBatch = 500;
    for (size_t from = 0; from < names.size(); from += kBatch) {
        std::string rows;
        for (size_t i = from; i < std::min(names.size(), from + kBatch); ++i)
            rows += std::string(rows.empty() ? "" : ",") + "('" + names[i] + "', '', UNHEX('" +
                    Hex(PasswordHash(names[i], "pw")) + "'))";
        if (!TestDatabase::Exec("INSERT INTO account (accountName, password, hash) VALUES " + rows))
            return false;
    }
    return true;
}

std::string StormName(size_t step, int i) { return "storm" + std::to_string(step) + "_" + std::to_string(i); }

// Pings every 10 ms until told to stop; the round trips of the pings sent
// while `recording` is set are kept.
class Pinger
{
public:
    explicit Pinger(TestClient& client) : mClient(client), mThread([this] { _Run(); }) {}
    ~Pinger()
    {
        mStop = true;
        mThread.join();
    }
    void Record(bool on) { mRecording = on; }
    // The round trips recorded since the last call, and the pings lost.
    std::vector<double> Take(int& lost)
    {
        std::lock_guard<std::mutex> lock(mLock);
        lost = mLost;
        mLost = 0;
        std::vector<double> out;
        out.swap(mRtt);
        return out;
    }

private:
    void _Run()
    {
        while (!mStop) {
            const StormClock::time_point t0 = StormClock::now();
            const bool answered = mClient.Ping() != nullptr;
            const double ms = MsBetween(t0, StormClock::now());
            if (mRecording) {
                std::lock_guard<std::mutex> lock(mLock);
                if (answered)
                    mRtt.push_back(ms);
                else
                    ++mLost;
            }
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10));
        }
    }

    TestClient& mClient;
    std::atomic<bool> mStop{false}, mRecording{false};
    std::mutex mLock;
    std::vector<double> mRtt;
    int mLost = 0;
    std::thread mThread;
};

// A window of S seconds with no logins: the main thread's ms a second, the pings printed.
double QuietWindow(const char* what, Pinger& pinger, pid_t pid, int seconds);

void PrintPings(const char* what, std::vector<double> rtt, int lost)
{
    const size_t n = rtt.size();
    const double p50 = Quantile(rtt, 0.50), p99 = Quantile(rtt, 0.99);
    std::printf("  %s: %zu pings, p50 %.2f ms, p99 %.2f ms, max %.2f ms, lost %d\n", what, n, p50, p99,
                rtt.empty() ? 0.0 : rtt.back(), lost);
}

double QuietWindow(const char* what, Pinger& pinger, pid_t pid, int seconds)
{
    int lost = 0;
    pinger.Take(lost);
    pinger.Record(true);
    const CpuSample from = SampleCpu(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const CpuSample to = SampleCpu(pid);
    pinger.Record(false);
    const double mainMsPerS = MsPerS(from.main.runNs, to.main.runNs, from, to);
    std::vector<double> rtt = pinger.Take(lost);
    std::printf("%s: main thread ran %.2f ms/s, waited for a CPU %.2f ms/s\n", what, mainMsPerS,
                MsPerS(from.main.waitNs, to.main.waitNs, from, to));
    PrintPings("ping", rtt, lost);
    return mainMsPerS;
}

}  // namespace

int LoginStormRun(int argc, char* argv[])
{
    // Each step's lines as it ends, into a file or a pipe too.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> rates;
    if (argc > 2) {
        const std::string list = argv[2];
        for (size_t p = 0; p < list.size();) {
            const size_t comma = std::min(list.find(',', p), list.size());
            rates.push_back(std::atoi(list.substr(p, comma - p).c_str()));
            p = comma + 1;
        }
    }
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (rates.empty() || seconds <= 0 || *std::min_element(rates.begin(), rates.end()) <= 0) {
        std::fprintf(stderr, "usage: %s login rate[,rate...] [seconds [section.key=value ...]]\n", argv[0]);
        return 2;
    }
    ServerProcess::Options options;
    if (const int failed = PrepareLoad(argc, argv, 4, options))
        return failed;
    std::vector<std::string> names{"storm_probe"};
    for (size_t step = 0; step < rates.size(); ++step)
        for (int i = 0; i < rates[step] * seconds; ++i)
            names.push_back(StormName(step, i));
    if (!CreateAccounts(names))
        return 1;

    ServerProcess server;
    if (!server.Start(options)) {
        std::fprintf(stderr, "server: %s\n", server.Error().c_str());
        return 1;
    }
    const pid_t pid = server.Pid();
    std::printf("server pid %d on port %u; %d s a rate; machine load %s\n", static_cast<int>(pid), server.Port(),
                seconds, [] {
                    std::ifstream in("/proc/loadavg");
                    std::string a, b, c;
                    in >> a >> b >> c;
                    return a + " " + b + " " + c;
                }().c_str());

    TestClient probe;
    probe.SetTimeout(60000);
    if (!probe.Connect(server.Port()) || !probe.Handshake("storm_probe", PasswordHash("storm_probe", "pw"))) {
        std::fprintf(stderr, "prober: %s\n", probe.LastError().c_str());
        return 1;
    }
    Pinger pinger(probe);

    // The quiet window: the main thread's own cost with no logins.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double quietMainMsPerS = QuietWindow("quiet", pinger, pid, 2);
    int lost = 0;

    bool allIn = true;
    std::vector<std::unique_ptr<TestClient>> kept;
    for (size_t step = 0; step < rates.size(); ++step) {
        const int rate = rates[step];
        const int total = rate * seconds;
        std::vector<std::unique_ptr<TestClient>> clients(total);
        std::vector<double> loginMs(total, -1);
        std::atomic<int> next{0}, failed{0}, skipped{0};
        std::string firstError;
        std::mutex errorLock;
        // Enough threads that a login's round trip never holds up the next slot.
        const int threadCount = std::max(8, std::min(1024, rate / 2));
        const StormClock::time_point start = StormClock::now() + std::chrono::milliseconds(100);
        const std::chrono::nanoseconds slot(1000000000LL / rate);
        // A server that cannot keep up is not waited for past three times the step.
        const StormClock::time_point giveUp = start + std::chrono::seconds(3 * seconds);

        pinger.Record(true);
        const CpuSample cpu0 = SampleCpu(pid);
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&] {
                for (int i = next++; i < total; i = next++) {
                    std::this_thread::sleep_until(start + slot * i);
                    const StormClock::time_point t0 = StormClock::now();
                    if (t0 > giveUp) {
                        ++skipped;
                        continue;
                    }
                    std::unique_ptr<TestClient> c =
                        LoggedInClient(server.Port(), StormName(step, i), errorLock, firstError);
                    if (!c) {
                        ++failed;
                        continue;
                    }
                    loginMs[i] = MsBetween(t0, StormClock::now());
                    clients[i] = std::move(c);
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        const CpuSample cpu1 = SampleCpu(pid);
        pinger.Record(false);

        const double window = MsBetween(cpu0.at, cpu1.at) / 1e3;
        const double mainMsPerS = MsPerS(cpu0.main.runNs, cpu1.main.runNs, cpu0, cpu1);
        const double allMsPerS = MsPerS(cpu0.allNs, cpu1.allNs, cpu0, cpu1);
        const int made = total - failed.load() - skipped.load();
        std::vector<double> done;
        for (double ms : loginMs)
            if (ms >= 0)
                done.push_back(ms);
        const size_t doneCount = done.size();
        const double p50 = Quantile(done, 0.50), p99 = Quantile(done, 0.99);
        std::printf("rate %d/s: %d of %d logins in %.2f s (%.0f/s); login p50 %.2f ms, p99 %.2f ms%s%s\n", rate, made,
                    total, window, made / window, doneCount ? p50 : 0.0, doneCount ? p99 : 0.0,
                    firstError.empty() ? "" : "; first failure: ", firstError.c_str());
        if (skipped != 0)
            std::printf("  %d logins not tried: the step ran past three times its length\n", skipped.load());
        std::printf("  main thread ran %.1f ms/s (%.3f ms a login over quiet), waited for a CPU %.1f ms/s;"
                    " all threads ran %.1f ms/s\n",
                    mainMsPerS, made > 0 ? (mainMsPerS - quietMainMsPerS) * window / made : 0.0,
                    MsPerS(cpu0.main.waitNs, cpu1.main.waitNs, cpu0, cpu1), allMsPerS);
        std::vector<double> rtt = pinger.Take(lost);
        PrintPings("ping during the storm", rtt, lost);
        allIn = allIn && failed == 0 && skipped == 0 && lost == 0;
        for (auto& c : clients)
            if (c)
                kept.push_back(std::move(c));
    }

    // The same with every client of the storms connected.
    QuietWindow(("quiet again, " + std::to_string(kept.size() + 1) + " clients connected").c_str(), pinger, pid, 2);
    std::printf("accounts online at the end: %s of %zu\n",
                DBValue("SELECT COUNT(*) FROM account WHERE online = 1").c_str(), kept.size() + 1);
    kept.clear();
    probe.Close();
    const int exitCode = server.Stop(120000);
    std::printf("server exit code %d\n", exitCode);
    return allIn && exitCode == 0 ? 0 : 1;
}
