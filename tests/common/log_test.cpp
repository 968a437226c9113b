/*
 * Checks the typed log with its table of switches, the hex dumps and the sLog logger by capturing
 * standard output and comparing the text. Settings go through a real file: a test writes it,
 * LogTypeLoadSettings reads it, and is_log_enabled shows the result. log_type_info and sLog are
 * shared by the whole process, so a test that flips a switch or attaches a log file has to put it
 * back. Lines begin with the time of day, which StripTime removes before texts are compared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"

namespace {

// Keeps one test's settings from leaking into the next: the enabled flags are saved before each
// test and written back after it. TableShape counts the flags that are on, so a load that was not
// undone could change its result.
class LogSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int t = 0; t < NUMBER_OF_LOG_TYPES; ++t)
            saved[t] = log_type_info[t].enabled;
    }
    void TearDown() override
    {
        for (int t = 0; t < NUMBER_OF_LOG_TYPES; ++t)
            log_type_info[t].enabled = saved[t];
        std::remove(path.c_str());
    }
    std::string Load(const std::string& text)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(path) << text;
        testing::internal::CaptureStdout();
        // True is expected for files with bad lines too, since those are reported on standard
        // output and skipped. MissingFileChangesNothing covers the false result.
        EXPECT_TRUE(LogTypeLoadSettings(path.c_str()));
        return testing::internal::GetCapturedStdout();
    }
    uint8_t saved[NUMBER_OF_LOG_TYPES];
    // The loader quotes this name in its messages, so renaming BadLinesAreReportedAndSkipped means
    // changing the expected texts in that test as well.
    std::string path = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini";
};

// Pins the numbering and the flags in force at this point. Adding a type, or switching one on by
// default, changes the counts here.
TEST(LogTypes, TableShape)
{
    int on = 0;
    for (int t = 0; t < NUMBER_OF_LOG_TYPES; ++t)
        on += log_type_info[t].enabled;
    EXPECT_EQ(135, NUMBER_OF_LOG_TYPES);
    EXPECT_EQ(29, on);
    EXPECT_EQ(14, NET__PACKET_ERROR);
    EXPECT_EQ(80, DESTINY__TRACE);
    EXPECT_STREQ("NET__PACKET_ERROR", log_type_info[NET__PACKET_ERROR].name);
    EXPECT_STREQ("Destiny", log_type_info[COLLECT__DESTINY_HEX].tag);
    EXPECT_STREQ("DBPacked", log_type_info[DATABASE__PACKED].tag);
    // The table has one entry beyond the last type, so an index equal to NUMBER_OF_LOG_TYPES still
    // finds a name.
    EXPECT_STREQ("BAD TYPE", log_type_info[NUMBER_OF_LOG_TYPES].name);
    EXPECT_EQ(static_cast<uint32_t>(LOG_GROUP_DATABASE), log_type_info[DATABASE__PACKED].group);
}

TEST_F(LogSettings, GroupThenTypeOverride)
{
    // The order of the two lines matters: the group line switches all net types off, then the
    // later line switches a single one back on. The loop below relies on the net types being
    // numbered without a gap.
    EXPECT_EQ("", Load("net=OFF\nNET__PACKET_ERROR=1\n"));
    for (int t = NET__PRES_ERROR; t <= NET__DISPATCH_ERROR; ++t)
        EXPECT_EQ(t == NET__PACKET_ERROR, is_log_enabled(static_cast<LogType>(t))) << t;
    EXPECT_TRUE(is_log_enabled(DEBUG__DEBUG));
}

// Loads one line at a time and expects the type to stay off. Spaces around '=' are not trimmed:
// "NET__PRES_RAW = on" finds the type but fails on the value " on", while "NET__PRES_RAW =on"
// already fails on the name with its trailing space. Comments, empty lines and lines without '='
// are passed over silently.
TEST_F(LogSettings, BadLinesAreReportedAndSkipped)
{
    const struct {
        const char* line;
        const char* output;
    } cases[] = {
        {"NET__PRES_RAW = on\n", "Unable to parse value ' on' from BadLinesAreReportedAndSkipped.ini. Skipping line."},
        {"NET__PRES_RAW =on\n", "Unable to locate log type NET__PRES_RAW  from file BadLinesAreReportedAndSkipped.ini. Skipping line."},
        {"NET__PRES_RAW=2\n", "Unable to parse value '2' from BadLinesAreReportedAndSkipped.ini. Skipping line."},
        {"NET__PRES_RAW=true\n", "Unable to parse value 'true' from BadLinesAreReportedAndSkipped.ini. Skipping line."},
        {"#NET__PRES_RAW=on\n", ""},
        {"# just a comment\n", ""},
        {"\n", ""},
        {"NET__PRES_RAW\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.output, Load(c.line)) << c.line;
        EXPECT_FALSE(is_log_enabled(NET__PRES_RAW)) << c.line;
    }
    // Names and values match whatever their case, and "Enabled", "yes" and "no" are accepted
    // besides the "1" and "OFF" used above.
    EXPECT_EQ("", Load("net__pres_raw=Enabled\n"));
    EXPECT_TRUE(is_log_enabled(NET__PRES_RAW));
    EXPECT_EQ("", Load("NET__PRES_RAW=no\nSERVICE__CALLS=yes\n"));
    EXPECT_FALSE(is_log_enabled(NET__PRES_RAW));
    EXPECT_TRUE(is_log_enabled(SERVICE__CALLS));
}

TEST_F(LogSettings, MissingFileChangesNothing)
{
    EXPECT_FALSE(LogTypeLoadSettings("/nonexistent/log.ini"));
    EXPECT_TRUE(is_log_enabled(NET__PACKET_ERROR));
}

// Removes HH:MM:SS at the start of each line and leaves the space after it, so "12:34:56 E x"
// becomes " E x". The "$1" puts the matched newline back; without it the lines would run together.
std::string StripTime(const std::string& s)
{
    return std::regex_replace(s, std::regex("(^|\n)\\d\\d:\\d\\d:\\d\\d"), "$1");
}

TEST(HexDump, LineLayout)
{
    const uint8_t data[5] = {'a', 'b', 0x01, ' ', 'c'};
    char line[80];
    // Five bytes do not fill a line, so the missing columns are padded and the text column keeps
    // its place. The byte 0x01 is shown as a dot, the space as itself.
    HexDumpLine(data, 5, 0, line, 4);
    EXPECT_STREQ("0000: 61 62 01 20 63          -                          | ab. c", line);
}

// Of 1025 bytes the first 62 lines show 62 * 16 = 992, the last of them at 0x03D0 = 976. After the
// marker comes one line with the final 16 bytes, from 1025 - 16 = 1009 = 0x03F1. Byte 1009 is 'A'
// + 1009 % 26 = 'A' + 21 = 'V', or 0x56.
TEST(HexDump, LimitedDumpCutsTheMiddle)
{
    uint8_t data[1025];
    for (int i = 0; i < 1025; ++i)
        data[i] = static_cast<uint8_t>('A' + i % 26);
    testing::internal::CaptureStdout();
    LogTypeHexDumpLimited(COLLECT__RAW_HEX, data, sizeof(data));
    const std::string out = StripTime(testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    size_t p = 0, q;
    // Collects only text that ends in a newline, so an unfinished last line would show up as a
    // wrong count.
    while ((q = out.find('\n', p)) != std::string::npos) {
        lines.push_back(out.substr(p, q - p));
        p = q + 1;
    }
    ASSERT_EQ(64u, lines.size());
    EXPECT_EQ(0u, lines[0].find(" [RawHex] 0000: 41 42"));
    EXPECT_EQ(0u, lines[61].find(" [RawHex] 03D0:"));
    EXPECT_EQ(" [RawHex]  ... truncated ...", lines[62]);
    EXPECT_EQ(0u, lines[63].find(" [RawHex] 03F1: 56 57"));  // bytes 1009..1024
    EXPECT_NE(std::string::npos, lines[63].find("| VWXYZABCDEFGHIJK"));
}

TEST(HexDump, PrefixedDumpWritesOnlyWhileOn)
{
    const uint8_t data[20] = {};
    testing::internal::CaptureStdout();
    LogTypeHexDumpPrefixed("pfx ", COLLECT__RAW_HEX, data, sizeof(data));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    LogTypeEnable(COLLECT__RAW_HEX);
    testing::internal::CaptureStdout();
    LogTypeHexDumpPrefixed("pfx ", COLLECT__RAW_HEX, data, sizeof(data));
    const std::string out = StripTime(testing::internal::GetCapturedStdout());
    // Switched off again before the checks, because the type was off when the test began.
    LogTypeDisable(COLLECT__RAW_HEX);
    EXPECT_EQ(0u, out.find(" [RawHex] pfx 0000: 00"));
    EXPECT_NE(std::string::npos, out.find("\n [RawHex] pfx 0010: 00"));
}

TEST(TypedLog, LongLinesAreCut)
{
    const std::string big(10000, 'x');
    testing::internal::CaptureStdout();
    LogTypePrint(COLLECT__ERROR, "%s", big.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // The limit covers the whole line with its time, tag and newline. The newline has to survive
    // the cut, or the next line would be glued to this one.
    EXPECT_EQ(kLogLineSize - 1, out.size());
    EXPECT_EQ('\n', out.back());
}

TEST(LogNew, LinesOnConsoleAndFile)
{
    const char* path = "lognew_test.log";
    ASSERT_TRUE(sLog.OpenLogfile(path));
    testing::internal::CaptureStdout();
    sLog.Error("server init", "value %d", 42);
    // A null label and an empty one both leave out the "label: " part.
    sLog.Log(nullptr, "no label");
    sLog.Success("", "empty label");
    // Debug lines depend on the DEBUG__DEBUG switch. It is turned on again at once, and the
    // warning that follows shows that logging goes on.
    LogTypeDisable(DEBUG__DEBUG);
    sLog.Debug("Log", "hidden");
    LogTypeEnable(DEBUG__DEBUG);
    sLog.Warning("W", "shown");
    const std::string out = StripTime(testing::internal::GetCapturedStdout());
    // Detaches the file from the shared logger before it is read and removed, so that later tests
    // do not log to it.
    sLog.SetLogfile(nullptr);

    const std::string expected = " E server init: value 42\n L no label\n S empty label\n W W: shown\n";
    EXPECT_EQ(expected, out);
    std::ifstream in(path);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(expected, StripTime(file));
    EXPECT_TRUE(std::regex_search(file, std::regex("^\\d\\d:\\d\\d:\\d\\d E ")));
    EXPECT_FALSE(sLog.OpenLogfile("/nonexistent/dir/x.log"));
    std::remove(path);
}

// Two threads write 200 lines each to the same logger. Text mixed from both breaks the pattern of
// 200 equal letters, and a lost line makes the count fall short of 400.
TEST(LogNew, ConcurrentLinesStayWhole)
{
    const char* path = "lognew_threads.log";
    ASSERT_TRUE(sLog.OpenLogfile(path));
    testing::internal::CaptureStdout();
    auto writer = [](char c) {
        const std::string text(200, c);
        for (int i = 0; i < 200; ++i)
            sLog.Log("T", "%s", text.c_str());
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    // The text is dropped: the capture only keeps 400 lines off the console, and the file is what
    // gets checked.
    testing::internal::GetCapturedStdout();
    sLog.SetLogfile(nullptr);
    std::ifstream in(path);
    std::string line;
    int count = 0;
    const std::regex whole("^\\d\\d:\\d\\d:\\d\\d L T: (a{200}|b{200})$");
    while (std::getline(in, line)) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++count;
    }
    EXPECT_EQ(400, count);
    std::remove(path);
}

}  // namespace

// The limit applies to the message without its label. A text of kLogNewLineSize - 1 characters
// passes whole; a longer one keeps kLogNewLineSize - 4 and gets "...", which comes to the same
// length.
TEST(LogNew, LongTextsAreCut)
{
    const std::string big(10000, 'x');
    testing::internal::CaptureStdout();
    sLog.Log("L", "%s", big.c_str());
    sLog.Log("L", "%s", std::string(kLogNewLineSize - 1, 'y').c_str());
    const std::string out = StripTime(testing::internal::GetCapturedStdout());
    EXPECT_EQ(" L L: " + std::string(kLogNewLineSize - 4, 'x') + "...\n L L: " + std::string(kLogNewLineSize - 1, 'y') +
                  "\n",
              out);
}

// A text of n characters is kept, and one of n + 1 becomes n - 3 characters and "...", so the
// result does not exceed n. Line breaks and other control bytes turn into '?', which keeps a
// client from starting a log line of its own, while the two bytes of a UTF-8 letter pass
// unchanged.
TEST(LogNew, ClientTextIsCutAndShownPrintable)
{
    const size_t n = kLogClientTextLength;
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"GetTime", "GetTime"},
        {std::string(n, 'a'), std::string(n, 'a')},
        {std::string(n + 1, 'a'), std::string(n - 3, 'a') + "..."},
        {std::string(1 << 20, 'b'), std::string(n - 3, 'b') + "..."},
        {"two\nlines\r\x01\x7F\xC3\xA9", "two?lines???\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, LogClientText(c.text)) << c.text.size();
}
