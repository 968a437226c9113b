#ifndef QAX_COMMON_PLATFORM_PLATFORM_H
#define QAX_COMMON_PLATFORM_PLATFORM_H

// The one place that knows the operating system: threads, clocks, console
// colours and socket details. Everything else uses these names.

#include <cstdint>
#include <cstddef>
#include <cstdio>

namespace Platform {

// Threads: started detached with the default stack size; never joined.
typedef void (*ThreadEntry)(void* arg);
bool StartThread(ThreadEntry entry, void* arg);
// Above-normal priority needs privileges on Linux; it is a no-op here.
void SetThreadPriorityAboveNormal();

// Milliseconds from a monotonic clock (wraps modulo 2^32).
uint32_t GetTickCount();
void Sleep(uint32_t ms);
// Wall clock: seconds and nanoseconds since 1970 (UTC).
void GetWallClock(int64_t& seconds, uint32_t& nanoseconds);

// Console text colour given as a console attribute (bit 0 blue, 1 green,
// 2 red, 3 intensity). Written as ANSI codes, only when the stream is a terminal.
void SetConsoleColor(FILE* stream, uint16_t attribute);
// Whether the stream writes to a terminal.
bool IsTerminal(FILE* stream);

// Process. The signals that ask the process to stop, in the order their
// handlers are installed: interrupt, terminate and abort on this platform.
extern const int kStopSignals[];
extern const size_t kStopSignalCount;
typedef void (*SignalHandler)(int signal);
// The handler runs on whichever thread the signal reaches; it must only
// touch lock-free state.
bool SetSignalHandler(int signal, SignalHandler handler);
// Raises the soft limit of open files (sockets included) to the hard limit;
// limit receives the limit in effect. False when it cannot be read or raised.
bool RaiseOpenFileLimit(uint64_t& limit);

// Sockets.
int LastSocketError();
bool IsWouldBlock(int error);
bool SetNonBlocking(int fd);
void CloseSocket(int fd);
// OR-ed into the flags of every socket send: a closed peer never raises SIGPIPE.
extern const int kSendNoSignal;
// Error text of an errno value (thread-safe).
const char* ErrorText(int error, char* buf, size_t len);

// A wake-up that one thread waits on, together with a socket, and any thread
// signals. A signal stays pending until Clear, so one given while the waiter
// is busy ends its next wait at once.
class WakeEvent
{
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // False when the system had no descriptor for it: waits then end after
    // kWakeFallbackMs, so nothing waits for a signal that cannot come.
    bool IsValid() const { return mFD >= 0; }
    void Signal();
    void Clear();
    int fd() const { return mFD; }

private:
    int mFD;
};

// The longest wait of a socket whose wake-up could not be made.
const int kWakeFallbackMs = 5;

// Blocks until the socket is readable (wantRead; a closed or failed socket
// counts) or writable (wantWrite), the wake-up is signalled, or timeoutMs
// has passed (negative: no limit). A negative socket waits for the wake-up alone.
void WaitForSocket(int fd, bool wantRead, bool wantWrite, const WakeEvent& wake, int timeoutMs);

}  // namespace Platform

#endif
