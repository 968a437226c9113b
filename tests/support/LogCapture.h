#ifndef QAX_TESTS_SUPPORT_LOGCAPTURE_H
#define QAX_TESTS_SUPPORT_LOGCAPTURE_H

#include <string>

// Copies the console/file log and the typed log lines into files of the
// running test while it lives, so a test can read what was logged so far
// (also lines written by other threads). Make it before the threads that log
// and let it go after them.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far.
    std::string Text() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
    // Waits at most ms for text to be logged.
    bool WaitFor(const std::string& text, int ms = 10000) const;
    // How often text was logged so far.
    size_t Count(const std::string& text) const;

private:
    std::string mLogPath;
    std::string mTypedPath;
};

#endif
