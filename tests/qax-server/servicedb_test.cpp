/*
 * Runs ServiceDB and LiveUpdateDB against a live test database and checks the rows, return values
 * and log text they leave. The fixtures build on each other: the first creates the account tables,
 * the second adds map, station and constant tables, and a test creates further tables itself where
 * it needs them. Rows go in as plain SQL and are mostly read back the same way, so a write is
 * checked without relying on the class that made it. Failures are provoked by renaming or dropping
 * a table, with a log capture open beforehand to see what is reported.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerTables.h"
#include "common/log/logsys.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/packets/Handshake.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-server/core/LiveUpdateDB.h"
#include "qax-server/core/ServiceDB.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"

namespace {

class ServiceDBTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        CreateAccountTables();
    }
    // googletest builds a new fixture object for each test, so nothing held in here carries over
    // from one test to the next.
    ServiceDB db;
};

TEST_F(ServiceDBTest, AccountLookupAndUpdatesReachTheRow)
{
    // The doubled quote is SQL for a name with one quote in it, so the calls below find the row
    // only if they escape the name. The role is 2 to the power 62, which is lost if it passes
    // through 32 bits.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO account (accountID, accountName, password, hash, role, online, banned,"
                                   " logonCount) VALUES (9, 'o''brien', '', x'00000000000000000000000000000000000000ab',"
                                   " 4611686018427387904, 1, 0, 41)"));
    AccountInfo info;
    ASSERT_TRUE(db.GetAccountInformation("o'brien", info));
    EXPECT_EQ("o'brien", info.name);
    EXPECT_EQ(9u, info.accountID);
    EXPECT_EQ("", info.password);
    // The hash is 20 bytes and starts with zeros, so it must be read by its length; read as a C
    // string it would come back empty.
    EXPECT_EQ(std::string(19, '\0') + "\xAB", info.hash);
    EXPECT_EQ(0x4000000000000000ull, info.role);
    EXPECT_TRUE(info.online);
    EXPECT_FALSE(info.banned);
    EXPECT_EQ(41u, info.logonCount);
    // No last login was inserted; it reads as an empty string and does not fail the lookup.
    EXPECT_EQ("", info.lastLogin);

    // The call counts a logon whatever it does to the flag: online goes from 1 to 0 while
    // logonCount goes from 41 to 42.
    ASSERT_TRUE(db.UpdateAccountInformation("o'brien", false));
    EXPECT_EQ("0 42", DBValue("SELECT CONCAT(online, ' ', logonCount) FROM account WHERE accountID = 9"));
    ASSERT_TRUE(db.GetAccountInformation("o'brien", info));
    // The time itself depends on the clock, so only the length of "YYYY-MM-DD HH:MM:SS" is
    // checked.
    EXPECT_EQ(19u, info.lastLogin.size());

    // The hash is stored as its raw bytes, quotes and zero bytes included.
    const std::string hash = std::string("\0'\\\"", 4) + std::string(16, '\xFF');
    // Four special bytes and sixteen of 0xFF make 20 again. The explicit length 4 above is needed
    // because the literal begins with a zero byte, and 0xFF is not valid UTF-8, so a text
    // conversion on the way would show.
    ASSERT_TRUE(db.UpdateAccountHash("o'brien", hash));
    ASSERT_TRUE(db.GetAccountInformation("o'brien", info));
    EXPECT_EQ(hash, info.hash);

    // The part of the name before the quote must not match: the whole name is compared.
    EXPECT_FALSE(db.GetAccountInformation("o", info));
    // Unknown names change nothing and are no failure.
    EXPECT_TRUE(db.UpdateAccountInformation("nobody", true));
}

TEST_F(ServiceDBTest, SecretsStayOutOfFailureLogs)
{
    LogCapture log;
    // Renaming makes every statement on the table fail but keeps its definition, so the second
    // half of the test can put it back.
    ASSERT_TRUE(TestDatabase::Exec("RENAME TABLE account TO account_away"));
    EXPECT_FALSE(db.UpdateAccountHash("someone", "s3cr3t-hash-bytes!!!"));
    EXPECT_TRUE(log.Contains("Unable to update account information for: someone."));
    // 0 is the failure value, which is why the successful call below must give another id.
    EXPECT_EQ(0u, db.CreateNewAccount("someone", "s3cr3t-password", 0));
    EXPECT_TRUE(log.Contains("Failed to create a new account 'someone'"));
    // Both secrets begin with the same text, so one search covers the hash and the password, also
    // where a log line would quote the failed SQL.
    EXPECT_FALSE(log.Contains("s3cr3t"));

    ASSERT_TRUE(TestDatabase::Exec("RENAME TABLE account_away TO account"));
    const uint32_t id = db.CreateNewAccount("fresh", "s3cr3t-password", 7);
    EXPECT_NE(0u, id);
    EXPECT_EQ("7", DBValue("SELECT role FROM account WHERE accountID = " + std::to_string(id)));
    // Stored through the database's own password function, never in the clear.
    EXPECT_EQ("0", DBValue("SELECT COUNT(*) FROM account WHERE password LIKE '%s3cr3t%'"));
}

TEST_F(ServiceDBTest, OnlineAndBanStatus)
{
    // The counter starts at 12 so that the reset to 0 can be seen.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO account (accountID, accountName, online) VALUES (1, 'a', 1), (2, 'b', 1);"
                                   "INSERT INTO srvStatus VALUES ('connectSinceStartup', 12)"));
    // With no character rows every account is still set offline.
    db.SetServerOnlineStatus(true);
    EXPECT_EQ("0", DBValue("SELECT SUM(online) FROM account"));
    EXPECT_EQ("0", DBValue("SELECT config_value FROM srvStatus WHERE config_name = 'connectSinceStartup'"));
    // The start time is seconds since 1970 and cannot be known exactly; a value above 1000000000
    // tells a real time from 0 or a small number.
    EXPECT_EQ("1", DBValue("SELECT config_value > 1000000000 FROM srvStatus WHERE config_name = 'serverStartTime'"));

    // The second character is already online. The accounts are set online again because the call
    // above cleared them.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO character_ VALUES (90000001, 0), (90000002, 1);"
                                   "UPDATE account SET online = 1"));
    // Repeated on purpose: the character is online once (1 + 1 = 2 in the sum), yet the counter
    // goes from 0 to 2, so it counts calls and not characters.
    db.SetCharacterOnlineStatus(90000001, true);
    db.SetCharacterOnlineStatus(90000001, true);
    EXPECT_EQ("2", DBValue("SELECT SUM(online) FROM character_"));
    EXPECT_EQ("2", DBValue("SELECT config_value FROM srvStatus WHERE config_name = 'connectSinceStartup'"));
    db.SetCharacterOnlineStatus(90000002, false);
    EXPECT_EQ("1", DBValue("SELECT SUM(online) FROM character_"));

    db.SetAccountOnlineStatus(2, false);
    // Ordered by accountID, so this reads account 1 still online and account 2 offline.
    EXPECT_EQ("1 0", DBValue("SELECT GROUP_CONCAT(online ORDER BY accountID SEPARATOR ' ') FROM account"));
    db.SetAccountBanStatus(1, true);
    EXPECT_EQ("1", DBValue("SELECT banned FROM account WHERE accountID = 1"));
    db.SetAccountBanStatus(1, false);
    EXPECT_EQ("0", DBValue("SELECT banned FROM account WHERE accountID = 1"));

    // Account 1 and character 90000001 are still online here, so both sums have something to
    // clear.
    db.SetServerOnlineStatus(false);
    EXPECT_EQ("0 0", DBValue("SELECT CONCAT((SELECT SUM(online) FROM account), ' ', (SELECT SUM(online) FROM character_))"));
    EXPECT_EQ("0", DBValue("SELECT config_value FROM srvStatus WHERE config_name = 'serverStartTime'"));

    // A failing statement is logged and the next ones still run.
    LogTypeEnable(SERVICE__ERROR);
    LogCapture log;
    // The accounts are set online first; otherwise the 0 below would prove nothing about the
    // statement that still has to run.
    ASSERT_TRUE(TestDatabase::Exec("DROP TABLE character_; UPDATE account SET online = 1"));
    db.SetServerOnlineStatus(true);
    EXPECT_EQ("0", DBValue("SELECT SUM(online) FROM account"));
    // The text is checked in two pieces around the source line number, so edits to ServiceDB.cpp
    // do not break the test.
    EXPECT_TRUE(log.Contains("ServiceDB::SetServerOnlineStatus(ServiceDB.cpp:"));
    EXPECT_TRUE(log.Contains("): Error in query: "));
}

// Adds the static tables on top of the account tables, which stay available to these tests.
class StaticDataTest : public ServiceDBTest
{
protected:
    void SetUp() override
    {
        ServiceDBTest::SetUp();
        // Each table pairs a plain row with an edge case: a system without security class, a
        // station type with a zero orientation, a constant above 32 bits. The two stargates point
        // at each other across the two systems. The tables are created without IF NOT EXISTS, so
        // each test must start from a database that does not have them yet.
        ASSERT_TRUE(TestDatabase::Exec(
            "CREATE TABLE mapSolarSystems (solarSystemID INT UNSIGNED PRIMARY KEY, constellationID INT UNSIGNED,"
            " regionID INT UNSIGNED, solarSystemName VARCHAR(100), securityClass VARCHAR(2) NULL);"
            "INSERT INTO mapSolarSystems VALUES (30000001, 20000001, 10000001, 'Aleph', 'B'),"
            " (30000002, 20000001, 10000001, 'Beth', NULL);"
            "CREATE TABLE mapDenormalize (itemID INT UNSIGNED PRIMARY KEY, solarSystemID INT UNSIGNED,"
            " constellationID INT UNSIGNED, regionID INT UNSIGNED, x DOUBLE, y DOUBLE, z DOUBLE);"
            "INSERT INTO mapDenormalize VALUES (50000001, 30000001, 20000001, 10000001, 1.5, -2, 3e12),"
            " (50000002, 30000002, 20000001, 10000001, 0, 0, 0);"
            "CREATE TABLE mapJumps (stargateID INT UNSIGNED PRIMARY KEY, celestialID INT UNSIGNED);"
            "INSERT INTO mapJumps VALUES (50000001, 50000002), (50000002, 50000001);"
            "CREATE TABLE staStationTypes (stationTypeID INT UNSIGNED PRIMARY KEY, dockEntryX DOUBLE,"
            " dockEntryY DOUBLE, dockEntryZ DOUBLE, dockOrientationX DOUBLE, dockOrientationY DOUBLE,"
            " dockOrientationZ DOUBLE);"
            "INSERT INTO staStationTypes VALUES (1, 10, 20, 30, 3, 0, 4), (2, 0, 0, 0, 0, 0, 0);"
            "CREATE TABLE staStations (stationID INT UNSIGNED PRIMARY KEY, stationTypeID INT UNSIGNED,"
            " solarSystemID INT UNSIGNED, constellationID INT UNSIGNED, regionID INT UNSIGNED,"
            " x DOUBLE, y DOUBLE, z DOUBLE);"
            "INSERT INTO staStations VALUES (60000001, 1, 30000001, 20000001, 10000001, 100, 200, 300),"
            " (60000002, 2, 30000002, 20000001, 10000001, 1, 2, 3);"
            "CREATE TABLE qaxConstants (constantID VARCHAR(64) PRIMARY KEY, constantValue BIGINT);"
            "INSERT INTO qaxConstants VALUES ('corporationStartupCost', 1599800), ('big', 4294967297)"));
    }
};

TEST_F(StaticDataTest, SystemsItemsAndStations)
{
    uint32_t constellation = 0, region = 0, system = 0;
    std::string name, security = "x";
    ASSERT_TRUE(db.GetSystemInfo(30000001, &constellation, &region, &name, &security));
    EXPECT_EQ(20000001u, constellation);
    EXPECT_EQ(10000001u, region);
    EXPECT_EQ("Aleph", name);
    EXPECT_EQ("B", security);
    // Null out-parameters are skipped. The NULL class must overwrite the "B" left from the call
    // before, not leave it standing.
    ASSERT_TRUE(db.GetSystemInfo(30000002, nullptr, nullptr, nullptr, &security));
    EXPECT_EQ("", security);

    LogTypeEnable(DATABASE__ERROR);
    LogCapture log;
    EXPECT_FALSE(db.GetSystemInfo(30000009, &constellation, nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Contains("Failed to query info for system 30000009: System not found."));
    EXPECT_FALSE(db.GetStaticItemInfo(1, &system, nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Contains("Failed to query info for static item 1: Item not found."));
    EXPECT_FALSE(db.GetStationInfo(1, &system, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Contains("Failed to query info for station 1: Station not found."));

    GPoint position;
    ASSERT_TRUE(db.GetStaticItemInfo(50000001, &system, nullptr, &region, &position));
    EXPECT_EQ(30000001u, system);
    EXPECT_EQ(GPoint(1.5, -2, 3e12), position);

    GPoint dock;
    VkVec3 orientation;
    ASSERT_TRUE(db.GetStationInfo(60000001, &system, &constellation, &region, &position, &dock, &orientation));
    EXPECT_EQ(30000001u, system);
    EXPECT_EQ(GPoint(100, 200, 300), position);
    // The dock point is the station's position plus the dock entry of its type: 100 + 10, 200 +
    // 20, 300 + 30.
    EXPECT_EQ(GPoint(110, 220, 330), dock);
    // The orientation is scaled to length 1: (3, 0, 4) has length 5, giving 0.6 and 0.8.
    EXPECT_DOUBLE_EQ(0.6, orientation.x);
    EXPECT_DOUBLE_EQ(0.8, orientation.z);
    ASSERT_TRUE(db.GetStationInfo(60000002, nullptr, nullptr, nullptr, nullptr, nullptr, &orientation));
    // A zero vector has no direction and stays zero; dividing by its length would give NaN, which
    // compares unequal.
    EXPECT_EQ(VkVec3(0, 0, 0), orientation);

    // The answer is the gate at the far end, in the target system, not the one the jump starts
    // from. Without a connection it is 0.
    EXPECT_EQ(50000002u, db.GetDestinationStargateID(30000001, 30000002));
    EXPECT_EQ(0u, db.GetDestinationStargateID(30000001, 30000009));

    // Without out-parameters nothing is queried: no table is needed.
    ASSERT_TRUE(TestDatabase::Exec("DROP TABLE mapSolarSystems, mapDenormalize, staStations"));
    EXPECT_TRUE(db.GetSystemInfo(30000001, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(db.GetStaticItemInfo(50000001, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(db.GetStationInfo(60000001, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // One out-parameter is enough to need the query, which now fails. The database's own error
    // text follows the colon, so the check stops there.
    EXPECT_FALSE(db.GetSystemInfo(30000001, &constellation, nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Contains("Failed to query info for system 30000001: "));
}

TEST_F(StaticDataTest, ConstantsAndSolarSystemRows)
{
    uint32_t value = 0;
    ASSERT_TRUE(db.GetConstant("corporationStartupCost", value));
    EXPECT_EQ(1599800u, value);
    ASSERT_TRUE(db.GetConstant("big", value));
    // 4294967297 is 2 to the power 32 plus 1, and the 32-bit result keeps the low part, 1.
    EXPECT_EQ(1u, value);
    // Pasted unescaped into the query, this name would make the condition true for every row;
    // escaped, it is merely an unknown constant.
    EXPECT_FALSE(db.GetConstant("x' OR '1'='1", value));

    ASSERT_TRUE(TestDatabase::Exec(
        "CREATE TABLE invGroups (groupID INT UNSIGNED PRIMARY KEY, categoryID INT UNSIGNED);"
        "INSERT INTO invGroups VALUES (5, 2);"
        "CREATE TABLE invTypes (typeID INT UNSIGNED PRIMARY KEY, groupID INT UNSIGNED);"
        "INSERT INTO invTypes VALUES (5, 5);"
        "CREATE TABLE entity (itemID INT UNSIGNED PRIMARY KEY, typeID INT UNSIGNED, ownerID INT UNSIGNED,"
        " locationID INT UNSIGNED, flag INT UNSIGNED, contraband INT, singleton INT, quantity INT,"
        " customInfo VARCHAR(100));"
        "INSERT INTO entity VALUES (30000001, 5, 1, 20000001, 0, 0, 1, 1, NULL);"
        "CREATE TABLE droneState (droneID INT UNSIGNED, solarSystemID INT UNSIGNED, ownerID INT UNSIGNED,"
        " controllerID INT UNSIGNED, activityState INT, typeID INT UNSIGNED, controllerOwnerID INT UNSIGNED);"
        "INSERT INTO droneState VALUES (1, 30000001, 2, 3, 0, 2488, 2)"));
    // The caller owns the returned row and has to release it.
    PyObject* row = db.GetSolRow(30000001);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ("util.Row", row->GetType()->content());
    PyList* header = row->GetArgs()->AsDict()->GetItemString("header")->AsList();
    PyList* line = row->GetArgs()->AsDict()->GetItemString("line")->AsList();
    // The nine columns of entity plus the group and category found through the type: type 5 is in
    // group 5, which is in category 2. header and line run in parallel, so index 9 names and holds
    // the category.
    ASSERT_EQ(11u, header->size());
    EXPECT_EQ("categoryID", header->GetItem(9)->AsString()->content());
    EXPECT_EQ(2, line->GetItem(9)->AsInt()->value());
    // customInfo is the one NULL in the row and becomes None.
    EXPECT_TRUE(line->GetItem(10)->IsNone());
    PyDecRef(row);
    EXPECT_EQ(nullptr, db.GetSolRow(30000009));

    PyObject* drones = db.GetSolDroneState(30000001);
    ASSERT_NE(nullptr, drones);
    EXPECT_EQ("util.Rowset", drones->GetType()->content());
    EXPECT_EQ(1u, drones->GetArgs()->AsDict()->GetItemString("lines")->AsList()->size());
    PyDecRef(drones);
    // A system without drones gives an empty rowset, unlike GetSolRow, which answers null for an
    // unknown system.
    drones = db.GetSolDroneState(30000009);
    ASSERT_NE(nullptr, drones);
    EXPECT_TRUE(drones->GetArgs()->AsDict()->GetItemString("lines")->AsList()->empty());
    PyDecRef(drones);
}

TEST_F(ServiceDBTest, ChangeHelpers)
{
    PyDict* changes = new PyDict();
    std::vector<std::string> assignments;
    // An unchanged value adds neither a dictionary entry nor an assignment, so a caller can tell
    // from the empty vector that there is nothing to update.
    db.ProcessIntChange("shares", 5, 5, changes, assignments);
    db.ProcessRealChange("tax", 0.5, 0.5, changes, assignments);
    db.ProcessStringChange("ticker", "ABC", "ABC", changes, assignments);
    EXPECT_TRUE(changes->empty());
    EXPECT_TRUE(assignments.empty());

    db.ProcessIntChange("shares", 5, 123456789, changes, assignments);
    db.ProcessRealChange("tax", 0.5, 1234.5, changes, assignments);
    // Long enough to overrun a fixed-size text buffer, with a quote at the very end so that both
    // cutting and escaping would show.
    db.ProcessStringChange("description", "old", std::string(40000, 'd') + "'", changes, assignments);
    ASSERT_EQ(3u, assignments.size());
    EXPECT_EQ("shares = 123456789", assignments[0]);
    // Reals are written with three decimals and in quotes.
    EXPECT_EQ("tax = '1234.500'", assignments[1]);
    EXPECT_EQ("description = '" + std::string(40000, 'd') + "\\''", assignments[2]);
    // Each entry is a pair of the old value and the new one.
    PyTuple* shares = changes->GetItemString("shares")->AsTuple();
    EXPECT_EQ(5, shares->GetItem(0)->AsInt()->value());
    EXPECT_EQ(123456789, shares->GetItem(1)->AsInt()->value());
    EXPECT_EQ(1234.5, changes->GetItemString("tax")->AsTuple()->GetItem(1)->AsFloat()->value());
    EXPECT_EQ("old", changes->GetItemString("description")->AsTuple()->GetItem(0)->AsString()->content());
    PyDecRef(changes);
}

TEST_F(ServiceDBTest, LiveUpdates)
{
    PyList* updates = LiveUpdateDB::get()->GenerateUpdates();
    ASSERT_NE(nullptr, updates);
    // An empty table is a valid answer: an empty list, not null.
    EXPECT_TRUE(updates->empty());
    PyDecRef(updates);

    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO liveupdates VALUES (3, 'fix', NULL, 271, 271, 264377, 264377, 'Method', 'obj', 'globalClassMethod',"
        " x'00630a'), (4, 'other', 'text', 1, 2, 3, 4, 'M', 'o', 't', NULL)"));
    updates = LiveUpdateDB::get()->GenerateUpdates();
    ASSERT_NE(nullptr, updates);
    ASSERT_EQ(2u, updates->size());
    PyPackedRow* first = updates->GetItem(0)->AsPackedRow();
    // header() gives pointers, so this checks that both rows share one header object, not merely
    // equal ones.
    EXPECT_EQ(first->header(), updates->GetItem(1)->AsPackedRow()->header());
    // The table has eleven columns: the first seven stay as they are and the last four are packed
    // into the one field "code", which is decoded below.
    ASSERT_EQ(8u, first->header()->GetColumnCount());
    EXPECT_EQ("code", first->header()->GetColumnName(7)->content());
    EXPECT_EQ(130u, first->header()->GetColumnType(1));
    EXPECT_EQ(3, first->GetField(0)->AsInt()->value());
    EXPECT_TRUE(first->GetField(2)->IsNone());
    EXPECT_EQ(264377, first->GetField(6)->AsInt()->value());
    LiveUpdateInner inner;
    ASSERT_TRUE(inner.Decode(first->GetField(7)));
    EXPECT_EQ("globalClassMethod", inner.codeType);
    EXPECT_EQ("obj", inner.objectID);
    EXPECT_EQ("Method", inner.methodName);
    // The code begins with a zero byte, so the expected text needs its length, 3.
    EXPECT_EQ(std::string("\0c\n", 3), inner.code);
    Buffer wire;
    // The list must also survive encoding with its packed rows and the NULL field; only success is
    // checked, not the bytes.
    EXPECT_TRUE(Marshal(updates, wire));
    PyDecRef(updates);

    ASSERT_TRUE(TestDatabase::Exec("DROP TABLE liveupdates"));
    // Null is kept for a failed query, so callers must test for it before using the list.
    EXPECT_EQ(nullptr, LiveUpdateDB::get()->GenerateUpdates());
}

}  // namespace
