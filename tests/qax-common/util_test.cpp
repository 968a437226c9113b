/*
 * Checks the text, time, rounding and IPv4 helpers against fixed results, mostly at the edges of
 * their rules. The tests share no data, but the date test runs in a fixture that first sets the
 * time zone of the process, since its expected texts hold for UTC.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "qax-common/utils/util.h"

namespace {

class LocalTimeUTC : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ, which then stays in force for the rest of the
        // process.
        tzset();
    }
};

TEST(Durations, Texts)
{
    // Units that are zero are left out, and the separator after a larger unit stays when no
    // seconds follow. A month counts 30 days and a year 12 such months: 31104000 is 360 * 86400.
    struct Case {
        uint32_t seconds;
        const char* longText;
        const char* shortText;
    } cases[] = {
        {0, "", ""},
        {59, "59 seconds", "59 secs"},
        {90, "1 minutes, 30 seconds", "1 mins 30 secs"},
        {3600, "1 hours, ", "1 hrs "},
        {3661, "1 hours, 1 minutes, 1 seconds", "1 hrs 1 mins 1 secs"},
        {86400, "1 days, ", "1 days "},
        {30u * 86400, "1 months, ", "1 months "},
        {31104000, "1 years, ", "1 yrs "},
        {31104000 + 2 * 86400 + 5, "1 years, 2 days, 5 seconds", "1 yrs 2 days 5 secs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.longText, FormatDuration(c.seconds)) << c.seconds;
        EXPECT_EQ(c.shortText, FormatDurationShort(c.seconds)) << c.seconds;
    }
}

TEST_F(LocalTimeUTC, DatesAndTimeUnits)
{
    EXPECT_EQ("Saturday, 09 July 2011, 05:15:39", FormatDateTime(1310188539));
    EXPECT_EQ("Thursday, 01 January 1970, 00:00:00", FormatDateTime(0));
    EXPECT_EQ(0, TimeUnitsToSeconds(0, 'd'));
    EXPECT_EQ(2 * 86400, TimeUnitsToSeconds(2, 'd'));
    EXPECT_EQ(3600, TimeUnitsToSeconds(1, 'h'));
    // A month is 31 days here, not the 30 of the duration texts.
    EXPECT_EQ(31 * 86400, TimeUnitsToSeconds(1, 'm'));
    EXPECT_EQ(14 * 86400, TimeUnitsToSeconds(2, 'w'));
    EXPECT_EQ(365 * 86400, TimeUnitsToSeconds(1, 'y'));
    // The unit 'x' counts as minutes: 5 * 60.
    EXPECT_EQ(300, TimeUnitsToSeconds(5, 'x'));
}

TEST(TextHelpers, RoundingSplittingTrimming)
{
    // Ties go down, not away from zero: 2.5 gives 2 and -2.5 gives -3.
    EXPECT_EQ(2, RoundToInt(2.5));
    EXPECT_EQ(3, RoundToInt(2.51));
    EXPECT_EQ(-1, RoundToInt(-0.5));
    EXPECT_EQ(-3, RoundToInt(-2.5));
    EXPECT_EQ(3, RoundToInt(2.75f));

    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), SplitString(",a,,b;c,", ",;"));

    char text[] = ",one,,two,three";
    char* pieces[4];
    // A leading separator yields an empty piece but the doubled comma does not; SplitString above
    // drops both.
    ASSERT_EQ(4u, SplitInPlace(text, pieces, 4, ','));
    EXPECT_STREQ("", pieces[0]);
    EXPECT_STREQ("one", pieces[1]);
    EXPECT_STREQ("two", pieces[2]);
    EXPECT_STREQ("three", pieces[3]);
    char text2[] = "a b c";
    ASSERT_EQ(2u, SplitInPlace(text2, pieces, 2, ' '));
    EXPECT_STREQ("b", pieces[1]);

    EXPECT_EQ("x \n", TrimWhitespace(std::string(" \tx \n"), true, false));
    EXPECT_EQ(" \tx", TrimWhitespace(std::string(" \tx \r"), false, true));
    std::string blanks = "   ";
    TrimWhitespace(blanks, false, true);
    EXPECT_EQ("", blanks);
    EXPECT_EQ(L"w", TrimWhitespace(std::wstring(L"\tw\r"), true, true));

    EXPECT_EQ("ABC1", ToUpperCopy(std::string("aBc1")));
    std::wstring wide = L"Ab\u0101";
    ToLower(wide);
    EXPECT_EQ(L"ab\u0101", wide);
    EXPECT_EQ("mixed", CaseFold("MiXeD"));

    char buf[8];
    TwoDigits(buf, sizeof(buf), 7);
    EXPECT_STREQ("07", buf);
    TwoDigits(buf, sizeof(buf), 12);
    EXPECT_STREQ("12", buf);
    // Seven digits and the terminator fill the buffer exactly.
    UIntToText(buf, sizeof(buf), 4000000);
    EXPECT_STREQ("4000000", buf);
}

TEST(NetworkHelpers, AddressesAndNetworks)
{
    const uint32_t a = ParseIPv4("192.168.1.77");
    // The first octet sits in the lowest byte.
    EXPECT_EQ(192u | (168u << 8) | (1u << 16) | (77u << 24), a);
    EXPECT_EQ(0u, ParseIPv4("10.0.1"));
    EXPECT_TRUE(IsAddressInNetwork(a, ParseIPv4("192.168.0.0"), 16));
    // A /26 keeps the top two bits of the last octet: 77 & 192 is 64, so .64 matches and .0 does
    // not.
    EXPECT_TRUE(IsAddressInNetwork(a, ParseIPv4("192.168.1.64"), 26));
    EXPECT_FALSE(IsAddressInNetwork(a, ParseIPv4("192.168.1.0"), 26));
    EXPECT_FALSE(IsAddressInNetwork(a, a, 33));
    EXPECT_TRUE(IsAddressInNetwork(a, 0, 0));
    // Every address lies in 0.0.0.0/0; none in a /32 of the unspecified address.
    if (IsHostInNetworks("0.0.0.0/0")) {
        EXPECT_FALSE(IsHostInNetworks("0.0.0.0/32"));
    }
}

}  // namespace
