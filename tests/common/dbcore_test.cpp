/*
 * Tests DBcore against a running MySQL server: result reading and conversion, escaping, length
 * limits, reconnecting, transactions, redacted logs and queued statements. Calls under test go
 * through Core(), while TestDatabase works on a connection of its own, which creates tables, kills
 * Core's connection and checks what was really committed. Many tests capture standard output,
 * because the log shows how often DBcore reconnected or what it refused. Core() is one shared
 * object, so its connection state carries over from call to call, and a test that stores unusable
 * parameters has to reopen it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <climits>
#include <iostream>
#include <string>
#include <thread>

#include "common/database/dbcore.h"
#include "common/utils/Misc.h"
#include "support/TestDatabase.h"

namespace {

DBcore& Core()
{
    return *DBcore::get();
}

// Counts matches that do not overlap, as each search starts behind the last hit: "aa" is found
// twice in "aaaa". what must hold at least one character, or the search would not move on.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Helpers shared by the tests. ConnectionId and QueryRow go through Core and so act on its
// connection state; Value and Kill use TestDatabase and leave that state alone.
class DBcoreTest : public DatabaseTest
{
protected:
    // Asks the server through Core, so after a failed call it also makes Core reconnect and
    // returns the new ID. It uses EXPECT because ASSERT works only in functions returning void.
    uint64_t ConnectionId()
    {
        DBResultSet res;
        DBRowView row;
        EXPECT_TRUE(Core().RunQuery(res, "SELECT CONNECTION_ID()")) << res.error.c_str();
        EXPECT_TRUE(res.GetRow(row));
        return row.GetUInt64(0);
    }
    // The single row of a query.
    void QueryRow(DBResultSet& res, DBRowView& row, const std::string& sql)
    {
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with whatever res and row hold.
        ASSERT_TRUE(Core().RunQuery(res, "%s", sql.c_str())) << res.error.c_str();
        ASSERT_EQ(1u, res.GetRowCount());
        ASSERT_TRUE(res.GetRow(row));
    }
    // Reads on TestDatabase's connection, so it does not see rows that Core has written but not
    // committed, unless the session's isolation level is lowered. A failed query is reported and
    // gives an empty string.
    std::string Value(const std::string& sql)
    {
        std::string v;
        EXPECT_TRUE(TestDatabase::QueryValue(sql, v));
        return v;
    }
    // Ends the connection on the server side; Core finds out when it next uses it.
    void Kill(uint64_t id) { ASSERT_TRUE(TestDatabase::Exec("KILL " + std::to_string(id))); }
    // Kills connection id from another thread once its statement sleeps (SLEEP in the SQL).
    std::thread KillWhenAsleep(uint64_t id)
    {
        // Polls up to 1000 times with 5 ms between, at least 5 seconds in all, while the
        // statements under test sleep for 20. The thread uses the fixture, so the caller must join
        // it before the test ends.
        return std::thread([this, id] {
            const std::string sleeping = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                         std::to_string(id) + " AND STATE = 'User sleep'";
            for (int i = 0; i < 1000; ++i) {
                if (Value(sleeping) == "1") {
                    Kill(id);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Reached only when no poll saw the sleep; without it the test would fail later with a
            // less telling message.
            ADD_FAILURE() << "the statement never reached its sleep";
        });
    }
};

// Fixed-width types report bits and bytes that agree, except that BOOL is 1 bit in 1 byte. Types
// of variable length and DBTYPE_ERROR report 0 for both.
TEST(DBType, Widths)
{
    const struct {
        DBTYPE type;
        uint8_t bits, bytes;
    } cases[] = {
        {DBTYPE_I1, 8, 1},   {DBTYPE_UI1, 8, 1},  {DBTYPE_I2, 16, 2},  {DBTYPE_UI2, 16, 2},
        {DBTYPE_I4, 32, 4},  {DBTYPE_UI4, 32, 4}, {DBTYPE_R4, 32, 4},  {DBTYPE_I8, 64, 8},
        {DBTYPE_UI8, 64, 8}, {DBTYPE_R8, 64, 8},  {DBTYPE_CY, 64, 8},  {DBTYPE_FILETIME, 64, 8},
        {DBTYPE_BOOL, 1, 1}, {DBTYPE_ERROR, 0, 0}, {DBTYPE_BYTES, 0, 0}, {DBTYPE_STR, 0, 0},
        {DBTYPE_WSTR, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.bits, GetDBTypeBits(c.type)) << c.type;
        EXPECT_EQ(c.bytes, GetDBTypeBytes(c.type)) << c.type;
    }
}

TEST_F(DBcoreTest, ColumnTypes)
{
    // The position in this table is also the column number. A few mappings are less obvious:
    // MEDIUMINT widens to the 4-byte types, TIMESTAMP and BIT(1) count as unsigned, and TEXT
    // differs from BLOB in being a non-binary wide string.
    const struct {
        const char* sqlType;
        DBTYPE type;
        bool isUnsigned, isBinary;
    } cols[] = {
        {"TINYINT", DBTYPE_I1, false, true},
        {"TINYINT UNSIGNED", DBTYPE_UI1, true, true},
        {"SMALLINT", DBTYPE_I2, false, true},
        {"SMALLINT UNSIGNED", DBTYPE_UI2, true, true},
        {"MEDIUMINT", DBTYPE_I4, false, true},
        {"MEDIUMINT UNSIGNED", DBTYPE_UI4, true, true},
        {"INT", DBTYPE_I4, false, true},
        {"INT UNSIGNED", DBTYPE_UI4, true, true},
        {"BIGINT", DBTYPE_I8, false, true},
        {"BIGINT UNSIGNED", DBTYPE_UI8, true, true},
        {"FLOAT", DBTYPE_R4, false, true},
        {"DOUBLE", DBTYPE_R8, false, true},
        {"TIMESTAMP NULL", DBTYPE_FILETIME, true, true},
        {"BIT(1)", DBTYPE_BOOL, true, true},
        {"VARCHAR(16)", DBTYPE_WSTR, false, false},
        {"CHAR(4)", DBTYPE_WSTR, false, false},
        {"VARBINARY(16)", DBTYPE_BYTES, false, true},
        {"BLOB", DBTYPE_BYTES, false, true},
        {"TEXT", DBTYPE_WSTR, false, false},
    };
    // Builds names from the index, so the statement starts "CREATE TABLE t_types (c0 TINYINT, c1
    // TINYINT UNSIGNED".
    std::string create = "CREATE TABLE t_types (";
    for (size_t i = 0; i < sizeof(cols) / sizeof(cols[0]); ++i)
        create += (i ? ", c" : "c") + std::to_string(i) + " " + cols[i].sqlType;
    // One row is enough. Columns other than c0 stay NULL, which does not matter because the types
    // come from the result's column data and not from the values.
    ASSERT_TRUE(TestDatabase::Exec(create + "); INSERT INTO t_types (c0) VALUES (1)"));

    DBResultSet res;
    DBRowView row;
    QueryRow(res, row, "SELECT * FROM t_types");
    // Must hold before the loop, which uses the result's column count to index cols.
    ASSERT_EQ(sizeof(cols) / sizeof(cols[0]), res.ColumnCount());
    for (uint32_t i = 0; i < res.ColumnCount(); ++i) {
        SCOPED_TRACE(cols[i].sqlType);
        EXPECT_EQ("c" + std::to_string(i), res.ColumnName(i));
        EXPECT_EQ(cols[i].type, res.ColumnType(i));
        EXPECT_EQ(cols[i].type, row.ColumnType(i));
        EXPECT_EQ(cols[i].isUnsigned, res.IsColumnUnsigned(i));
        EXPECT_EQ(cols[i].isBinary, res.IsColumnBinary(i));
    }
}

// The query itself succeeds; the check fails when the type of a DECIMAL or DATE column is asked
// for. EXPECT_DEATH runs that call in a child process, so the result can still be used here for
// the DOUBLE column.
TEST_F(DBcoreTest, UnmappedColumnTypesFailTheCheck)
{
    DBResultSet res;
    ASSERT_TRUE(Core().RunQuery(res, "SELECT CAST(1.5 AS DECIMAL(10,2)), CURDATE(), CAST(1.5 AS DOUBLE)"));
    EXPECT_DEATH(res.ColumnType(0), "DBTYPE_ERROR != result");
    EXPECT_DEATH(res.ColumnType(1), "DBTYPE_ERROR != result");
    EXPECT_EQ(DBTYPE_R8, res.ColumnType(2));
}

TEST_F(DBcoreTest, QueryResults)
{
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_rows (id INT PRIMARY KEY, v INT);"
                                   "INSERT INTO t_rows VALUES (1, 10), (2, 20)"));
    DBResultSet res;
    DBRowView row;
    // No matching rows is a success with a count of 0, and GetRow then returns false.
    EXPECT_TRUE(Core().RunQuery(res, "SELECT v FROM t_rows WHERE id > %d", 5));
    EXPECT_EQ(0u, res.GetRowCount());
    EXPECT_FALSE(res.GetRow(row));

    ASSERT_TRUE(Core().RunQuery(res, "SELECT v FROM t_rows ORDER BY id"));
    EXPECT_EQ(2u, res.GetRowCount());
    ASSERT_TRUE(res.GetRow(row));
    EXPECT_EQ(10, row.GetInt(0));
    ASSERT_TRUE(res.GetRow(row));
    EXPECT_EQ(20, row.GetInt(0));
    EXPECT_FALSE(res.GetRow(row));
    // Reading past the end does not spoil the result: after Rewind the first row comes again.
    res.Rewind();
    ASSERT_TRUE(res.GetRow(row));
    EXPECT_EQ(10, row.GetInt(0));

    // A statement without columns is no result.
    testing::internal::CaptureStdout();
    // RunQuery expects columns back, so an UPDATE counts as a failure even though the SQL is
    // valid. The error has its own number and text, and the statement appears in the log.
    EXPECT_FALSE(Core().RunQuery(res, "UPDATE t_rows SET v = v + 1"));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0xFFFFu, res.error.GetErrNo());
    EXPECT_STREQ("DBcore::RunQuery: No Result", res.error.c_str());
    EXPECT_NE(std::string::npos,
              log.find("DBCore Query: Query: UPDATE t_rows SET v = v + 1 failed because did not return a result"));
}

TEST_F(DBcoreTest, InsertIdAndMatchedRows)
{
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_ids (id INT AUTO_INCREMENT PRIMARY KEY, v INT)"));
    DBErrorInfo err;
    uint32_t id = 0;
    // The two equal inserts get IDs 1 and 2, which also shows that id is overwritten on each call.
    ASSERT_TRUE(Core().RunStatementInsertID(err, id, "INSERT INTO t_ids (v) VALUES (%d)", 7));
    EXPECT_EQ(1u, id);
    ASSERT_TRUE(Core().RunStatementInsertID(err, id, "INSERT INTO t_ids (v) VALUES (%d)", 7));
    EXPECT_EQ(2u, id);
    // After success the error info holds 0 and "No Error".
    EXPECT_EQ(0u, err.GetErrNo());
    EXPECT_STREQ("No Error", err.c_str());

    // Rows matched, not rows changed.
    uint32_t rows = 99;
    // Both rows already hold 7, so nothing changes, yet the answer is 2. Starting rows at 99 shows
    // that the call really writes it.
    ASSERT_TRUE(Core().RunStatementAffectedRows(err, rows, "UPDATE t_ids SET v = 7"));
    EXPECT_EQ(2u, rows);
    ASSERT_TRUE(Core().RunStatementAffectedRows(err, rows, "UPDATE t_ids SET v = 8 WHERE id = 2"));
    EXPECT_EQ(1u, rows);
    // A statement that matches nothing still succeeds and reports 0 rows.
    ASSERT_TRUE(Core().RunStatementAffectedRows(err, rows, "DELETE FROM t_ids WHERE id > 5"));
    EXPECT_EQ(0u, rows);

    // Raw form: outputs as asked; a read hands out the stored result.
    uint32_t affected = 0, insertId = 0;
    const std::string insert = "INSERT INTO t_ids (v) VALUES (9)";
    // The error buffer and the result pointer may be null when the caller wants neither. The new
    // row gets ID 3 after the two above.
    ASSERT_TRUE(Core().RunQuery(insert.c_str(), static_cast<uint32_t>(insert.size()), nullptr, nullptr, &affected,
                                &insertId));
    EXPECT_EQ(1u, affected);
    EXPECT_EQ(3u, insertId);
    MYSQL_RES* result = nullptr;
    char errbuf[512];
    int32_t errnum = 0;
    const std::string select = "SELECT v FROM t_ids";
    ASSERT_TRUE(Core().RunQuery(select.c_str(), static_cast<uint32_t>(select.size()), errbuf, &result));
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(3u, mysql_num_rows(result));
    // The raw form passes the MYSQL_RES to the caller, who has to free it.
    mysql_free_result(result);
    testing::internal::CaptureStdout();
    // Asking for a result from an INSERT is a failure. Here the number is -1, while DBErrorInfo
    // shows 0xFFFF for the same case in QueryResults.
    EXPECT_FALSE(Core().RunQuery(insert.c_str(), static_cast<uint32_t>(insert.size()), errbuf, &result, nullptr,
                                 nullptr, &errnum));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("failed because it should return a result"));
    EXPECT_EQ(-1, errnum);
    EXPECT_STREQ("DBcore::RunQuery: No Result", errbuf);
}

TEST_F(DBcoreTest, EscapeRoundTrip)
{
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_esc (id INT PRIMARY KEY, b VARBINARY(64))"));
    // The explicit length 8 keeps the zero byte and what follows it; built from the bare literal,
    // the string would end after "nul".
    const std::string cases[] = {
        "it's", "back\\slash", std::string("nul\0byte", 8), "\"double\" 'single' \\' \\\\", "line\nbreak\r\x1a",
        "",
    };
    int id = 0;
    for (const std::string& text : cases) {
        std::string escaped;
        Core().Escape(escaped, text);
        DBErrorInfo err;
        ASSERT_TRUE(Core().RunStatement(err, "INSERT INTO t_esc VALUES (%d, '%s')", ++id, escaped.c_str()))
            << err.c_str();
        DBResultSet res;
        DBRowView row;
        QueryRow(res, row, "SELECT b FROM t_esc WHERE id = " + std::to_string(id));
        // Compares by ColumnLength, because a plain C string would stop at the zero byte.
        // VARBINARY keeps the bytes free of any character set conversion.
        EXPECT_EQ(text, std::string(row.GetText(0), row.ColumnLength(0)));
    }

    char raw[16];
    // The backslash put before the quote makes 4 characters of 3, and the terminator is not
    // counted. The MySQL escape functions ask for twice the length plus one, here 7 bytes, which
    // raw exceeds.
    EXPECT_EQ(4u, Core().EscapeRaw(raw, "a'b", 3));
    EXPECT_STREQ("a\\'b", raw);

    // IsSafeText accepts double quotes and percent signs and turns down the single quote and the
    // backslash.
    EXPECT_TRUE(DBcore::IsSafeText("plain \"text\" 100%"));
    EXPECT_FALSE(DBcore::IsSafeText("it's"));
    EXPECT_FALSE(DBcore::IsSafeText("a\\b"));
}

TEST_F(DBcoreTest, TypedGetters)
{
    // The first row is all NULL; the other two differ in the bit, so that GetBool is seen giving
    // both answers.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_get (n INT, b BIT(1));"
                                   "INSERT INTO t_get VALUES (NULL, NULL), (1, b'1'), (1, b'0')"));
    DBResultSet res;
    DBRowView row;
    ASSERT_TRUE(Core().RunQuery(res, "SELECT n, b, CAST(n AS CHAR), 2.5 * n FROM t_get"));
    ASSERT_TRUE(res.GetRow(row));
    // In every column, whatever its type, NULL reads as a null text pointer and as zero or false
    // from the number getters. IsNull is what tells it from a stored 0.
    for (uint32_t i = 0; i < row.ColumnCount(); ++i) {
        EXPECT_TRUE(row.IsNull(i));
        EXPECT_EQ(nullptr, row.GetText(i));
        EXPECT_EQ(0, row.GetInt(i));
        EXPECT_EQ(0u, row.GetUInt(i));
        EXPECT_EQ(0, row.GetInt64(i));
        EXPECT_EQ(0u, row.GetUInt64(i));
        EXPECT_EQ(0.0f, row.GetFloat(i));
        EXPECT_EQ(0.0, row.GetDouble(i));
        EXPECT_FALSE(row.GetBool(i));
    }
    // BIT(1) arrives as one raw byte; the text "1" is not true.
    ASSERT_TRUE(res.GetRow(row));
    EXPECT_FALSE(row.IsNull(1));
    EXPECT_TRUE(row.GetBool(1));
    EXPECT_FALSE(row.GetBool(0));
    EXPECT_FALSE(row.GetBool(2));
    // 2.5 * n is a DECIMAL, for which ColumnType would fail its check, yet the number getters can
    // still read its text.
    EXPECT_EQ(2.5, row.GetDouble(3));
    EXPECT_EQ(2.5f, row.GetFloat(3));
    ASSERT_TRUE(res.GetRow(row));
    EXPECT_FALSE(row.GetBool(1));

    // The getters read text in C notation, so "010" is octal 8. Signed values stop at the type's
    // limits. Unsigned ones take a minus sign by wrapping, -7 giving 4294967296 - 7 = 4294967289,
    // but a magnitude above the type's range gives the maximum, as with "-4294967296" in 32 bits.
    const struct {
        const char* text;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
    } ints[] = {
        {"010", 8, 8, 8, 8},
        {"0x1F", 31, 31, 31, 31},
        {"-7", -7, 4294967289u, -7, 18446744073709551609u},
        {"2147483648", INT32_MAX, 2147483648u, 2147483648, 2147483648u},
        {"-2147483649", INT32_MIN, 2147483647u, -2147483649LL, 18446744071562067967u},
        {"4294967296", INT32_MAX, UINT32_MAX, 4294967296LL, 4294967296u},
        {"-4294967296", INT32_MIN, UINT32_MAX, -4294967296LL, 18446744069414584320u},
        {"9223372036854775808", INT32_MAX, UINT32_MAX, INT64_MAX, 9223372036854775808u},
        {"99999999999999999999", INT32_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text);
        // The quotes make the server return the text as it stands; unquoted, 010 would come back
        // as the number 10.
        QueryRow(res, row, std::string("SELECT '") + c.text + "'");
        EXPECT_EQ(c.i32, row.GetInt(0));
        EXPECT_EQ(c.u32, row.GetUInt(0));
        EXPECT_EQ(c.i64, row.GetInt64(0));
        EXPECT_EQ(c.u64, row.GetUInt64(0));
    }
}

TEST_F(DBcoreTest, LengthLimits)
{
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_long (t MEDIUMTEXT)"));
    DBResultSet res;
    DBRowView row;
    // "SELECT '" + pad + "'" is exactly the query limit.
    const std::string pad(DBcore::kQueryMaxLength - 9, 'q');
    ASSERT_TRUE(Core().RunQuery(res, "SELECT '%s'", pad.c_str())) << res.error.c_str();
    ASSERT_TRUE(res.GetRow(row));
    EXPECT_EQ(pad.size(), row.ColumnLength(0));

    testing::internal::CaptureStdout();
    // One character more goes over the limit. The query is refused with an error of its own
    // instead of being cut short.
    EXPECT_FALSE(Core().RunQuery(res, "SELECT '%s'", (pad + "q").c_str()));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Query refused"));
    EXPECT_EQ(DBcore::kErrTooLong, res.error.GetErrNo());
    // A refusal is not a connection failure, so the state stays Connected and no reconnect
    // follows.
    EXPECT_EQ(DBcore::Connected, Core().GetState());

    // "INSERT INTO t_long VALUES ('" + text + "')" is exactly the statement limit.
    const std::string text(qax::kMaxFormattedLength - 30, 's');
    DBErrorInfo err;
    ASSERT_TRUE(Core().RunStatement(err, "INSERT INTO t_long VALUES ('%s')", text.c_str())) << err.c_str();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Core().RunStatement(err, "INSERT INTO t_long VALUES ('%s')", (text + "s").c_str()));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Statement refused"));
    EXPECT_EQ(DBcore::kErrTooLong, err.GetErrNo());
    // One row of full length shows that the accepted text arrived uncut and that nothing of the
    // refused one did.
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM t_long"));
    EXPECT_EQ(std::to_string(text.size()), Value("SELECT LENGTH(t) FROM t_long"));
}

// Any error from the server, even a plain mistake in the SQL, puts Core into the Error state here,
// and the next call opens a new connection first.
TEST_F(DBcoreTest, FailedCallReconnects)
{
    const uint64_t before = ConnectionId();
    DBErrorInfo err;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Core().RunStatement(err, "UPDATE no_such_table SET x = 1"));
    std::string log = testing::internal::GetCapturedStdout();
    // 1146 is MySQL's number for a table that does not exist.
    EXPECT_EQ(1146u, err.GetErrNo());
    EXPECT_NE(std::string::npos, log.find("DBCore Query: #1146 in 'UPDATE no_such_table SET x = 1': Table"));
    EXPECT_EQ(DBcore::Error, Core().GetState());

    testing::internal::CaptureStdout();
    // This call does the reconnecting, so the connection message has to be captured around it.
    const uint64_t after = ConnectionId();
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(before, after);
    EXPECT_EQ(DBcore::Connected, Core().GetState());
    EXPECT_NE(std::string::npos, log.find("dbcore: Connecting to\n\tDB:\t" + TestDatabase::Name() +
                                          "\n\tserver:\t"));
}

TEST_F(DBcoreTest, OpenStoresParameters)
{
    DBErrorInfo err;
    // While connected Open only stores; the empty host shows at the next reconnect.
    EXPECT_TRUE(Core().Open(err, "", "qax", "qax", "none", 1));
    // Fails on purpose to put Core into the Error state, so that the next call has to reconnect
    // with the stored parameters. That is why the valid "DO 1" fails too.
    EXPECT_FALSE(Core().RunStatement(err, "DO no_such_function()"));
    EXPECT_FALSE(Core().RunStatement(err, "DO 1"));

    // With no live connection Open now tries to connect, and reports the failure at once.
    EXPECT_FALSE(Core().Open(err, "", "qax", "qax", "none", 1));
    EXPECT_EQ(DBcore::kErrNoHost, err.GetErrNo());
    EXPECT_STREQ("#2005: no database host configured", err.c_str());
    int32_t errnum = 0;
    char errmsg[512];
    // The raw form gives the same number and text through plain variables.
    EXPECT_FALSE(Core().Open("", "qax", "qax", "none", 1, errnum, errmsg));
    EXPECT_EQ(2005, errnum);
    EXPECT_STREQ("#2005: no database host configured", errmsg);

    std::string error;
    // Puts working parameters back. Without this the shared Core would stay unable to connect in
    // whatever runs after it.
    ASSERT_TRUE(TestDatabase::ReopenCore(error)) << error;
    EXPECT_EQ(DBcore::Connected, Core().GetState());
    EXPECT_TRUE(Core().RunStatement(err, "DO 1"));
}

TEST_F(DBcoreTest, ReadRetriedAfterLostConnection)
{
    // ConnectionId runs first and leaves Core connected, so the kill hits the very connection the
    // next query uses.
    Kill(ConnectionId());
    testing::internal::CaptureStdout();
    DBResultSet res;
    DBRowView row;
    // A read changes nothing, so it can be sent again after the loss, and the caller sees a plain
    // success.
    EXPECT_TRUE(Core().RunQuery(res, "SELECT 41 + 1")) << res.error.c_str();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(res.GetRow(row));
    EXPECT_EQ(42, row.GetInt(0));
    // Exactly one recovery and one connection: the retry must not loop or connect twice.
    EXPECT_EQ(1u, Count(log, "DBCore: Lost connection, attempting to recover...."));
    EXPECT_EQ(1u, Count(log, "Connecting to"));
    EXPECT_EQ(DBcore::Connected, Core().GetState());
}

// The connection drops while the statement runs, after it changed row 1: it is
// reported as failed and not sent again.
TEST_F(DBcoreTest, WriteNotRepeatedAfterLostConnection)
{
    // MyISAM has no rollback, so the change to row 1 stays when the statement is cut off. That
    // makes a second run visible.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_once (id INT PRIMARY KEY, v INT) ENGINE=MyISAM;"
                                   "INSERT INTO t_once VALUES (1, 0), (2, 0)"));
    const uint64_t id = ConnectionId();
    // The ID must be read before the statement starts, as Core is busy from then on.
    std::thread killer = KillWhenAsleep(id);
    DBErrorInfo err;
    testing::internal::CaptureStdout();
    // For row 1 the condition is true at once and v becomes 1; for row 2 the server has to
    // evaluate SLEEP(20), and the killer strikes during that sleep.
    const bool ok = Core().RunStatement(err, "UPDATE t_once SET v = v + 1 WHERE id = 1 OR SLEEP(20)");
    const std::string log = testing::internal::GetCapturedStdout();
    killer.join();

    EXPECT_FALSE(ok);
    // 2013 is the client's number for a connection lost during a query, when it cannot know how
    // much the server has done.
    EXPECT_EQ(2013u, err.GetErrNo());
    EXPECT_EQ(0u, Count(log, "Lost connection, attempting to recover"));
    EXPECT_EQ(DBcore::Error, Core().GetState());
    // Sending the statement again would have made this 2.
    EXPECT_EQ("1", Value("SELECT v FROM t_once WHERE id = 1"));
    // The next call connects anew, and the value checked after it shows that reconnecting does not
    // replay the failed write either.
    EXPECT_NE(id, ConnectionId());
    EXPECT_EQ("1", Value("SELECT v FROM t_once WHERE id = 1"));
}

// After "server gone away" the text never reached the server: one reconnect and one more try.
TEST_F(DBcoreTest, WriteResentAfterServerGone)
{
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_gone (v INT)"));
    Kill(ConnectionId());
    Core().Ping();  // the client library notices the loss; the next call meets 2006
    DBErrorInfo err;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_gone VALUES (5)")) << err.c_str();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1u, Count(log, "Lost connection, attempting to recover...."));
    // One row: the insert arrived, and arrived once.
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM t_gone"));
}

// A transaction is all or nothing: once its connection is lost (between two of its
// statements or during one) or any statement in it fails, nothing more is sent,
// nothing reconnects, and the commit fails. The next call outside works again.
TEST_F(DBcoreTest, TransactionFailsAsAWhole)
{
    // InnoDB is needed here, since the test depends on the server rolling rows back.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_tx (id INT PRIMARY KEY) ENGINE=InnoDB"));
    enum Fault { KilledBetween, KilledDuring, StatementFails };
    const struct Case {
        const char* name;
        Fault fault;
    } cases[] = {
        {"connection killed between two statements", KilledBetween},
        {"connection killed during a statement", KilledDuring},
        {"a statement fails", StatementFails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DBErrorInfo err;
        // Besides giving the ID to kill, this call reconnects after the previous case and so
        // starts each case with a working connection.
        const uint64_t id = ConnectionId();
        ASSERT_TRUE(Core().BeginTransaction(err)) << err.c_str();
        EXPECT_TRUE(Core().InTransaction());
        // Row 1 can be inserted again in every case because the case before it was rolled back; a
        // leftover row would fail here as a duplicate.
        EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_tx VALUES (1)")) << err.c_str();

        testing::internal::CaptureStdout();
        if (c.fault == KilledBetween) {
            Kill(id);
            Core().Ping();  // the loss is known before the next statement
        } else if (c.fault == KilledDuring) {
            std::thread killer = KillWhenAsleep(id);
            // Left alone it would insert row 2 after 20 seconds; the kill ends it during the
            // sleep.
            EXPECT_FALSE(Core().RunStatement(err, "INSERT INTO t_tx SELECT 2 FROM DUAL WHERE SLEEP(20) = 0"));
            killer.join();
            EXPECT_EQ(2013u, err.GetErrNo());
        } else {
            // Row 1 is already there from this same transaction, hence the duplicate key error
            // 1062.
            EXPECT_FALSE(Core().RunStatement(err, "INSERT INTO t_tx VALUES (1)"));
            EXPECT_EQ(1062u, err.GetErrNo());
        }
        // The statement after a loss between two meets the dead connection and is not sent
        // again on a new one; nothing after it reaches the server, reads included.
        EXPECT_FALSE(Core().RunStatement(err, "INSERT INTO t_tx VALUES (3)"));
        // After a kill between statements this is the first call to meet the loss and reports 2006
        // itself. In the other cases the transaction had already failed, and the call is turned
        // away with Core's own error.
        if (c.fault == KilledBetween)
            EXPECT_EQ(2006u, err.GetErrNo());
        else
            EXPECT_EQ(DBcore::kErrTransactionFailed, err.GetErrNo());
        EXPECT_FALSE(Core().RunStatement(err, "INSERT INTO t_tx VALUES (4)"));
        EXPECT_EQ(DBcore::kErrTransactionFailed, err.GetErrNo());
        DBResultSet res;
        EXPECT_FALSE(Core().RunQuery(res, "SELECT COUNT(*) FROM t_tx"));
        EXPECT_EQ(DBcore::kErrTransactionFailed, res.error.GetErrNo());
        // Although it returns false, the commit ends the transaction, as InTransaction shows right
        // after.
        EXPECT_FALSE(Core().CommitTransaction(err));
        EXPECT_FALSE(Core().InTransaction());
        const std::string log = testing::internal::GetCapturedStdout();
        // The capture has swallowed the log, so it is printed again when something went wrong.
        if (HasFailure())
            std::cout << log;
        EXPECT_EQ(0u, Count(log, "Connecting to")) << log;
        EXPECT_EQ(0u, Count(log, "attempting to recover")) << log;
        EXPECT_EQ(1u, Count(log, "Transaction rolled back")) << log;

        // Read on the other connection: not even row 1, which had succeeded, is left.
        EXPECT_EQ("0", Value("SELECT COUNT(*) FROM t_tx"));
        // Outside the transaction the normal reconnect is allowed again, so this call succeeds.
        EXPECT_TRUE(Core().RunStatement(err, "DO 1")) << err.c_str();
        EXPECT_EQ(DBcore::Connected, Core().GetState());
    }
}

TEST_F(DBcoreTest, TransactionGuardsNestAndRollBackWhenLeft)
{
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_guard (id INT PRIMARY KEY) ENGINE=InnoDB"));
    DBErrorInfo err;
    {
        DBTransaction outer;
        ASSERT_TRUE(outer.Begun());
        EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_guard VALUES (1)"));
        {
            DBTransaction inner;
            ASSERT_TRUE(inner.Begun());
            EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_guard VALUES (2)"));
            // The inner commit succeeds but makes nothing permanent; rows 1 and 2 become visible
            // together when the outer guard commits.
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_EQ("0", Value("SELECT COUNT(*) FROM t_guard"));  // not before the outer commit
        EXPECT_TRUE(outer.Commit());
    }
    EXPECT_EQ("2", Value("SELECT COUNT(*) FROM t_guard"));

    // An inner guard left uncommitted fails the outer one.
    {
        DBTransaction outer;
        EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_guard VALUES (3)"));
        {
            // This guard goes out of scope without Commit, which marks the whole transaction as
            // failed, including row 3 of the outer guard.
            DBTransaction inner;
            EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_guard VALUES (4)"));
        }
        EXPECT_FALSE(outer.Commit());
    }
    // A throw leaves the scope: rolled back.
    try {
        DBTransaction guard;
        EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_guard VALUES (5)"));
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(Core().InTransaction());
    // Rows 3, 4 and 5 are missing, so both the abandoned guard and the throw were rolled back.
    EXPECT_EQ("1,2", Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM t_guard"));

    // Another thread's statement waits for the end of the transaction instead of joining it.
    ASSERT_TRUE(Core().BeginTransaction(err));
    EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_guard VALUES (6)"));
    // Uses the same Core from a second thread. If its insert joined the open transaction, row 7
    // would vanish with the rollback below.
    std::thread other([] {
        DBErrorInfo e;
        EXPECT_TRUE(Core().RunStatement(e, "INSERT INTO t_guard VALUES (7)")) << e.c_str();
    });
    // Gives the thread time to reach its statement and block. The query after it sees neither row
    // 6, which is uncommitted, nor row 7, which is still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ("1,2", Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM t_guard"));
    // Must come before the join: the other thread waits for the transaction to end, so joining
    // first would block for ever.
    Core().RollbackTransaction();
    other.join();
    EXPECT_EQ("1,2,7", Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM t_guard"));
}

TEST_F(DBcoreTest, QueryRowTakesTheFirstRowAndAnEmptyResultLeavesTheTransaction)
{
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_row (id INT PRIMARY KEY, name VARCHAR(16)) ENGINE=InnoDB;"
                                   "INSERT INTO t_row VALUES (1, 'one'), (2, 'two')"));
    DBResultSet res;
    DBRowView row;
    // Two rows match and the first is taken; further rows are no error.
    ASSERT_TRUE(Core().RunQueryRow(res, row, "SELECT name FROM t_row ORDER BY id"));
    EXPECT_STREQ("one", row.GetText(0));

    // Found nothing inside a transaction: told apart from a failure, and the transaction stands.
    DBTransaction guard;
    ASSERT_TRUE(guard.Begun());
    DBErrorInfo err;
    EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_row VALUES (3, '%s')", Core().Escape("it's").c_str()));
    // Returns false as a failure would, so callers have to look at the error number to tell an
    // empty result apart.
    EXPECT_FALSE(Core().RunQueryRow(res, row, "SELECT name FROM t_row WHERE id = %u", 9u));
    EXPECT_EQ(DBcore::kErrNoRow, res.error.GetErrNo());
    testing::internal::CaptureStdout();
    // 1054 is MySQL's number for an unknown column. The captured log is thrown away, as only the
    // error matters here.
    EXPECT_FALSE(Core().RunQueryRow(res, row, "SELECT nope FROM t_row"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1054u, res.error.GetErrNo());
    EXPECT_FALSE(guard.Commit());  // the failed query, not the empty result, failed it
    EXPECT_EQ("2", Value("SELECT COUNT(*) FROM t_row"));

    // The first guard is still in scope, but its failed Commit has ended the transaction, so this
    // one starts afresh. It repeats the steps without the faulty query and commits.
    DBTransaction second;
    EXPECT_TRUE(Core().RunStatement(err, "INSERT INTO t_row VALUES (3, '%s')", Core().Escape("it's").c_str()));
    EXPECT_FALSE(Core().RunQueryRow(res, row, "SELECT name FROM t_row WHERE id = %u", 9u));
    EXPECT_TRUE(second.Commit());
    // The name comes back with its quote, so escaping into a formatted statement also holds here.
    EXPECT_EQ("it's", Value("SELECT name FROM t_row WHERE id = 3"));
}

TEST_F(DBcoreTest, RedactedLogs)
{
    // The secret is the primary key, because the server quotes the key's value in its duplicate
    // entry message.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_secret (hash VARBINARY(20) PRIMARY KEY, name VARCHAR(16));"
                                   "INSERT INTO t_secret VALUES ('hunter2', 'user')"));
    const char* const secret = "hunter2";
    DBErrorInfo err;
    uint32_t id = 0;
    DBResultSet res;
    std::string log;
    // Expects a capture to be running already. The call under test is an argument, so it has
    // finished before the log is fetched here. Every call passed in is meant to fail, since
    // failures are what gets logged.
    auto quiet = [&](const char* what, bool ok) {
        log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(std::string::npos, log.find(secret)) << what << ": " << log;
    };

    testing::internal::CaptureStdout();
    // The label given before the format takes the place of the SQL in the log.
    quiet("duplicate", Core().RunStatementRedacted(err, "INSERT INTO t_secret (hash)",
                                                   "INSERT INTO t_secret VALUES ('%s', 'x')", secret));
    EXPECT_EQ(1062u, err.GetErrNo());
    // The server's own text is cut as well, since it would repeat the key.
    EXPECT_STREQ("Duplicate entry <redacted>", err.c_str());
    EXPECT_NE(std::string::npos, log.find("#1062 in 'INSERT INTO t_secret (hash)': Duplicate entry <redacted>"));

    testing::internal::CaptureStdout();
    // With nullptr as the label the log shows "<redacted>" instead. The unclosed quote forces a
    // syntax error, whose message would normally quote the SQL near it.
    quiet("syntax", Core().RunStatementInsertIDRedacted(err, id, nullptr, "INSERT INTO t_secret VALUES ('%s' 'x", secret));
    EXPECT_EQ(std::string::npos, std::string(err.c_str()).find(secret));
    EXPECT_NE(std::string::npos, log.find("in '<redacted>'"));

    testing::internal::CaptureStdout();
    quiet("query", Core().RunQueryRedacted(res, "SELECT by hash", "SELECT name FROM t_secret WHERE hash = '%s' +", secret));
    EXPECT_EQ(std::string::npos, std::string(res.error.c_str()).find(secret));
    EXPECT_NE(std::string::npos, log.find("in 'SELECT by hash'"));

    testing::internal::CaptureStdout();
    // Covers the message for a missing result, which is written by DBcore and not by the server
    // and prints the statement too.
    quiet("no result", Core().RunQueryRedacted(res, nullptr, "UPDATE t_secret SET hash = '%s'", secret));
    EXPECT_NE(std::string::npos, log.find("Query: <redacted> failed because did not return a result"));

    // The unredacted forms log the SQL in full.
    testing::internal::CaptureStdout();
    // The counterpart shows that these checks can find the secret when it is there.
    EXPECT_FALSE(Core().RunStatement(err, "INSERT INTO t_secret VALUES ('%s', 'x')", secret));
    EXPECT_NE(std::string::npos, std::string(err.c_str()).find(secret));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(secret));
}

// Queued statements wait for the transaction's next round trip, go first in it, and
// fail the transaction there when they fail.
TEST_F(DBcoreTest, QueuedStatementsGoWithTheNextCallAndFailTheTransactionThere)
{
    // The isolation level is set on TestDatabase's own session, so that later reads through Value
    // see rows Core has sent but not yet committed.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE t_q (id INT PRIMARY KEY, v INT) ENGINE=InnoDB;"
                                   "INSERT INTO t_q VALUES (1, 0);"
                                   "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
    // What reached the server, committed or not; and what stands (a locking read waits for
    // the rollback of a failed transaction, which the server may still be doing).
    auto sent = [&] { return Value("SELECT GROUP_CONCAT(CONCAT(id, ':', v) ORDER BY id) FROM t_q"); };
    auto stands = [&] { return Value("SELECT GROUP_CONCAT(CONCAT(id, ':', v) ORDER BY id) FROM t_q LOCK IN SHARE MODE"); };
    DBErrorInfo err;
    DBResultSet res;
    DBRowView row;
    {
        DBTransaction guard;
        ASSERT_TRUE(guard.Begun());
        EXPECT_TRUE(Core().QueueStatement(err, "INSERT INTO t_q VALUES (%d, 0)", 2));
        // Matched but not changed counts as the one row.
        EXPECT_TRUE(Core().QueueStatementOneRow(err, "UPDATE t_q SET v = 0 WHERE id = 1"));
        // Row 2 is missing even for a read that sees uncommitted rows, so the insert has not left
        // Core yet.
        EXPECT_EQ("1:0", sent());
        // The query takes the queue along, and its count of 2 shows that the queued insert ran
        // before it.
        ASSERT_TRUE(Core().RunQueryRow(res, row, "SELECT COUNT(*) FROM t_q"));
        EXPECT_EQ(2, row.GetInt(0));
        EXPECT_EQ("1:0,2:0", sent());
        // Nothing follows this one but the commit, which has to send it as well.
        EXPECT_TRUE(Core().QueueStatement(err, "UPDATE t_q SET v = 3 WHERE id = 2"));
        EXPECT_EQ("1:0,2:0", sent());
        EXPECT_TRUE(guard.Commit());
    }
    EXPECT_EQ("1:0,2:3", sent());

    const struct {
        const char* name;
        const char* queued;
        // Chooses the queueing call: with true the statement must also match exactly one row.
        bool oneRow;
        const char* logged;
    } failures[] = {
        {"a duplicate", "INSERT INTO t_q VALUES (1, 9)", false, "#1062 in 'INSERT INTO t_q VALUES (1, 9)'"},
        {"no row", "UPDATE t_q SET v = 9 WHERE id = 7", true, "#1644 in 'IF ROW_COUNT() <> 1"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        DBTransaction guard;
        EXPECT_TRUE(Core().RunStatement(err, "UPDATE t_q SET v = 5 WHERE id = 1"));
        EXPECT_TRUE(Core().QueueStatement(err, "INSERT INTO t_q VALUES (4, 0)"));
        // Queueing succeeds even for a statement that will fail, because the server has not seen
        // it yet.
        EXPECT_TRUE(f.oneRow ? Core().QueueStatementOneRow(err, "%s", f.queued) : Core().QueueStatement(err, "%s", f.queued));
        // Stands behind the failing statement, to show that nothing after it survives either.
        EXPECT_TRUE(Core().QueueStatement(err, "INSERT INTO t_q VALUES (5, 0)"));
        testing::internal::CaptureStdout();
        // The first round trip after queueing is the commit, so the failure comes out here. The
        // log names the queued statement, or the row count check that follows it, where id 7
        // matches 0 rows.
        EXPECT_FALSE(guard.Commit());
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, log.find(f.logged)) << log;
        // Back to the state before the loop: v = 5 on row 1 was sent directly and is undone
        // together with the queued rows 4 and 5.
        EXPECT_EQ("1:0,2:3", stands());
        EXPECT_FALSE(Core().InTransaction());
    }

    // Outside a transaction they run at once.
    EXPECT_TRUE(Core().QueueStatement(err, "INSERT INTO t_q VALUES (6, 0)"));
    // Run at once, the statement reports a missing row straight to the caller with kErrNotOneRow.
    // Row 6 was written by a call of its own and stays.
    EXPECT_FALSE(Core().QueueStatementOneRow(err, "UPDATE t_q SET v = 1 WHERE id = 7"));
    EXPECT_EQ(DBcore::kErrNotOneRow, err.GetErrNo());
    EXPECT_EQ("1:0,2:3,6:0", stands());
}

}  // namespace
