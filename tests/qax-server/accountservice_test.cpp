/*
 * Sends account calls from logged-in players over their connections and follows the money to each
 * place it is recorded: the balance in memory, the character_ or corporation row, the
 * market_journal rows and the notifications. SetUp fixes the starting amounts at 1000 for the
 * paying client, 100 for the payee and 5000 for the player corporation, and the expected numbers
 * in the tests are worked out from these. A refused call answers None, so the tests also check
 * that balances and journal stayed as they were. Sent empties a player's list of notifications, so
 * each look covers only what came since the last one.
 */
#include "ItemTestSupport.h"
#include "SeedDatabase.h"

#include <cmath>
#include <limits>

#include "common/database/dbcore.h"
#include "qax-server/account/AccountService.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/Character.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

const uint32_t kPayee = 140000050;      // a second player character, copied from the seed's
const uint32_t kPlayerCorp = 98000001;  // a player corporation the seed character runs

std::string Column(const char* sql) { return Value(sql); }

// The client plays the seed character, who is the ceoID of kPlayerCorp but starts out as a member
// of NPC corporation 1000044. Tests that need the player corporation change corpid in the session
// themselves.
class AccountServiceTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // checked here before factory and services are used.
        if (HasFatalFailure())
            return;
        RegisterCharacterClasses(factory->classes());
        // The rows are deleted first so that the copies cannot collide with rows already there,
        // and the journal starts empty because tests count its rows. Balances are set before
        // GetCharacter is called below, so the characters in memory start with the same amounts as
        // their rows.
        ASSERT_TRUE(TestDatabase::Exec(
            "DELETE FROM market_journal;"
            "DELETE FROM character_ WHERE characterID = 140000050;"
            "DELETE FROM entity WHERE itemID = 140000050;"
            "DELETE FROM corporation WHERE corporationID = 98000001;" +
            CopyRowSql("character_", "characterID", 140000001, "characterID = 140000050, balance = 100") +
            CopyRowSql("entity", "itemID", 140000001, "itemID = 140000050, itemName = 'Payee'") +
            CopyRowSql("corporation", "corporationID", 1000044,
                       "corporationID = 98000001, corporationName = 'Voss Payroll', tickerName = 'VPR',"
                       " ceoID = 140000001, balance = 5000") +
            "UPDATE character_ SET balance = 1000 WHERE characterID = 140000001;"));
        // GetEntryTypes and GetKeyMap answer with cached method results, so the object cache has
        // to be in place before a test calls them.
        services->cache_service = new ObjCacheService(services.get(), "");
        services->RegisterService(services->cache_service);
        account = new AccountService(services.get());
        services->RegisterService(account);

        RefPtr<Character> me = factory->GetCharacter(seed::kCharacter);
        ASSERT_TRUE(me);
        client->SetChar(me);
        // GiveCash is refused when this is 0, as the end of GiveCashRefusals shows.
        client->SetSessionInt("solarsystemid2", 30001407);

        payee = NewPlayer();
        ASSERT_NE(nullptr, payee);
        payee->SetCharacter(kPayee, seed::kCorporation, seed::kStation, seed::kShip);
        RefPtr<Character> other = factory->GetCharacter(kPayee);
        ASSERT_TRUE(other);
        payee->SetChar(other);
        // Drops what logging in and selecting characters sent, so that the first Sent of a test
        // shows only the test's own calls.
        client->Clear();
        payee->Clear();
    }

    PyTuple* GiveArgs(uint32_t destination, double amount)
    {
        // GiveCash and GiveCashFromCorpAccount both take this form. The text ends up in the reason
        // column of the journal.
        return T({I(static_cast<int32_t>(destination)), R(amount), S("thanks")});
    }
    // The call's answer as text.
    std::string Answer(TestPlayer* who, const char* method, PyTuple* args)
    {
        // Goes through the connection, so encoding, dispatch and decoding are covered along with
        // the handler. A missing reply gives "no reply", which cannot be mistaken for the None of
        // a refusal.
        std::unique_ptr<PyPacket> reply = who->Call("account", method, args);
        if (reply == nullptr)
            return "no reply";
        PyRep* value = TestClient::CallResult(*reply);
        const std::string text = Repr(value);
        PyDecRef(value);
        return text;
    }
    // The notification types a player was sent (and forgets them).
    static std::vector<std::string> Sent(TestPlayer* who)
    {
        std::vector<std::string> out;
        for (const auto& n : who->Notifications()) {
            // The id type shows how the notification was addressed, as in "OnAccountChange/cash".
            // For remote messages the payload is added, because the tests compare the text the
            // player gets to read.
            std::string text = n.type + "/" + n.idType;
            if (n.type == "OnRemoteMessage")
                text += ":" + Repr(n.payload);
            out.push_back(text);
        }
        who->Clear();
        return out;
    }

    AccountService* account = nullptr;
    TestPlayer* payee = nullptr;
};

TEST_F(AccountServiceTest, BalancesOfTheCharacterAndItsCorporation)
{
    // An argument of 0 asks for the character's own balance; 2 or true asks for the corporation's.
    // Floats appear in the answer with six decimals, just as std::to_string writes them.
    EXPECT_EQ(std::to_string(1000.0), Answer(client, "GetCashBalance", T({I(0)})));
    const std::string corp = Column("SELECT balance FROM corporation WHERE corporationID = 1000044");
    // The column's text is parsed and written again to give it the same six decimals as the
    // answer.
    EXPECT_EQ(std::to_string(std::stod(corp)), Answer(client, "GetCashBalance", T({I(2)})));
    EXPECT_EQ(std::to_string(std::stod(corp)), Answer(client, "GetCashBalance", T({B(true)})));
    // An argument of the wrong type, or none at all, gets None and not a balance.
    EXPECT_EQ("None", Answer(client, "GetCashBalance", T({S("corp")})));
    EXPECT_EQ("None", Answer(client, "GetCashBalance", T({})));
}

TEST_F(AccountServiceTest, JournalLabelsAreCachedMethodResults)
{
    const std::string first = Answer(client, "GetEntryTypes", T({}));
    // Position 0 means that the answer starts with this text, so it is the cache's wrapper and not
    // the rowset itself.
    EXPECT_EQ(0u, first.find("Object('objectCaching.CachedMethodCallResult'")) << first;
    EXPECT_EQ(first, Answer(client, "GetEntryTypes", T({})));
    const std::string keys = Answer(client, "GetKeyMap", T({}));
    EXPECT_EQ(0u, keys.find("Object('objectCaching.CachedMethodCallResult'")) << keys;
    // Guards against the two methods sharing one cache entry, which would give the client the
    // wrong labels.
    EXPECT_NE(first, keys);
}

TEST_F(AccountServiceTest, GiveCashBetweenCharacters)
{
    // The answer is the payer's new balance twice: 1000 - 100 = 900. The payee goes from 100 to
    // 200.
    EXPECT_EQ("(900.000000, 900.000000)", Answer(client, "GiveCash", GiveArgs(kPayee, 100)));
    EXPECT_EQ(900.0, client->GetBalance());
    EXPECT_EQ(200.0, payee->GetBalance());
    // The rows are read as well as the balances in memory, since one could change without the
    // other.
    EXPECT_EQ("900", Column("SELECT ROUND(balance) FROM character_ WHERE characterID = 140000001"));
    EXPECT_EQ("200", Column("SELECT ROUND(balance) FROM character_ WHERE characterID = 140000050"));
    // Both sides hear of their new balance.
    EXPECT_EQ(std::vector<std::string>{"OnAccountChange/cash"}, Sent(client));
    EXPECT_EQ(std::vector<std::string>{"OnAccountChange/cash"}, Sent(payee));
    // One journal row for each side, with the amounts signed.
    EXPECT_EQ("140000001,10,140000001,140000050,unknown,1000,-100.00,900.00,thanks",
              Column("SELECT CONCAT_WS(',', characterID, refTypeID, ownerID1, ownerID2, argID1, accountKey,"
                     " ROUND(amount, 2), ROUND(balance, 2), reason) FROM market_journal"
                     " WHERE characterID = 140000001"));
    EXPECT_EQ("140000050,10,100.00,200.00",
              Column("SELECT CONCAT_WS(',', characterID, refTypeID, ROUND(amount, 2), ROUND(balance, 2))"
                     " FROM market_journal WHERE characterID = 140000050"));

    // The journal of the day holds the row; an entry type of 0 is every type.
    const std::string journal = Answer(
        client, "GetJournal", T({I(1000), Lg(static_cast<int64_t>(GetFileTimeNow()) + 10000000), I(0), B(false), N(), I(0)}));
    // The date asked for is one second ahead, because the window ends at that date and the row was
    // written only a moment ago.
    EXPECT_NE(std::string::npos, journal.find("thanks")) << journal;
    // With None in place of the flag and a date of 0 the answer is None and not an empty rowset.
    EXPECT_EQ("None", Answer(client, "GetJournal", T({I(1000), Lg(0), I(0), N(), N(), I(0)})));
}

TEST_F(AccountServiceTest, GiveCashRefusals)
{
    // The payer has 1000, so 1000.01 is one cent too much. Zero is refused without a message, the
    // others with one. NaN needs its own case because each ordered comparison with it is false, so
    // tests for "below zero" and "above the balance" would both let it pass.
    const struct {
        double amount;
        uint32_t destination;
        std::vector<std::string> told;
    } cases[] = {
        {0.0, kPayee, {}},
        {1000.01, kPayee, {"OnRemoteMessage/charid:('CustomError', {'error': 'Invalid amount '1000.01''})"}},
        {-5.0, kPayee, {"OnRemoteMessage/charid:('CustomError', {'error': 'Invalid amount '-5.00''})"}},
        {std::numeric_limits<double>::quiet_NaN(), kPayee,
         {"OnRemoteMessage/charid:('CustomError', {'error': 'Invalid amount 'nan''})"}},
        {std::numeric_limits<double>::infinity(), kPayee,
         {"OnRemoteMessage/charid:('CustomError', {'error': 'Invalid amount 'inf''})"}},
        // A character who is not connected and is no corporation.
        {10.0, 140000099, {"OnRemoteMessage/charid:('CustomError', {'error': 'Unable to find the target'})"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ("None", Answer(client, "GiveCash", GiveArgs(c.destination, c.amount))) << c.amount;
        EXPECT_EQ(c.told, Sent(client)) << c.amount;
        EXPECT_EQ(1000.0, client->GetBalance()) << c.amount;
        EXPECT_EQ(100.0, payee->GetBalance()) << c.amount;
    }
    // SetUp emptied the journal, so a single row here would mean that a refused gift was recorded.
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM market_journal"));
    // The amount is text and the reason is left out; such a call is answered with None too.
    EXPECT_EQ("None", Answer(client, "GiveCash", T({I(1), S("much")})));

    // Not in a solar system: refused without a word to the player.
    client->SetSessionInt("solarsystemid2", 0);
    EXPECT_EQ("None", Answer(client, "GiveCash", GiveArgs(kPayee, 10)));
    EXPECT_EQ(1000.0, client->GetBalance());
}

// A transfer is one transaction: when any write of it fails (either balance, either journal
// row), or the database refuses its commit at the COMMIT itself (as a cluster refuses a
// transaction whose certification fails), no balance changes in memory or in the rows, no
// journal row stays and nobody is told of a new balance.
TEST_F(AccountServiceTest, TransfersAreAllOrNothing)
{
    // Makes the client a member of the corporation whose ceoID it is, which the payout cases need
    // in order to get as far as the write that fails.
    client->SetSessionInt("corpid", static_cast<int32_t>(kPlayerCorp));
    // Puts both corporations' balances in one string in a fixed order, so one comparison covers
    // the two.
    const std::string corpBalances = "SELECT GROUP_CONCAT(balance ORDER BY corporationID) FROM corporation"
                                     " WHERE corporationID IN (98000001, 1000044)";
    const std::string before = Column(corpBalances.c_str());
    // Each CHECK is written to hit one write of a transfer of 10: the payee would reach 100 + 10 =
    // 110 and the corporation 5000 + 10 = 5010, while the journal checks name the side whose row
    // must fail. Existing rows have to satisfy a CHECK when it is added, which works for the
    // journal because it is empty at the start of each case.
    const struct {
        const char* name;
        const char* breakSql;
        const char* fixSql;
        const char* method;
        uint32_t destination;
    } cases[] = {
        {"payee's balance", "ALTER TABLE character_ ADD CONSTRAINT failing CHECK (balance <> 110)",
         "ALTER TABLE character_ DROP CONSTRAINT failing", "GiveCash", kPayee},
        {"payee's journal row", "ALTER TABLE market_journal ADD CONSTRAINT failing CHECK (characterID <> 140000050)",
         "ALTER TABLE market_journal DROP CONSTRAINT failing", "GiveCash", kPayee},
        {"payer's journal row", "ALTER TABLE market_journal ADD CONSTRAINT failing CHECK (characterID <> 140000001)",
         "ALTER TABLE market_journal DROP CONSTRAINT failing", "GiveCash", kPayee},
        {"corporation's journal row",
         "ALTER TABLE market_journal ADD CONSTRAINT failing CHECK (characterID <> 98000001)",
         "ALTER TABLE market_journal DROP CONSTRAINT failing", "GiveCash", kPlayerCorp},
        {"corporation's balance", "ALTER TABLE corporation ADD CONSTRAINT failing CHECK (balance <> 5010)",
         "ALTER TABLE corporation DROP CONSTRAINT failing", "GiveCash", kPlayerCorp},
        {"payee's row of a payout", "ALTER TABLE market_journal ADD CONSTRAINT failing CHECK (characterID <> 140000050)",
         "ALTER TABLE market_journal DROP CONSTRAINT failing", "GiveCashFromCorpAccount", kPayee},
        // No SQL: the commit itself is refused.
        {"the commit of a gift to a character", nullptr, nullptr, "GiveCash", kPayee},
        {"the commit of a gift to a corporation", nullptr, nullptr, "GiveCash", kPlayerCorp},
        {"the commit of a payout", nullptr, nullptr, "GiveCashFromCorpAccount", kPayee},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the branch so that commits stay refused during the call below; it
        // remains null in the cases that use a constraint.
        std::unique_ptr<CommitsRefused> refused;
        if (c.breakSql != nullptr) {
            ASSERT_TRUE(TestDatabase::Exec(c.breakSql));
        } else {
            refused.reset(new CommitsRefused());
        }
        // The amount must stay 10, or the constraints on 110 and 5010 would no longer be hit.
        EXPECT_EQ("None", Answer(client, c.method, GiveArgs(c.destination, 10)));
        // Ends the refusal of commits before the database is repaired and read; with a null
        // pointer this does nothing.
        refused.reset();
        if (c.fixSql != nullptr) {
            // An ASSERT, because a constraint left in place would make the following cases fail
            // for the wrong reason.
            ASSERT_TRUE(TestDatabase::Exec(c.fixSql));
        }
        EXPECT_EQ(1000.0, client->GetBalance());
        EXPECT_EQ(100.0, payee->GetBalance());
        EXPECT_EQ("1000 100", Column("SELECT GROUP_CONCAT(balance ORDER BY characterID SEPARATOR ' ')"
                                     " FROM character_ WHERE characterID IN (140000001, 140000050)"));
        EXPECT_EQ(before, Column(corpBalances.c_str()));
        EXPECT_EQ("0", Column("SELECT COUNT(*) FROM market_journal"));
        // Only the refusal reaches the payer.
        const std::vector<std::string> told = Sent(client);
        // An ASSERT, since the next line reads the first element.
        ASSERT_EQ(1u, told.size());
        EXPECT_EQ(0u, told[0].find("OnRemoteMessage/charid:('CustomError', {'error': 'Failed to transfer money"))
            << told[0];
        EXPECT_TRUE(Sent(payee).empty());
        // A transaction left open would take in the statements of the next case.
        EXPECT_FALSE(DBcore::get()->InTransaction());
    }
    // With nothing broken the same transfer goes through.
    EXPECT_EQ("(990.000000, 990.000000)", Answer(client, "GiveCash", GiveArgs(kPayee, 10)));
    // One row for each side, so the earlier failures left nothing behind that blocks or doubles a
    // transfer.
    EXPECT_EQ("2", Column("SELECT COUNT(*) FROM market_journal"));
}

// Money moves in whole cents: an amount is rounded to the nearest cent, one that rounds
// to nothing is refused, and balances and journal rows keep every digit.
TEST_F(AccountServiceTest, AmountsAreWholeCents)
{
    // Rounds to 0.00, and the message shows the rounded amount and not the one sent.
    EXPECT_EQ("None", Answer(client, "GiveCash", GiveArgs(kPayee, 0.004)));
    EXPECT_EQ(std::vector<std::string>{"OnRemoteMessage/charid:('CustomError', {'error': 'Invalid amount '0.00''})"},
              Sent(client));
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM market_journal"));

    // Rounds up to 0.01, the smallest amount that moves; 33.333333 below becomes 33.33.
    Answer(client, "GiveCash", GiveArgs(kPayee, 0.006));
    Answer(client, "GiveCash", GiveArgs(kPayee, 33.333333));
    // The sums are written in the order of the two gifts, because doubles are compared exactly
    // here and another order could differ in the last digit. The payer ends at about 966.66 and
    // the payee at 133.34.
    EXPECT_EQ(1000.0 - 0.01 - 33.33, client->GetBalance());
    EXPECT_EQ(100.0 + 0.01 + 33.33, payee->GetBalance());
    // Parsing the column must give the very same double as in memory, so a balance stored with
    // fewer digits fails here.
    EXPECT_EQ(client->GetBalance(), std::stod(Column("SELECT balance FROM character_ WHERE characterID = 140000001")));
    EXPECT_EQ(payee->GetBalance(), std::stod(Column("SELECT balance FROM character_ WHERE characterID = 140000050")));
    EXPECT_EQ("-0.01 -33.33", Column("SELECT GROUP_CONCAT(amount ORDER BY refID SEPARATOR ' ') FROM market_journal"
                                     " WHERE characterID = 140000001"));
    // The highest refID is the payer's latest row, whose balance must be the one after both gifts.
    EXPECT_EQ(client->GetBalance(), std::stod(Column("SELECT balance FROM market_journal WHERE characterID ="
                                                     " 140000001 ORDER BY refID DESC LIMIT 1")));
}

TEST_F(AccountServiceTest, GiveCashToACorporation)
{
    // Read first, because SetUp does not set this corporation's balance.
    const double before = std::stod(Column("SELECT balance FROM corporation WHERE corporationID = 1000044"));
    const std::string answer = Answer(client, "GiveCash", GiveArgs(1000044, 250));
    // For a gift to a corporation the pair holds the corporation's new balance, unlike a gift to a
    // character, where it holds the payer's.
    EXPECT_EQ("(" + std::to_string(before + 250) + ", " + std::to_string(before + 250) + ")", answer);
    EXPECT_EQ(750.0, client->GetBalance());
    // The payer hears of its wallet, and as a member of the corporation of the corporation's.
    EXPECT_EQ((std::vector<std::string>{"OnAccountChange/cash", "OnAccountChange/*corpid&corpAccountKey"}), Sent(client));
    EXPECT_EQ("2", Column("SELECT COUNT(*) FROM market_journal WHERE refTypeID = 10"));
    // In the corporation's own journal row its ID stands in the characterID column and in
    // accountID.
    EXPECT_EQ("1000044", Column("SELECT accountID FROM market_journal WHERE characterID = 1000044"));
}

TEST_F(AccountServiceTest, OnlyTheChiefExecutivePaysOutCorporationMoney)
{
    // A member of an NPC corporation never can.
    EXPECT_EQ("None", Answer(client, "GiveCashFromCorpAccount", GiveArgs(kPayee, 10)));
    EXPECT_EQ(100.0, payee->GetBalance());
    // The refused player gets exactly one notification; it is cleared before the next part.
    ASSERT_EQ(1u, client->Notifications().size());
    client->Clear();

    // The chief executive of a player corporation can, within its balance.
    client->SetSessionInt("corpid", static_cast<int32_t>(kPlayerCorp));
    // One cent more than the 5000 the corporation has.
    EXPECT_EQ("None", Answer(client, "GiveCashFromCorpAccount", GiveArgs(kPayee, 5000.01)));
    // The pair is the corporation's balance after the payout, 5000 - 1000 = 4000.
    EXPECT_EQ("(4000.000000, 4000.000000)", Answer(client, "GiveCashFromCorpAccount", GiveArgs(kPayee, 1000)));
    EXPECT_EQ(1100.0, payee->GetBalance());
    EXPECT_EQ("4000", Column("SELECT ROUND(balance) FROM corporation WHERE corporationID = 98000001"));
    // A payout has entry type 37, not the 10 of a gift, and argID1 records the character who
    // ordered it. The amount is negative because this is the paying side's row.
    EXPECT_EQ("98000001,37,98000001,140000050,140000001,-1000.00",
              Column("SELECT CONCAT_WS(',', characterID, refTypeID, ownerID1, ownerID2, argID1, ROUND(amount, 2))"
                     " FROM market_journal WHERE characterID = 98000001"));

    // Any other member is refused.
    payee->SetSessionInt("corpid", static_cast<int32_t>(kPlayerCorp));
    // With the corporation and a solar system both in the session, what still sets the payee apart
    // is that it is not the chief executive.
    payee->SetSessionInt("solarsystemid2", 30001407);
    EXPECT_EQ("None", Answer(payee, "GiveCashFromCorpAccount", GiveArgs(seed::kCharacter, 10)));
    // Still the 4000 left by the payout above, so the refused call took nothing.
    EXPECT_EQ("4000", Column("SELECT ROUND(balance) FROM corporation WHERE corporationID = 98000001"));
}

}  // namespace
