// A well-behaved client that pings every 10 to 20 ms on a thread of its own
// while hostile clients run: its round trips must stay within two passes of
// the main loop (20 ms at the 99th percentile) over what the machine gives a
// quiet server.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "support/client/TestClient.h"

class Prober
{
public:
    typedef std::chrono::steady_clock Clock;

    // Two passes of the main loop; the sanitizer build, several times slower in
    // everything, is given a third.
#ifndef __SANITIZE_ADDRESS__
    static constexpr double kRoundTripMs = 20.0;
#else
    static constexpr double kRoundTripMs = 30.0;
#endif

    ~Prober() { Stop(); }

    // Logs in, measures the quiet round trips, then pings on its own thread.
    bool Start(uint16_t port, const std::string& account, const std::string& passwordHash)
    {
        if (!mClient.Connect(port) || !mClient.Handshake(account, passwordHash)) {
            mError = mClient.LastError();
            return false;
        }
        std::vector<double> quiet;
        for (int i = 0; i < 30; ++i) {
            const Clock::time_point t0 = Clock::now();
            if (mClient.Ping() == nullptr) {
                mError = mClient.LastError();
                return false;
            }
            quiet.push_back(Ms(t0));
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(10000 + mRandom() % 10000));
        }
        mQuietP99 = P99(quiet);
        mThread = std::thread([this] {
            while (!mStop) {
                const Clock::time_point t0 = Clock::now();
                if (mClient.Ping() == nullptr) {
                    ++mLost;
                    mError = mClient.LastError();
                } else {
                    mRtt.push_back(Ms(t0));
                    ++mPings;
                }
                // 10 to 20 ms apart, so the pings fall at every point of the server's pass.
                std::this_thread::sleep_until(t0 + std::chrono::microseconds(10000 + mRandom() % 10000));
            }
        });
        return true;
    }
    void Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    // Stops (after 50 pings at least), and checks the round trips.
    void Check()
    {
        WaitFor([this] { return mPings >= 50; }, 5000);
        Stop();
        ASSERT_GE(mRtt.size(), 50u);
        std::vector<double> rtt = mRtt;
        std::sort(rtt.begin(), rtt.end());
        const double p99 = P99(rtt);
        EXPECT_EQ(0, mLost) << mError;
        EXPECT_LE(p99, Allowed()) << rtt.size() << " pings, p50 " << rtt[rtt.size() / 2] << " ms, max "
                                 << rtt.back() << " ms, quiet p99 " << mQuietP99 << " ms";
    }
    // Two passes, stretched while the machine has more runnable work than
    // cores, on top of the quiet round trip.
    double Allowed() const
    {
        double load = 0;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(f, "%lf", &load) != 1)
                load = 0;
            std::fclose(f);
        }
        return kRoundTripMs * std::max(1.0, load / cores) + mQuietP99;
    }
    const std::string& Error() const { return mError; }

private:
    static double Ms(Clock::time_point t0)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    static double P99(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(0.99 * (v.size() - 1) + 0.5))];
    }

    TestClient mClient;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::vector<double> mRtt;
    std::atomic<int> mPings{0};
    std::minstd_rand mRandom{17};
    int mLost = 0;
    double mQuietP99 = 0;
    std::string mError;
};
