/*
 * Sends the process-wide console/file log and the typed log into two files named after the running
 * test. Each question reads both files anew, so lines logged since the last call count too.
 */
#include "support/LogCapture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "support/TestSupport.h"

namespace {
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

LogCapture::LogCapture() : mLogPath(TestFileName(".log")), mTypedPath(TestFileName(".typed.log"))
{
    sLog.OpenLogfile(mLogPath.c_str());
    LogTypeOpenFile(mTypedPath.c_str());
}

LogCapture::~LogCapture()
{
    sLog.SetLogfile(nullptr);
    LogTypeCloseFile();
    std::remove(mLogPath.c_str());
    std::remove(mTypedPath.c_str());
}

std::string LogCapture::Text() const { return ReadFile(mLogPath) + ReadFile(mTypedPath); }

bool LogCapture::WaitFor(const std::string& text, int ms) const
{
    // The :: picks the free polling template, which the member of the same name hides here.
    return ::WaitFor([&] { return Contains(text); }, ms);
}

size_t LogCapture::Count(const std::string& text) const
{
    const std::string all = Text();
    size_t n = 0;
    // The search goes on behind the match, so matches do not overlap: "aa" in "aaaa" counts 2.
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
        ++n;
    return n;
}
