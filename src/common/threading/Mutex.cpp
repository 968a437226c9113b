/*
 * Implements a readers-writer lock with counters that a briefly held mutex guards; blocked callers
 * retry after sleeping one millisecond. A waiting writer holds off new readers, so a steady stream
 * of them cannot starve it.
 */
#include "common/threading/Mutex.h"
#include "common/platform/Platform.h"

bool ReadWriteLock::TryReadLock()
{
    MutexLock lock(mMutex);
    if (mWriteCount > 0 || mWriteWaitCount > 0)
        return false;
    ++mReadCount;
    return true;
}

void ReadWriteLock::ReadLock()
{
    // A thread that already holds a read lock must not take another: with a writer waiting, both
    // would wait forever.
    while (!TryReadLock())
        Platform::Sleep(1);
}

void ReadWriteLock::ReadUnlock()
{
    MutexLock lock(mMutex);
    --mReadCount;
}

bool ReadWriteLock::TryWriteLock()
{
    MutexLock lock(mMutex);
    if (mReadCount > 0 || mWriteCount > 0)
        return false;
    mWriteCount = 1;
    return true;
}

void ReadWriteLock::WriteLock()
{
    MutexLock lock(mMutex);
    if (mReadCount == 0 && mWriteCount == 0) {
        mWriteCount = 1;
        return;
    }
    ++mWriteWaitCount;
    lock.Unlock();
    for (;;) {
        Platform::Sleep(1);
        lock.Lock();
        // Leaves the loop with the mutex held, so the test and the claim below form one step.
        if (mReadCount == 0 && mWriteCount == 0)
            break;
        lock.Unlock();
    }
    --mWriteWaitCount;
    mWriteCount = 1;
}

void ReadWriteLock::WriteUnlock()
{
    MutexLock lock(mMutex);
    mWriteCount = 0;
}

int32_t ReadWriteLock::GetReadCount()
{
    MutexLock lock(mMutex);
    return mReadCount;
}

int32_t ReadWriteLock::GetWriteCount()
{
    MutexLock lock(mMutex);
    return mWriteCount;
}
