#ifndef QAX_QAXCOMMON_PYTHON_PYTRACELOG_H
#define QAX_QAXCOMMON_PYTHON_PYTRACELOG_H

#include <cstdarg>
#include <cstdio>

#include "common/platform/Platform.h"
#include "common/utils/Assert.h"
#include "qax-common/python/PyRep.h"

// Copies the stack traces that clients report to the console and to a text file.
class PyTraceLog
{
public:
    PyTraceLog(const char* fileName, bool toConsole, bool toFile)
        : mFile(nullptr), mInitialized(false), mToConsole(toConsole), mToFile(toFile), mStdOut(nullptr),
          mStdErr(nullptr)
    {
        if (mToFile) {
            mFile = std::fopen(fileName, "w+");
            if (mFile == nullptr) {
                std::printf("[error]PyTraceLog: sorry initializing the output file failed\n");
                mToFile = false;
            }
        }
        if (mToConsole) {
            mStdErr = stderr;
            mStdOut = stdout;
        }
        mInitialized = true;
    }

    // trace is the argument tuple of the client's report; item 1 is the trace text.
    bool LogTrace(PyRep* trace)
    {
        QAX_ASSERT(mInitialized && "PyTraceLog isn't initialized");
        if (trace == nullptr || !trace->IsTuple()) {
            LogError("trace error because the base object isn't a tuple");
            return false;
        }
        PyTuple* t = trace->AsTuple();
        if (t->size() < 2) {
            LogError("trace error because the tuple holds fewer than 2 items");
            return false;
        }
        LogElement(t->GetItem(1));
        if (mToFile) {
            std::fputc('\n', mFile);
            std::fflush(mFile);
        }
        return true;
    }

    // Only a String is written.
    void LogElement(PyRep* element)
    {
        if (element == nullptr || !element->IsString())
            return;
        const std::string& text = element->AsString()->content();
        if (mToConsole) {
            std::fwrite(text.data(), 1, text.size(), mStdOut);
            std::fputc('\n', mStdOut);
        }
        if (mToFile) {
            std::fwrite(text.data(), 1, text.size(), mFile);
            std::fputc('\n', mFile);
        }
    }

    void LogError(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        SetConsoleColor(12);
        va_list ap;
        if (mToConsole) {
            va_start(ap, fmt);
            std::fputs("[PyTrace] ", mStdOut);
            std::vfprintf(mStdOut, fmt, ap);
            std::fputc('\n', mStdOut);
            va_end(ap);
        }
        if (mToFile) {
            va_start(ap, fmt);
            std::fputs("[PyTrace] ", mFile);
            std::vfprintf(mFile, fmt, ap);
            std::fputc('\n', mFile);
            va_end(ap);
            std::fflush(mFile);
        }
        SetConsoleColor(7);
    }

    // 12 is bright red, 7 the default grey.
    void SetConsoleColor(uint16_t colour)
    {
        if (mToConsole)
            Platform::SetConsoleColor(mStdOut, colour);
    }

private:
    FILE* mFile;
    bool mInitialized;
    bool mToConsole;
    bool mToFile;
    FILE* mStdOut;
    FILE* mStdErr;
};

#endif
