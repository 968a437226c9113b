/*
 * Calls AccountDB directly, with no service or client in between, and checks what it returns and
 * writes against plain SQL on the seed database. The journal and label queries answer with a
 * util.Rowset, which the Rowset helper opens so that a test can compare column names and count
 * lines. The answer belongs to the test, which releases it only after its last look through the
 * helper. Changes are read back either through AccountDB or from the table itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "SeedDatabase.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/account/AccountDB.h"

namespace {

// Header and lines of a util.Rowset.
struct Rowset {
    std::string header;
    // Borrowed from the value given to the constructor, so it is valid only until that value is
    // released.
    const PyList* lines = nullptr;

    explicit Rowset(const PyRep* value)
    {
        EXPECT_EQ("util.Rowset", value->AsObject()->GetType()->content());
        const PyDict* d = value->AsObject()->GetArgs()->AsDict();
        for (const PyRep* n : *d->GetItemString("header")->AsList())
            header += (header.empty() ? "" : ",") + ValueText(n);
        // The constructor goes through the value without null checks, so callers must pass an
        // answer that exists.
        lines = d->GetItemString("lines")->AsList();
    }
};

class AccountDBTest : public SeedDatabaseTest
{
protected:
    AccountDB mDB;
};

TEST_F(AccountDBTest, EntryTypesAndKeyMap)
{
    PyRep* types = mDB.GetEntryTypes();
    PyRep* keys = mDB.GetKeyMap();
    ASSERT_NE(nullptr, types);
    ASSERT_NE(nullptr, keys);
    const Rowset t(types), k(keys);
    EXPECT_EQ("entryTypeID,entryTypeName,description", t.header);
    // The expected count comes from the table, so the test holds for whatever number of rows the
    // seed has.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM market_refTypes"), std::to_string(t.lines->size()));
    EXPECT_EQ("keyID,keyType,keyName,description", k.header);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM market_keyMap"), std::to_string(k.lines->size()));
    PyDecRef(types);
    PyDecRef(keys);
}

TEST_F(AccountDBTest, JournalEntriesAndTheirWindow)
{
    // Texts keep their quotes and backslashes; the amounts are written at full precision.
    ASSERT_TRUE(mDB.AddJournalEntry(140000050, 10, 140000050, 1000044, "it's \"odd\"\\", 7, 1000, -12.345, 99.5,
                                    "Tip'); DELETE FROM market_journal; --"));
    ASSERT_TRUE(mDB.AddJournalEntry(140000050, 37, 1000044, 140000050, "140000001", 7, 1000, 4, 103.5, "Pay"));
    // Same entry type as the first row but another account key, so a query that ignored the key
    // would count one row too many.
    ASSERT_TRUE(mDB.AddJournalEntry(140000050, 10, 1, 2, "unknown", 7, 1001, 1, 1, "Other key"));
    // The first entry's description holds a DELETE statement; rows of another character remain
    // only if that text was stored as data and not run.
    EXPECT_NE("0", Value("SELECT COUNT(*) FROM market_journal WHERE characterID = 140000001"));
    EXPECT_EQ("it's \"odd\"\\", Value("SELECT argID1 FROM market_journal WHERE characterID = 140000050"
                                      " AND refTypeID = 10 AND accountKey = 1000"));
    // The e0 suffix makes the literals doubles, so the comparison is in floating point; each one
    // that holds yields 1, hence "1 1".
    EXPECT_EQ("1 1", Value("SELECT CONCAT(amount = -12.345e0, ' ', balance = 99.5e0) FROM market_journal"
                           " WHERE characterID = 140000050 AND refTypeID = 10 AND accountKey = 1000"));

    // File times count 100 ns units, so 10000000 is one second. The date passed is the end of the
    // window, and one second ahead takes in the rows just written.
    const uint64_t now = GetFileTimeNow();
    const struct {
        uint32_t refType;
        uint32_t key;
        uint64_t date;
        size_t rows;
    } cases[] = {
        {0, 1000, now + 10000000, 2},
        {10, 1000, now + 10000000, 1},
        {37, 1000, now + 10000000, 1},
        {0, 1001, now + 10000000, 1},
        {0, 1000, now - 10000000, 0},                              // the window ends before the entries
        {0, 1000, now + AccountDB::kJournalWindow + 10000000, 0},  // and begins after them
    };
    // An entry type of 0 matches both rows of key 1000, while 10 and 37 match one each.
    for (const auto& c : cases) {
        PyRep* rows = mDB.GetJournal(140000050, c.refType, c.key, c.date);
        ASSERT_NE(nullptr, rows);
        const Rowset r(rows);
        EXPECT_EQ("transactionID,transactionDate,referenceID,entryTypeID,ownerID1,ownerID2,argID1,accountKey,amount,"
                  "balance,description",
                  r.header);
        EXPECT_EQ(c.rows, r.lines->size()) << c.refType << " " << c.key << " " << c.date;
        PyDecRef(rows);
    }

    // Both ends of the window are included; an early date does not wrap the window's start around.
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO market_journal (characterID, transDate, accountKey, refTypeID) VALUES"
        " (140000051, 100, 1000, 1), (140000051, 1000000100, 1000, 1), (140000051, 1000000101, 1000, 1)"));
    // The window is 864000000000 units, one day. A date of 864000000100 starts it at 100 and finds
    // all three rows; one unit later the row at 100 drops out. The date 1000000100 is smaller than
    // the window, so the start must stop at 0, which leaves the rows at 100 and 1000000100.
    const std::pair<uint64_t, size_t> edges[] = {{1000000100, 2}, {864000000100, 3}, {864000000101, 2}};
    for (const auto& c : edges) {
        PyRep* rows = mDB.GetJournal(140000051, 0, 1000, c.first);
        EXPECT_EQ(c.second, Rowset(rows).lines->size()) << c.first;
        PyDecRef(rows);
    }
}

TEST_F(AccountDBTest, CorporationBalances)
{
    EXPECT_TRUE(mDB.CheckIfCorporation(1000044));
    // Turned on before the captures below, which look for the logged messages.
    LogTypeEnable(SERVICE__ERROR);
    std::string out = CapturedOutput([&] { EXPECT_FALSE(mDB.CheckIfCorporation(140000001)); });
    EXPECT_NE(std::string::npos, out.find("Failed to find corporation 140000001"));

    const double before = mDB.GetCorporationBalance(1000045);
    ASSERT_TRUE(mDB.AlterCorporationBalance(1000045, 250.25));
    EXPECT_DOUBLE_EQ(before + 250.25, mDB.GetCorporationBalance(1000045));
    // Taking the same amount off again also covers a negative change.
    ASSERT_TRUE(mDB.AlterCorporationBalance(1000045, -250.25));
    EXPECT_DOUBLE_EQ(before, mDB.GetCorporationBalance(1000045));

    // Small amounts are kept: the credit is written at full precision.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO corporation (corporationID, corporationName, tickerName, balance)"
                                   " VALUES (98000801, 'Dust Traders', 'DST', 0)"));
    // Written with six decimals this amount would become 0.000000 and be lost.
    ASSERT_TRUE(mDB.AlterCorporationBalance(98000801, 0.000000123));
    EXPECT_DOUBLE_EQ(0.000000123, mDB.GetCorporationBalance(98000801));

    // A missing corporation is no error for the update and reads as 0.
    EXPECT_TRUE(mDB.AlterCorporationBalance(97000001, 10));
    out = CapturedOutput([&] { EXPECT_EQ(0.0, mDB.GetCorporationBalance(97000001)); });
    EXPECT_NE(std::string::npos, out.find("Corporation 97000001 missing from database."));
}

TEST_F(AccountDBTest, OnlyThePlayerCorporationsCEOPaysOut)
{
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO corporation (corporationID, corporationName, tickerName, ceoID,"
                                   " hasPlayerPersonnelManager)"
                                   " VALUES (98000800, 'Voss Freight', 'VFR', 140000001, 1)"));
    // The corporation has hasPlayerPersonnelManager set and names this character as ceoID; the
    // next check changes only the character.
    EXPECT_TRUE(mDB.IsCorporationCEO(98000800, 140000001));
    EXPECT_FALSE(mDB.IsCorporationCEO(98000800, 140000002));
    // An NPC corporation's CEO is refused as well, and so is a missing corporation.
    const std::string npcCEO = Value("SELECT ceoID FROM corporation WHERE corporationID = 1000044");
    // Uses the real ceoID from the table, so the refusal comes from the kind of corporation and
    // not from a wrong character.
    EXPECT_FALSE(mDB.IsCorporationCEO(1000044, static_cast<uint32_t>(std::stoul(npcCEO))));
    // Character 0 would match if a missing corporation were read as having a ceoID of 0.
    EXPECT_FALSE(mDB.IsCorporationCEO(97000001, 0));
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM corporation WHERE corporationID = 98000800"));
}

}  // namespace
