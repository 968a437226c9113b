#ifndef QAX_COMMON_THREADING_MUTEX_H
#define QAX_COMMON_THREADING_MUTEX_H

#include <cstdint>
#include <mutex>

// Abstract lock; always taken through MutexLock.
class Lockable
{
public:
    virtual void Lock() = 0;
    virtual bool TryLock() = 0;
    virtual void Unlock() = 0;

protected:
    ~Lockable() = default;
};

// Recursive mutex: the owning thread may lock it again and must unlock as often.
class Mutex : public Lockable
{
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    virtual ~Mutex() = default;

    void Lock() override { mMutex.lock(); }
    bool TryLock() override { return mMutex.try_lock(); }
    void Unlock() override { mMutex.unlock(); }

private:
    std::recursive_mutex mMutex;
};

// Scoped guard over a Lockable; the lockable must outlive the guard.
class MutexLock
{
public:
    explicit MutexLock(Lockable& lockable, bool lock = true) : mLockable(&lockable), mLocked(false)
    {
        if (lock)
            Lock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    ~MutexLock() { Unlock(); }

    void Lock()
    {
        if (!mLocked) {
            mLockable->Lock();
            mLocked = true;
        }
    }
    void Unlock()
    {
        if (mLocked) {
            mLockable->Unlock();
            mLocked = false;
        }
    }
    bool isLocked() const { return mLocked; }

private:
    Lockable* mLockable;
    bool mLocked;
};

// Spinning reader/writer lock; writers waiting block new readers.
class ReadWriteLock
{
public:
    bool TryReadLock();
    void ReadLock();
    void ReadUnlock();
    bool TryWriteLock();
    void WriteLock();
    void WriteUnlock();
    int32_t GetReadCount();
    int32_t GetWriteCount();

private:
    int32_t mReadCount = 0;
    int32_t mWriteWaitCount = 0;
    int32_t mWriteCount = 0;
    Mutex mMutex;
};

#endif
