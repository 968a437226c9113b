#ifndef QAX_COMMON_LOG_LOGNEW_H
#define QAX_COMMON_LOG_LOGNEW_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/threading/Mutex.h"
#include "common/utils/Singleton.h"

enum LogColor {
    COLOR_DEFAULT, COLOR_BLACK, COLOR_RED, COLOR_GREEN, COLOR_YELLOW,
    COLOR_BLUE, COLOR_MAGENTA, COLOR_CYAN, COLOR_WHITE,
    COLOR_COUNT
};

// Room for the text of a console or file log line, its terminator included: a
// longer text is cut to kLogNewLineSize - 1 bytes that end in "...".
const size_t kLogNewLineSize = 4096;
// Longest text from a client (a method or account name, say) that a log line
// shows; LogClientText cuts it to this many bytes.
const size_t kLogClientTextLength = 256;

// text for a log line: at most kLogClientTextLength bytes (a longer text is cut
// and ends in "..."), control characters shown as '?'.
std::string LogClientText(const std::string& text);

// The console and file log: one line per message, "HH:MM:SS K label: text".
// The console gets colours (on a terminal only); the file gets the same text without.
class LogNew : public Singleton<LogNew>
{
public:
    LogNew();
    ~LogNew();

    void Log(const char* source, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void Error(const char* source, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void Warning(const char* source, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void Success(const char* source, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void Debug(const char* source, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    bool OpenLogfile(const char* path);
    bool SetLogfile(FILE* file);

protected:
    void _PrintLine(LogColor color, char kind, const char* source, const char* fmt, va_list ap);
    void _PrintTime();
    void _SetColor(LogColor color);
    void _Print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void _PrintVA(const char* fmt, va_list ap);
    void _SetTime(int64_t time);
    void _OpenDefaultLogfile();

    FILE* mLogfile;
    int64_t mTime;
    Mutex mMutex;
    FILE* mConsole;
    bool mConsoleIsTerminal;
};

#define sLog (*LogNew::get())

#endif
