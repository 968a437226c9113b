/*
 * Writes timestamped, coloured log lines to the console and, while one is open, to a logfile. The
 * public print methods hand their arguments to _PrintLine, which builds a line from small _Print
 * calls that reach both outputs through _PrintVA. One mutex is held for the whole line, so lines
 * from different threads do not mix. Methods holding it call others that lock it again, so it must
 * be recursive.
 */
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/platform/Platform.h"
#include "common/utils/Assert.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {
// Indexed by LogColor, so the order must follow that enum.
const uint16_t kColorAttributes[COLOR_COUNT] = {7, 0, 12, 10, 14, 9, 13, 11, 15};
const char kCutMark[] = "...";
}  // namespace

// Control bytes become '?', so a newline in the text cannot split a log line. Room is kept for the
// cut mark, so the result never exceeds kLogClientTextLength bytes.
std::string LogClientText(const std::string& text)
{
    const bool cut = text.size() > kLogClientTextLength;
    std::string out = text.substr(0, cut ? kLogClientTextLength - (sizeof(kCutMark) - 1) : text.size());
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would turn
    // into '?'.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    if (cut)
        out += kCutMark;
    return out;
}

LogNew::LogNew() : mLogfile(nullptr), mTime(0), mConsole(stdout), mConsoleIsTerminal(Platform::IsTerminal(stdout))
{
    // Opened first, so that the next message can reach the file.
    _OpenDefaultLogfile();
    Debug("Log", "Log system initiated");
}

LogNew::~LogNew()
{
    Debug("Log", "Log system shutting down");
    // Closed last, so that the message above still goes into the file.
    SetLogfile(nullptr);
}

#define LOGNEW_KIND(name, color, letter)                    \
    void LogNew::name(const char* source, const char* fmt, ...) \
    {                                                       \
        va_list ap;                                         \
        va_start(ap, fmt);                                  \
        _PrintLine(color, letter, source, fmt, ap);         \
        va_end(ap);                                         \
    }
LOGNEW_KIND(Log, COLOR_DEFAULT, 'L')
LOGNEW_KIND(Error, COLOR_RED, 'E')
LOGNEW_KIND(Warning, COLOR_YELLOW, 'W')
LOGNEW_KIND(Success, COLOR_GREEN, 'S')
#undef LOGNEW_KIND

void LogNew::Debug(const char* source, const char* fmt, ...)
{
    if (!is_log_enabled(DEBUG__DEBUG))
        return;
    va_list ap;
    va_start(ap, fmt);
    _PrintLine(COLOR_CYAN, 'D', source, fmt, ap);
    va_end(ap);
}

bool LogNew::OpenLogfile(const char* path)
{
    MutexLock lock(mMutex);
    if (path == nullptr)
        return SetLogfile(nullptr);
    // Opened before the old file is closed, so a failure leaves the current logfile in use.
    FILE* f = std::fopen(path, "w");
    if (f == nullptr)
        return false;
    return SetLogfile(f);
}

// Takes ownership of the file and closes the previous one; null leaves only the console.
bool LogNew::SetLogfile(FILE* file)
{
    MutexLock lock(mMutex);
    if (mLogfile != nullptr)
        std::fclose(mLogfile);
    mLogfile = file;
    return true;
}

void LogNew::_PrintLine(LogColor color, char kind, const char* source, const char* fmt, va_list ap)
{
    MutexLock lock(mMutex);
    _SetTime(std::time(nullptr));
    _PrintTime();
    _SetColor(color);
    _Print(" %c ", kind);
    if (source != nullptr && source[0] != '\0') {
        _SetColor(COLOR_WHITE);
        _Print("%s: ", source);
        _SetColor(color);
    }
    // The text is formatted once, into a line of bounded length.
    char text[kLogNewLineSize];
    const int n = std::vsnprintf(text, sizeof(text), fmt, ap);
    // n is the length the full text needs without its terminator, so n equal to the buffer size
    // already means a cut. The mark and its terminator then fill the last four bytes.
    if (n >= 0 && static_cast<size_t>(n) >= sizeof(text))
        std::memcpy(text + sizeof(text) - sizeof(kCutMark), kCutMark, sizeof(kCutMark));
    // Printed as an argument, so percent signs in the finished text are not read as a format.
    _Print("%s", n < 0 ? "" : text);
    _Print("\n");
    _SetColor(COLOR_DEFAULT);
    // Each copy of the line goes out whole, in one write.
    if (mLogfile != nullptr)
        std::fflush(mLogfile);
    std::fflush(mConsole);
}

void LogNew::_PrintTime()
{
    MutexLock lock(mMutex);
    const time_t t = static_cast<time_t>(mTime);
    tm lt;
    localtime_r(&t, &lt);
    _Print("%02u:%02u:%02u", static_cast<unsigned>(lt.tm_hour), static_cast<unsigned>(lt.tm_min),
           static_cast<unsigned>(lt.tm_sec));
}

void LogNew::_SetColor(LogColor color)
{
    QAX_ASSERT(0 <= color && color < COLOR_COUNT);
    MutexLock lock(mMutex);
    // The colour codes go into the console's text; a console that is no terminal has none.
    if (mConsoleIsTerminal)
        Platform::SetConsoleColor(mConsole, kColorAttributes[color]);
}

void LogNew::_Print(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    _PrintVA(fmt, ap);
    va_end(ap);
}

void LogNew::_PrintVA(const char* fmt, va_list ap)
{
    MutexLock lock(mMutex);
    if (mLogfile != nullptr) {
        va_list ap2;
        // vfprintf uses up its list, so the file gets a copy and the console the original.
        va_copy(ap2, ap);
        std::vfprintf(mLogfile, fmt, ap2);
        va_end(ap2);
    }
    std::vfprintf(mConsole, fmt, ap);
}

void LogNew::_SetTime(int64_t time)
{
    MutexLock lock(mMutex);
    mTime = time;
}

void LogNew::_OpenDefaultLogfile()
{
    const time_t t = std::time(nullptr);
    tm lt;
    localtime_r(&t, &lt);
    char path[261];
    // tm_mon counts from 0 and tm_year from 1900, so 4 and 124 print as 05 and 2024.
    std::snprintf(path, sizeof(path), "../log/log_%02u-%02u-%04u-%02u-%02u.log", static_cast<unsigned>(lt.tm_mday),
                  static_cast<unsigned>(lt.tm_mon + 1), static_cast<unsigned>(lt.tm_year + 1900),
                  static_cast<unsigned>(lt.tm_hour), static_cast<unsigned>(lt.tm_min));
    if (OpenLogfile(path)) {
        Success("Log", "Opened logfile '%s'.", path);
    } else {
        char err[256];
        Warning("Log", "Unable to open logfile '%s': %s", path, Platform::ErrorText(errno, err, sizeof(err)));
    }
}
