/*
 * Start spins until the new thread reports holding mRunMutex, so a later Wait blocks until that
 * thread releases it.
 */
#include "common/network/SocketThread.h"

#include <thread>

bool SocketThread::Start(Platform::ThreadEntry entry, void* arg)
{
    mHoldsRunMutex.store(false);
    if (!Platform::StartThread(entry, arg))
        return false;
    while (!mHoldsRunMutex.load())
        std::this_thread::yield();
    return true;
}

void SocketThread::Wait()
{
    MutexLock lock(mRunMutex);
}
