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
          mStdErr(nullptr), mFileLimit(0), mFileBytes(0)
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

    // Bytes the file may take in all (0: no limit). A trace that would pass the
    // limit reaches the console only; so does everything after it.
    void SetFileLimit(uint64_t bytes) { mFileLimit = bytes; }
    uint64_t FileBytes() const { return mFileBytes; }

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
        const PyRep* element = t->GetItem(1);
        const size_t textSize = element != nullptr && element->IsString() ? element->AsString()->content().size() + 1 : 0;
        const bool toFile = mToFile;
        if (mToFile && !_FileRoom(textSize + 1))
            mToFile = false;
        LogElement(t->GetItem(1));
        if (mToFile) {
            std::fputc('\n', mFile);
            std::fflush(mFile);
            mFileBytes += textSize + 1;
        }
        mToFile = toFile;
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
        if (mToFile && _FileRoom(0)) {
            va_start(ap, fmt);
            std::fputs("[PyTrace] ", mFile);
            const int n = std::vfprintf(mFile, fmt, ap);
            std::fputc('\n', mFile);
            va_end(ap);
            std::fflush(mFile);
            mFileBytes += 11 + static_cast<uint64_t>(n > 0 ? n : 0);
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
    // The file can take n more bytes (and is not full yet).
    bool _FileRoom(uint64_t n) const
    {
        return mFileLimit == 0 || (mFileBytes < mFileLimit && n <= mFileLimit - mFileBytes);
    }

    FILE* mFile;
    bool mInitialized;
    bool mToConsole;
    bool mToFile;
    FILE* mStdOut;
    FILE* mStdErr;
    uint64_t mFileLimit;
    uint64_t mFileBytes;
};

#endif
