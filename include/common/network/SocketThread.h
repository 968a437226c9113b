#ifndef QAX_COMMON_NETWORK_SOCKETTHREAD_H
#define QAX_COMMON_NETWORK_SOCKETTHREAD_H

#include <atomic>
#include <cstdint>

#include "common/platform/Platform.h"
#include "common/threading/Mutex.h"

// The worker thread of a connection or a listener. The thread holds the run
// mutex for as long as its loop runs; its owner waits for the end of the loop
// by taking that mutex. Start returns only once the new thread holds it, so a
// Wait right after a Start can never slip past a loop that has not begun.
class SocketThread
{
public:
    // Shortest pass of the loop, in milliseconds.
    static const uint32_t kPassTime = 5;

    SocketThread() : mHoldsRunMutex(false) {}
    SocketThread(const SocketThread&) = delete;
    SocketThread& operator=(const SocketThread&) = delete;

    // Runs entry(arg) on a new detached thread, which must call Run. False when
    // no thread could be started.
    bool Start(Platform::ThreadEntry entry, void* arg);
    // Returns once no loop runs (at once when none was started). Called on the
    // thread itself it returns at once, the run mutex being recursive.
    void Wait();

    // Thread side: calls step() once per pass of at least kPassTime ms until it
    // returns false; between passes, once the pass time is up, wait() blocks
    // until there is something to do. done() runs last, while the loop still
    // counts as running, and its result is returned. The owner may destroy
    // everything once the loop has ended, so the caller touches nothing of it
    // after Run unless done() told it that it may.
    template <typename Step, typename Wait, typename Done>
    bool Run(Step step, Wait wait, Done done)
    {
        Platform::SetThreadPriorityAboveNormal();
        mRunMutex.Lock();
        mHoldsRunMutex.store(true);
        for (;;) {
            const uint32_t start = Platform::GetTickCount();
            if (!step())
                break;
            const uint32_t spent = Platform::GetTickCount() - start;
            if (spent < kPassTime)
                Platform::Sleep(kPassTime - spent);
            wait();
        }
        const bool result = done();
        mRunMutex.Unlock();
        return result;
    }
    // The same with nothing to wait for: one pass every kPassTime ms.
    template <typename Step>
    void Run(Step step)
    {
        Run(step, [] {}, [] { return false; });
    }

private:
    Mutex mRunMutex;
    std::atomic<bool> mHoldsRunMutex;
};

#endif
