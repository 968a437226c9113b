/*
 * Exercises the locks and the platform's thread and clock calls with real threads. Whether a mutex
 * is free is asked from a second thread, because its owner could simply take it again. Short
 * sleeps give other threads time to reach a blocking call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/platform/Platform.h"
#include "common/threading/Mutex.h"

namespace {

TEST(Mutex, RecursiveAndTryLock)
{
    Mutex m;
    m.Lock();
    m.Lock();
    m.Unlock();
    bool other = true;
    // One of two locks is still held here, so another thread must be refused. Starting from true
    // shows that the call really changed the answer.
    std::thread([&] { other = m.TryLock(); }).join();
    EXPECT_FALSE(other);
    m.Unlock();
    std::thread([&] {
        other = m.TryLock();
        if (other)
            m.Unlock();
    }).join();
    EXPECT_TRUE(other);
}

TEST(MutexLock, ReleasesOnEveryPath)
{
    Mutex m;
    {
        MutexLock lock(m);
        EXPECT_TRUE(lock.isLocked());
        lock.Unlock();
        lock.Unlock();
        EXPECT_FALSE(lock.isLocked());
        // Locked again so that the destructor has something to release; the second Unlock above
        // must have no effect.
        lock.Lock();
    }
    try {
        MutexLock lock(m);
        throw 1;
    } catch (int) {
    }
    bool free = false;
    std::thread([&] {
        free = m.TryLock();
        if (free)
            m.Unlock();
    }).join();
    EXPECT_TRUE(free);
    MutexLock later(m, false);
    EXPECT_FALSE(later.isLocked());
}

TEST(ReadWriteLock, WritersWaitForReadersAndBlockNewOnes)
{
    ReadWriteLock rw;
    EXPECT_TRUE(rw.TryReadLock());
    EXPECT_TRUE(rw.TryReadLock());
    EXPECT_FALSE(rw.TryWriteLock());
    std::atomic<bool> written(false);
    std::thread writer([&] {
        rw.WriteLock();
        written = true;
    });
    // Lets the writer reach WriteLock; before that, a new reader would still be admitted.
    Platform::Sleep(20);
    EXPECT_FALSE(rw.TryReadLock());  // a writer waits
    rw.ReadUnlock();
    Platform::Sleep(10);
    EXPECT_FALSE(written);
    rw.ReadUnlock();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(1, rw.GetWriteCount());
    EXPECT_EQ(0, rw.GetReadCount());
    rw.WriteUnlock();
    EXPECT_TRUE(rw.TryReadLock());
}

void Bump(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); }

TEST(Platform, ThreadsAndClock)
{
    std::atomic<int> n(0);
    ASSERT_TRUE(Platform::StartThread(&Bump, &n));
    const uint32_t start = Platform::GetTickCount();
    // The unsigned difference stays right when the tick count wraps. After two seconds the loop
    // gives up.
    while (n.load() == 0 && Platform::GetTickCount() - start < 2000)
        Platform::Sleep(1);
    EXPECT_EQ(1, n.load());
    const uint32_t t0 = Platform::GetTickCount();
    Platform::Sleep(20);
    EXPECT_GE(Platform::GetTickCount() - t0, 19u);
}

}  // namespace
