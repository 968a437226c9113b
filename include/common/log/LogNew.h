#ifndef QAX_COMMON_LOG_LOGNEW_H
#define QAX_COMMON_LOG_LOGNEW_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "common/threading/Mutex.h"
#include "common/utils/Singleton.h"

enum LogColor {
    COLOR_DEFAULT, COLOR_BLACK, COLOR_RED, COLOR_GREEN, COLOR_YELLOW,
    COLOR_BLUE, COLOR_MAGENTA, COLOR_CYAN, COLOR_WHITE,
    COLOR_COUNT
};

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
};

#define sLog (*LogNew::get())

#endif
