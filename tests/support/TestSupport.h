#ifndef QAX_TESTS_SUPPORT_TESTSUPPORT_H
#define QAX_TESTS_SUPPORT_TESTSUPPORT_H

#include <chrono>
#include <string>
#include <thread>

// A file name unique to the running test, so tests run in parallel never share files.
std::string TestFileName(const char* extension);

// Polls pred every millisecond: true once it holds, false after ms.
template <typename Pred>
bool WaitFor(Pred pred, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#endif
