/*
 * Wraps the POSIX and Linux calls for threads, clocks, console colours, signals, sockets and
 * blocking waits. Most functions turn a system failure into a plain return value and leave the
 * reaction to the caller. WakeEvent and WaitForSocket belong together: a thread blocked in poll
 * also watches the event's descriptor, so Signal from another thread releases it, and Clear must
 * drain the event before the next wait can block again.
 */
#include "common/platform/Platform.h"
#include "common/utils/Assert.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

void QaxAssertFailed(const char* cond, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", cond, file, line);
    std::fflush(stderr);
    std::abort();
}

namespace Platform {

bool StartThread(ThreadEntry entry, void* arg)
{
    try {
        // The thread is detached, so it cannot be joined: callers need their own way to learn that
        // it ended, and arg must stay valid for as long as entry uses it.
        std::thread(entry, arg).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void SetThreadPriorityAboveNormal() {}

uint32_t GetTickCount()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are widened to 64 bits before the multiplication, then the sum is cut to 32 bits.
    // The result wraps to 0 after about 49.7 days, so compare readings by unsigned difference.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

void Sleep(uint32_t ms)
{
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // An interrupted nanosleep writes the remaining time back into ts, so the loop sleeps only the
    // rest and not the full period again.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

void GetWallClock(int64_t& seconds, uint32_t& nanoseconds)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    seconds = ts.tv_sec;
    nanoseconds = static_cast<uint32_t>(ts.tv_nsec);
}

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

void SetConsoleColor(FILE* stream, uint16_t attribute)
{
    // Output redirected to a file or pipe stays free of escape codes.
    if (!IsTerminal(stream))
        return;
    static const char* const codes[16] = {
        "\033[0;30m", "\033[0;34m", "\033[0;32m", "\033[0;36m",
        "\033[0;31m", "\033[0;35m", "\033[0;33m", "\033[0m",
        "\033[1;30m", "\033[1;34m", "\033[1;32m", "\033[1;36m",
        "\033[1;31m", "\033[1;35m", "\033[1;33m", "\033[1;37m",
    };
    // Only the low four bits count: 0x1C selects entry 12, bright red.
    std::fputs(codes[attribute & 0x0F], stream);
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGABRT};
const size_t kStopSignalCount = sizeof(kStopSignals) / sizeof(kStopSignals[0]);

bool SetSignalHandler(int signal, SignalHandler handler)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume; the handler stays installed.
    action.sa_flags = SA_RESTART;
    return sigaction(signal, &action, nullptr) == 0;
}

bool RaiseOpenFileLimit(uint64_t& limit)
{
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return false;
    // Set before the attempt to raise it, so the caller still learns the current limit when
    // setrlimit fails.
    limit = lim.rlim_cur;
    if (lim.rlim_cur == lim.rlim_max)
        return true;
    lim.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
        return false;
    limit = lim.rlim_cur;
    return true;
}

// Read this directly after the failing call, since later library calls may overwrite errno.
int LastSocketError() { return errno; }

bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }

bool SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    // The existing flags are read first and kept; setting O_NONBLOCK alone would clear the others.
    return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

void CloseSocket(int fd) { ::close(fd); }

// Sending to a closed connection then fails with an error instead of raising SIGPIPE, which would
// end the process by default.
const int kSendNoSignal = MSG_NOSIGNAL;

const char* ErrorText(int error, char* buf, size_t len)
{
    // GNU strerror_r may return a static string instead of filling buf.
    return strerror_r(error, buf, len);
}

// Non-blocking mode lets Clear return when no signal is pending. If eventfd fails, mFD is negative
// and both Signal and Clear do nothing.
WakeEvent::WakeEvent() : mFD(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent()
{
    if (mFD >= 0)
        ::close(mFD);
}

void WakeEvent::Signal()
{
    if (mFD < 0)
        return;
    const uint64_t one = 1;
    // A full counter is still a pending signal.
    while (::write(mFD, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void WakeEvent::Clear()
{
    if (mFD < 0)
        return;
    uint64_t count;
    // One read resets the counter to zero, so several signals sent before it count as one.
    while (::read(mFD, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
}

void WaitForSocket(int fd, bool wantRead, bool wantWrite, const WakeEvent& wake, int timeoutMs)
{
    pollfd fds[2];
    nfds_t n = 0;
    // Entries are packed from index 0, so without a usable socket the wake descriptor alone is
    // polled.
    if (fd >= 0 && (wantRead || wantWrite)) {
        fds[n].fd = fd;
        fds[n].events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
        fds[n].revents = 0;
        ++n;
    }
    if (wake.IsValid()) {
        fds[n].fd = wake.fd();
        fds[n].events = POLLIN;
        fds[n].revents = 0;
        ++n;
    } else if (timeoutMs < 0 || timeoutMs > kWakeFallbackMs) {
        // Without a wake descriptor no signal can end the wait, so an endless or long timeout is
        // cut to kWakeFallbackMs and the caller looks again by itself.
        timeoutMs = kWakeFallbackMs;
    }
    // An interrupted wait just ends early: the caller's pass looks again.
    ::poll(fds, n, timeoutMs);
}

}  // namespace Platform
