// What one player may own or send has its number (a setting): past it the call is
// refused with a clear text and nothing is stored.

#include <functional>
#include <string>
#include <vector>

#include "WholeServerTest.h"
#include "qax-server/core/PerMinuteQuota.h"

namespace {

using namespace qaxtest;

class QuotasTest : public WholeServerTest
{
};

TEST_F(QuotasTest, WhatAPlayerOwnsOrSendsHasItsNumber)
{
    ASSERT_TRUE(Select());
    // Chat lines go to the character's own channel, which a join of nothing joins.
    const std::string joined = Call("LSC", "JoinChannels", T({L({}), Lg(0)}));
    ASSERT_EQ(std::string::npos, joined.find("error")) << joined;
    QAXServerConfig& config = *QAXServerConfig::get();
    struct Case {
        const char* name;
        uint32_t* setting;
        // What is stored, counted; empty for what is only sent.
        std::string counted;
        // A rate (a number a minute) or a number of things kept.
        bool rate;
        // One more, the n-th.
        std::function<std::string(int n)> act;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"characters", &config.account.maxCharacters, "SELECT COUNT(*) FROM character_ WHERE accountID = 1", false,
         [&](int n) {
             const std::string name = std::string("Quota Pilot ") + static_cast<char>('A' + n);
             return Call("charUnboundMgr", "CreateCharacterWithDoll",
                         T({W(name.c_str()), I(1), I(1), I(1), N(), N(), I(11)}));
         },
         "An account has at most %u characters."},
        {"bookmarks", &config.character.maxBookmarks, "SELECT COUNT(*) FROM bookmarks WHERE ownerID = 140000001",
         false,
         [&](int) { return Call("bookmark", "BookmarkLocation", T({I(40088002), N(), S("here"), S("")})); },
         "You can keep at most %u bookmarks."},
        {"channels", &config.character.maxChannels, "SELECT COUNT(*) FROM channels WHERE ownerID = 140000001",
         false,
         [&](int n) {
             const std::string name = "Quota Room " + std::to_string(n);
             return Call("LSC", "CreateChannel", T({W(name.c_str())}), "", D({{S("create"), B(true)}}));
         },
         "You can have at most %u channels of your own."},
        {"mails a minute", &config.character.mailsPerMinute,
         "SELECT COUNT(*) FROM qaxMail WHERE channelID = 140000001", true,
         [&](int) { return Call("LSC", "Page", T({L({I(kCharacter)}), W("subject"), W("body")})); },
         "Mail not sent: at most %u mails a minute."},
        {"chat lines a minute", &config.character.chatLinesPerMinute, "", true,
         [&](int) { return Call("LSC", "SendMessage", T({I(kCharacter), W("hello")})); },
         "At most %u chat lines a minute."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto count = [&c] { return c.counted.empty() ? 0u : static_cast<uint32_t>(std::stoul(Value(c.counted))); };
        // Two more than there are, or two a minute.
        const uint32_t before = count();
        *c.setting = c.rate ? 2 : before + 2;
        for (int n = 0; n < 2; ++n) {
            const std::string answer = c.act(n);
            EXPECT_EQ(std::string::npos, answer.find("error")) << answer;
        }
        EXPECT_EQ(c.counted.empty() ? 0 : before + 2, count());
        char refusal[128];
        std::snprintf(refusal, sizeof(refusal), c.refusal, *c.setting);
        const std::string answer = c.act(2);
        EXPECT_EQ(0u, answer.find("error ")) << answer;
        EXPECT_NE(std::string::npos, answer.find(refusal)) << answer;
        EXPECT_EQ(c.counted.empty() ? 0 : before + 2, count());
    }
}

TEST(PerMinuteQuota, ABurstThenOneEachShareOfTheMinuteAndAKeyOfItsOwn)
{
    PerMinuteQuota quota(3);
    const uint32_t t0 = 0xFFFFF000;  // the clock wraps on the way
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(quota.Take(7, t0)) << i;
    EXPECT_FALSE(quota.Take(7, t0));
    // Another key has its own.
    EXPECT_TRUE(quota.Take(8, t0));
    // A third of a minute gives one back; refused tries in between take nothing from it.
    for (uint32_t ms = 1000; ms < 20000; ms += 1000)
        EXPECT_FALSE(quota.Take(7, t0 + ms)) << ms;
    EXPECT_TRUE(quota.Take(7, t0 + 20000));
    EXPECT_FALSE(quota.Take(7, t0 + 20000));
    // A minute gives all back.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(quota.Take(7, t0 + 80000)) << i;
    EXPECT_FALSE(quota.Take(7, t0 + 80000));
    // No limit.
    PerMinuteQuota none(0);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(none.Take(7, t0));
    EXPECT_EQ(0u, none.size());
}

}  // namespace
