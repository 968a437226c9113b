/*
 * Holds the text helpers to exact results: argument splitting, number recognition and conversion,
 * joining and replacing, escape decoding and Base64. Larger groups of cases sit in tables that one
 * loop runs through, the rest are single literals. The expected values record the edge cases that
 * a change to the helpers must keep, such as what remains after bad input. No test depends on
 * another.
 */
#include <gtest/gtest.h>

#include "common/utils/Buffer.h"
#include "common/utils/StrUtils.h"

namespace {

TEST(Seperator, SplitsQuotedArguments)
{
    const struct {
        const char* text;
        std::vector<std::string> args;
        // Number of complaints the split must print. In the row expecting 2, the characters c and
        // d stand between a closing quote and the next blank: both are dropped and each is
        // reported.
        int invalid;
    } cases[] = {
        {"give \"a b\" 5", {"give", "a b", "5"}, 0},
        {"  spaced\t\targs  ", {"spaced", "args"}, 0},
        {"O'Brien 1", {"O'Brien", "1"}, 0},
        {"\"ab\"cd e", {"ab", "e"}, 2},
        {"'open quote", {"open quote"}, 0},
        {"\"\" x", {"", "x"}, 0},
        {"'mixed\" end", {"mixed", "end"}, 0},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        // Only the constructor runs under capture. gtest prints its own failures to standard
        // output too, so the capture has to end before the first EXPECT.
        testing::internal::CaptureStdout();
        Seperator sep(c.text);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.args, sep.args) << c.text;
        size_t n = 0, p = 0;
        while ((p = out.find("Seperator: Invalid input.", p)) != std::string::npos) {
            ++n;
            // Steps past the start of this match; otherwise find would return the same position
            // forever.
            ++p;
        }
        EXPECT_EQ(static_cast<size_t>(c.invalid), n) << c.text;
    }
    Seperator s("a");
    EXPECT_EQ("", s.arg(5));
}

TEST(TextTests, NumbersAndPrintable)
{
    // The two answers are independent: "123" is both, "ff" only hexadecimal. A lone "." passes as
    // decimal while a lone sign does not, and "0x" needs a digit after it.
    const struct { const char* t; bool dec, hex; } cases[] = {
        {"-12.5", true, false}, {".", true, false}, {"1.2.3", false, false}, {"+", false, false},
        {"0x1F", false, true}, {"-0X1f", false, true}, {"ff", false, true}, {"0x", false, false},
        {"-", false, false}, {"", false, false}, {"123", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.dec, IsDecimalNumber(std::string(c.t))) << c.t;
        EXPECT_EQ(c.hex, IsHexNumber(std::string(c.t))) << c.t;
    }
    EXPECT_TRUE(IsPrintableText(std::string("a b\t\r\n")));
    EXPECT_TRUE(IsPrintableText(std::string()));
    EXPECT_FALSE(IsPrintableText(std::string("a\x01")));
}

TEST(TextTo, Values)
{
    const struct { const char* t; bool b; } bools[] = {
        {"ENABLED", true}, {"y", true}, {"2", true}, {"0", false}, {"Disable", false}, {"what", false},
    };
    for (const auto& c : bools)
        EXPECT_EQ(c.b, TextToBool(c.t)) << c.t;
    EXPECT_EQ(-9000000000LL, TextToInt64("-9000000000"));
    EXPECT_EQ(0, TextToInt64("x"));
    // 4294967297 is 2^32 + 1. The upper bits are cut off, leaving 1, rather than the value being
    // clamped to the 32-bit maximum.
    EXPECT_EQ(static_cast<int32_t>(0x00000001), TextToLong("4294967297"));
    EXPECT_EQ(18446744073709551615ULL, TextToUInt64("18446744073709551615"));
    EXPECT_DOUBLE_EQ(2.5, TextToDouble("2.5"));
    EXPECT_STREQ("-42", Int64ToText(-42));
}

TEST(TextUtils, JoinReplaceSplit)
{
    std::string s = "IN (";
    JoinIntList({1, 2, 3}, s);
    EXPECT_EQ("IN (1,2,3", s);
    // An empty list replaces the whole text with the third argument, whereas the filled list above
    // was appended to it.
    JoinIntList({}, s, "-1");
    EXPECT_EQ("-1", s);

    std::string r = "aXbXc";
    // The replacement contains the searched text, so the search must go on behind what was
    // inserted or it would never end.
    ReplaceAll(r, "X", "XX");
    EXPECT_EQ("aXXbXXc", r);
    ReplaceAll(r, "", "y");
    EXPECT_EQ("aXXbXXc", r);

    std::vector<std::string> parts;
    // Both kinds of slash separate. A leading or doubled one yields an empty part, but a trailing
    // one, as in "a/b/" below, adds none.
    SplitPath("/a\\b//c", parts);
    EXPECT_EQ((std::vector<std::string>{"", "a", "b", "", "c"}), parts);
    parts.clear();
    SplitPath("a/b/", parts);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), parts);

    char up[8];
    CopyUpper("abC1", up);
    EXPECT_STREQ("ABC1", up);
    CopyLower("ABc1", up);
    EXPECT_STREQ("abc1", up);

    const std::string rnd = RandomAlnumText(40);
    EXPECT_EQ(40u, rnd.size());
    EXPECT_EQ(std::string::npos, rnd.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));

    std::string f;
    EXPECT_EQ(5, FormatString(f, "%d-%s", 12, "ab"));
    EXPECT_EQ("12-ab", f);
}

TEST(TextUtils, DecodeEscapes)
{
    // The inputs are escaped once more for C++: the third row hands over \x41\x6a, which is 'A'
    // and 'j'. Failing rows still expect whatever was decoded before the bad escape.
    const struct { const char* in; bool ok; std::string out; } cases[] = {
        {"plain", true, "plain"},
        {"a\\nb\\t\\\\\\\"", true, "a\nb\t\\\""},
        {"\\x41\\x6a", true, "Aj"},
        {"\\101\\0z", true, std::string("A\0z", 3)},
        {"line\\\nnext", true, "linenext"},
        {"bad\\q", false, "bad"},
        {"end\\", false, "end"},
        {"\\x4", false, ""},
    };
    for (const auto& c : cases) {
        Buffer b;
        EXPECT_EQ(c.ok, DecodeEscapes(c.in, b)) << c.in;
        EXPECT_EQ(c.out, std::string(b.begin<char>(), b.end<char>())) << c.in;
    }
}

TEST(Base64, EncodeDecodeTable)
{
    const struct { std::string in, out; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        std::string enc, dec;
        Base64Encode(c.in, enc);
        EXPECT_EQ(c.out, enc);
        Base64Decode(enc, dec);
        EXPECT_EQ(c.in, dec);
        // The size takes the padding into account: "Zg==" is four characters but one byte.
        EXPECT_EQ(c.in.size(), Base64DecodedSize(enc));
    }
    EXPECT_EQ(0u, Base64DecodedSize("abc"));
}

TEST(Base64, LineBreaks)
{
    std::string enc;
    // 57 bytes are 19 groups of three, hence 76 characters: exactly one full line, which gets no
    // break after it.
    Base64Encode(std::string(57, 'a'), enc, true);
    EXPECT_EQ(76u, enc.size());
    EXPECT_EQ(std::string::npos, enc.find('\n'));
    // 58 bytes give 80 characters, plus one line break after the 76th, 81 in all.
    Base64Encode(std::string(58, 'a'), enc, true);
    EXPECT_EQ(81u, enc.size());
    EXPECT_EQ(76u, enc.find('\n'));
    std::string dec;
    Base64Decode(enc, dec);
    EXPECT_EQ(std::string(58, 'a'), dec);
    enc.insert(10, "\r\n");  // only allowed between groups of four... and at 76
    size_t n = 0;
    // A null buffer asks for the size alone. The line break between the groups is not counted, so
    // eight characters give six bytes.
    Base64DecodeToBytes("Zm9v\r\nYmFy", nullptr, n);
    EXPECT_EQ(6u, n);
}

}  // namespace
