#include <gtest/gtest.h>

#include <string>

#include "ServerTables.h"
#include "qax-server/core/AccountLogin.h"
#include "qax-server/core/LoginThrottle.h"
#include "qax-server/core/PasswordModule.h"
#include "qax-server/core/ServiceDB.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"

namespace {

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Hash(const std::string& name, const std::string& password)
{
    std::u16string n, p;
    EXPECT_TRUE(PasswordModule::Widen(name, n));
    EXPECT_TRUE(PasswordModule::Widen(password, p));
    std::string hash;
    EXPECT_TRUE(PasswordModule::GeneratePassHash(n, p, hash));
    return hash;
}

std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Expected values computed independently: SHA-1 over UTF-16LE password + name,
// then 1000 times over the digest + name.
TEST(PasswordModule, KnownHashes)
{
    struct Case {
        std::string name, password, hex;
    } cases[] = {
        {"tester", "tester123", "1ab6eb5363e736b8e210de8e6534149e05580270"},
        {"banned", "tester123", "fda72e47c9604d48c4f0d5c2fd60b87c88e0d8ec"},
        {"", "", "dc4c93984fbec82b7ac98aa91c109e1e26d55483"},
        // The name is trimmed of blanks, tabs and carriage returns and lower-cased.
        {" \tTeSTer\r ", "tester123", "1ab6eb5363e736b8e210de8e6534149e05580270"},
        // UTF-8 texts widened one byte per unit, not decoded.
        {"J\xC3\xB6rg", "p\xC3\xA4ssw\xC3\xB6rd", "e817f6fd473679c4f13e5cf4a9d3ee5ca4e70061"},
        {"n", std::string(100, 'p'), "5cb7c4fff1d5260e36b1d63e53ff76084ec5e13e"},
    };
    for (const Case& c : cases) {
        std::string hash = "previous content";
        std::u16string name, password;
        ASSERT_TRUE(PasswordModule::Widen(c.name, name));
        ASSERT_TRUE(PasswordModule::Widen(c.password, password));
        ASSERT_TRUE(PasswordModule::GeneratePassHash(name, password, hash)) << c.name;
        EXPECT_EQ(20u, hash.size());
        EXPECT_EQ(c.hex, PasswordModule::ToHex(hash)) << c.name;
    }
    // A line feed is not trimmed, and only A-Z change case.
    EXPECT_NE(Hash("tester", "x"), Hash("tester\n", "x"));
    EXPECT_NE(Hash("tester", "x"), Hash("tester", "X"));

    // The zero-terminated form gives the same hash.
    std::string w;
    ASSERT_TRUE(PasswordModule::GeneratePassHashW(u"tester", u"tester123", w));
    EXPECT_EQ("1ab6eb5363e736b8e210de8e6534149e05580270", PasswordModule::ToHex(w));
}

TEST(PasswordModule, LengthLimitsAndWidening)
{
    LogCapture log;
    std::string hash;
    EXPECT_TRUE(PasswordModule::GeneratePassHash(U16(std::string(100, 'n')), U16(std::string(100, 'p')), hash));
    EXPECT_FALSE(PasswordModule::GeneratePassHash(U16(std::string(101, 'n')), U16("p"), hash));
    EXPECT_FALSE(PasswordModule::GeneratePassHash(U16("n"), U16(std::string(101, 'p')), hash));
    const std::u16string fifty(50, u'x'), fiftyOne(51, u'x');
    EXPECT_TRUE(PasswordModule::GeneratePassHashW(fifty.c_str(), fifty.c_str(), hash));
    EXPECT_FALSE(PasswordModule::GeneratePassHashW(fiftyOne.c_str(), u"p", hash));
    EXPECT_EQ(3u, log.Count("username or password is simply to long"));

    std::u16string wide;
    EXPECT_TRUE(PasswordModule::Widen("\xFF" "a", wide));
    EXPECT_EQ(std::u16string({0x00FF, u'a'}), wide);
    EXPECT_FALSE(PasswordModule::Widen(std::string("a\0b", 3), wide));
    EXPECT_EQ("00ff7f10", PasswordModule::ToHex(std::string("\x00\xFF\x7F\x10", 4)));
}

class LoginTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        CreateAccountTables();
        ASSERT_TRUE(TestDatabase::Exec(
            "INSERT INTO account (accountID, accountName, password, hash, role, banned) VALUES"
            " (1, 'tester', 'tester123', NULL, 4611686018427387904, 0),"
            " (2, 'banned', 'tester123', NULL, 0, 1),"
            " (3, 'nothing', '', NULL, 0, 0),"
            " (4, ' Mixed Case', 'pw', NULL, 0, 0),"
            " (5, 'long', REPEAT('p', 100), NULL, 0, 0),"
            " (6, 'toolong', REPEAT('p', 101), NULL, 0, 0),"
            " (7, 'zero', '', x'00112233440055667788990011223344556677ff', 0, 0)"));
    }

    bool Verify(const std::string& name, const std::string& hash)
    {
        AccountLogin login(db);
        return login.Verify(name, hash, account, reason);
    }

    ServiceDB db;
    AccountInfo account;
    std::string reason;
};

TEST_F(LoginTest, FirstLoginStoresTheHashAndClearsThePassword)
{
    LogCapture log;
    const std::string hash = Hash("tester", "tester123");
    ASSERT_TRUE(Verify("tester", hash));
    EXPECT_EQ(1u, account.accountID);
    EXPECT_EQ(0x4000000000000000ull, account.role);
    EXPECT_EQ("", DBValue("SELECT password FROM account WHERE accountID = 1"));
    EXPECT_EQ(PasswordModule::ToHex(hash), DBValue("SELECT LOWER(HEX(hash)) FROM account WHERE accountID = 1"));

    // The next login compares with the stored hash.
    EXPECT_TRUE(Verify("tester", hash));
    EXPECT_FALSE(Verify("tester", Hash("tester", "other")));
    EXPECT_EQ(AccountLogin::kLoginAuthFailed, reason);

    // A refused first login has still replaced the plain password.
    EXPECT_FALSE(Verify(" Mixed Case", Hash("mixed case", "wrong")));
    EXPECT_EQ("", DBValue("SELECT password FROM account WHERE accountID = 4"));
    // The name hashes trimmed and lower-cased; the lookup uses it as sent.
    EXPECT_TRUE(Verify(" Mixed Case", Hash("mixed case", "pw")));
    EXPECT_FALSE(Verify("mixed case", Hash("mixed case", "pw")));

    // No log line, no stored row holds a plain password.
    EXPECT_FALSE(log.Contains("tester123"));
    EXPECT_EQ("0", DBValue("SELECT COUNT(*) FROM account WHERE accountID IN (1, 4) AND password <> ''"));
}

TEST_F(LoginTest, Refusals)
{
    LogCapture log;
    struct Case {
        const char* name;
        std::string hash;
        const char* reason;
    } cases[] = {
        {"nobody", Hash("nobody", "x"), AccountLogin::kLoginAuthFailed},
        {"Tester", Hash("tester", "tester123"), AccountLogin::kLoginAuthFailed},
        // A banned account with the right hash.
        {"banned", Hash("banned", "tester123"), AccountLogin::kAccountBanned},
        // Neither password nor hash: no hash matches, the empty one included.
        {"nothing", "", AccountLogin::kLoginAuthFailed},
        {"nothing", Hash("nothing", ""), AccountLogin::kLoginAuthFailed},
        {"toolong", std::string(20, 'x'), AccountLogin::kLoginAuthFailed},
        {"zero", Unhex("0011223344"), AccountLogin::kLoginAuthFailed},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Verify(c.name, c.hash)) << c.name;
        EXPECT_EQ(c.reason, reason) << c.name;
    }
    EXPECT_TRUE(log.Contains("username or password is simply to long"));
    EXPECT_TRUE(log.Contains("unable to generate password hash, sending LoginAuthFailed"));
    // Hashing failed before anything was stored.
    EXPECT_EQ("101", DBValue("SELECT LENGTH(password) FROM account WHERE accountID = 6"));
    EXPECT_EQ("tester123", DBValue("SELECT password FROM account WHERE accountID = 2"));

    // A zero byte in a name that must be hashed.
    EXPECT_TRUE(TestDatabase::Exec("UPDATE account SET accountName = 'a\\0b', password = 'x' WHERE accountID = 3"));
    EXPECT_FALSE(Verify(std::string("a\0b", 3), Hash("ab", "x")));
    EXPECT_TRUE(log.Contains("unable to convert username to wide char string, sending LoginAuthFailed"));
}

TEST_F(LoginTest, LimitsAndZeroBytes)
{
    EXPECT_TRUE(Verify("long", Hash("long", std::string(100, 'p'))));
    // All 20 bytes of a stored hash count, zero bytes included.
    const std::string zero = Unhex("00112233440055667788990011223344556677ff");
    EXPECT_TRUE(Verify("zero", zero));
    EXPECT_EQ(20u, account.hash.size());
    std::string changed = zero;
    changed[19] = 0x7F;
    EXPECT_FALSE(Verify("zero", changed));
}

TEST_F(LoginTest, TheNewestLoginOwnsTheOnlineFlag)
{
    ASSERT_TRUE(Verify("tester", Hash("tester", "tester123")));
    AccountLogin login(db);
    const uint64_t first = login.Commit(account);
    EXPECT_EQ("1 1", DBValue("SELECT CONCAT(online, ' ', logonCount) FROM account WHERE accountID = 1"));
    EXPECT_NE("NULL", DBValue("SELECT lastLogin FROM account WHERE accountID = 1"));

    // A second login of the account; the first client's teardown comes after it.
    const uint64_t second = login.Commit(account);
    login.Logout(1, first);
    EXPECT_EQ("1 2", DBValue("SELECT CONCAT(online, ' ', logonCount) FROM account WHERE accountID = 1"));
    EXPECT_TRUE(LiveLogins::get()->IsLive(1));
    login.Logout(1, second);
    EXPECT_EQ("0", DBValue("SELECT online FROM account WHERE accountID = 1"));
    EXPECT_FALSE(LiveLogins::get()->IsLive(1));
    // Ending twice changes nothing.
    EXPECT_TRUE(TestDatabase::Exec("UPDATE account SET online = 1 WHERE accountID = 1"));
    login.Logout(1, second);
    EXPECT_EQ("1", DBValue("SELECT online FROM account WHERE accountID = 1"));
}

// Free failures 2 of a name, 6 of an address, delays up to 4 s, lockouts up to 8 s.
class ThrottleTest : public testing::Test
{
protected:
    void SetUp() override { throttle.Configure({2, 4000, 8000, 6}); }
    LoginThrottle::Verdict Admit(const std::string& name, uint32_t ip) { return throttle.Admit(name, ip, now); }
    void Fail(const std::string& name, uint32_t ip) { throttle.Failed(name, ip, now); }

    LoginThrottle throttle;
    int32_t now = 1000;
    const uint32_t home = 0x0100007F, other = 0x0200007F;
};

TEST_F(ThrottleTest, AccountsSlowDownAndNeverRefuse)
{
    // Each failure from a fresh address, so only the account counts.
    const struct {
        uint32_t failures;
        uint32_t delay;
    } steps[] = {{1, 0}, {2, 0}, {3, 1000}, {4, 2000}, {5, 4000}, {6, 4000}, {40, 4000}};
    uint32_t failed = 0, ip = 100;
    for (const auto& step : steps) {
        while (failed < step.failures) {
            Fail("Tester", ++ip);
            ++failed;
        }
        const LoginThrottle::Verdict v = Admit("tester  ", home);
        EXPECT_FALSE(v.refuse) << step.failures;
        EXPECT_EQ(step.delay, v.delay) << step.failures;
    }
    EXPECT_EQ(40u, throttle.FailuresOf("TESTER", now));
    // Another account is not slowed; a success clears the account's count.
    EXPECT_EQ(0u, Admit("other", home).delay);
    throttle.Succeeded("tester", home);
    EXPECT_EQ(0u, Admit("tester", home).delay);
}

TEST_F(ThrottleTest, AddressesAreLockedOutForDoublingTimes)
{
    const struct {
        uint32_t failures;
        int32_t lockout;
    } steps[] = {{6, 0}, {7, 1000}, {8, 2000}, {9, 4000}, {10, 8000}, {11, 8000}};
    uint32_t failed = 0;
    for (const auto& step : steps) {
        while (failed < step.failures) {
            // Each failure for another account, so only the address counts.
            Fail("name" + std::to_string(failed), home);
            ++failed;
        }
        const int32_t start = now;
        if (step.lockout > 0) {
            now = start + step.lockout - 1;
            EXPECT_TRUE(Admit("someone", home).refuse) << step.failures;
            // Another address is not locked out.
            EXPECT_FALSE(Admit("someone", other).refuse);
        }
        // The lockout ends on its own.
        now = start + step.lockout;
        EXPECT_FALSE(Admit("someone", home).refuse) << step.failures;
    }
    EXPECT_EQ(11u, throttle.FailuresFrom(home, now));
    // A success elsewhere does not reset the address.
    throttle.Succeeded("name1", home);
    EXPECT_EQ(11u, throttle.FailuresFrom(home, now));
}

TEST_F(ThrottleTest, OnePlayersTyposLockOutThatAccountFromThatAddressAlone)
{
    // Past the free ones: the name from that address is locked out, and logs it.
    EXPECT_EQ(0u, throttle.Failed("alice", home, now).ofName);
    EXPECT_EQ(0u, throttle.Failed("alice", home, now).ofName);
    const LoginThrottle::Lockout lockout = throttle.Failed("Alice ", home, now);
    EXPECT_EQ(1000u, lockout.ofName);
    EXPECT_EQ(0u, lockout.ofAddress);
    EXPECT_TRUE(Admit("alice", home).refuse);
    // Another account from the same address, and the same one from elsewhere, get in
    // (that one after its delay).
    EXPECT_FALSE(Admit("bob", home).refuse);
    EXPECT_EQ(0u, Admit("bob", home).delay);
    EXPECT_FALSE(Admit("alice", other).refuse);
    EXPECT_EQ(1000u, Admit("alice", other).delay);
    // The lockout ends on its own; a success clears the name's counts.
    now += 1000;
    EXPECT_FALSE(Admit("alice", home).refuse);
    throttle.Succeeded("alice", home);
    EXPECT_EQ(0u, throttle.FailuresOf("alice", home, now));
    EXPECT_EQ(0u, Admit("alice", other).delay);
    // The address counted every one of them.
    EXPECT_EQ(3u, throttle.FailuresFrom(home, now));
}

TEST_F(ThrottleTest, CountsAreForgottenAfterQuietTime)
{
    for (int i = 0; i < 5; ++i)
        Fail("tester", home);
    EXPECT_EQ(5u, throttle.FailuresOf("tester", now));
    now += LoginThrottle::kForgetTime;
    EXPECT_EQ(5u, throttle.FailuresFrom(home, now));
    now += 1;
    EXPECT_EQ(0u, throttle.FailuresOf("tester", now));
    EXPECT_EQ(0u, throttle.FailuresFrom(home, now));
    const LoginThrottle::Verdict v = Admit("tester", home);
    EXPECT_FALSE(v.refuse);
    EXPECT_EQ(0u, v.delay);
}

TEST(ThrottleName, IgnoresCaseAndTrailingBlanks)
{
    EXPECT_EQ("tester", ThrottleName("TeStEr  "));
    EXPECT_EQ(" tester", ThrottleName(" tester"));
    EXPECT_EQ("\xC3\x89x", ThrottleName("\xC3\x89X"));
}

}  // namespace
