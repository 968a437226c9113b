/*
 * Runs real SQL against a test database and checks how the rows turn into Python-style objects:
 * single values, rowsets, dictionaries and packed rows. A test first rebuilds its table with Items
 * or Pairs, then Query fills a DBResultSet that the converters read forward, row by row. A result
 * that has been read must be rewound before the next converter or GetRow uses it, otherwise the
 * rows are already spent. The objects that come back belong to the test, which releases them with
 * DecRef.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

#include "common/database/dbcore.h"
#include "common/time/Timer.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "support/TestDatabase.h"

namespace {

class DBUtilsTest : public DatabaseTest
{
protected:
    // The statement goes in as the argument of "%s", so a percent sign inside the SQL is not taken
    // for a format code. A failed ASSERT here leaves just this helper; the calling test carries on
    // with an unfilled result.
    void Query(DBResultSet& res, const std::string& sql)
    {
        ASSERT_TRUE(DBcore::get()->RunQuery(res, "%s", sql.c_str())) << res.error.c_str();
    }
    // The three rows are chosen for their edges: an id above the signed 32-bit range, a non-ASCII
    // name, a negative quantity, an empty binary value, and a NULL in every column but itemID.
    void Items()
    {
        ASSERT_TRUE(TestDatabase::Exec(
            "DROP TABLE IF EXISTS pyrep_items;"
            "CREATE TABLE pyrep_items (itemID INT UNSIGNED NOT NULL, name VARCHAR(32) CHARACTER SET utf8,"
            " qty BIGINT, flag BIT(1), price DOUBLE, raw VARBINARY(8), stamp TIMESTAMP NULL);"
            "INSERT INTO pyrep_items VALUES"
            " (3000000000, 'Tritanium', 5, b'1', 1.5, x'00FF', '2011-07-09 05:15:39'),"
            " (2, 'Pyérite', NULL, b'0', NULL, NULL, NULL),"
            " (7, NULL, -1, NULL, 0.25, x'', '1970-01-02 00:00:00')"));
    }
    // The text is pasted after VALUES, so it must be a complete row list such as "(1, 0, 5), (2,
    // NULL, 6)". The seq column exists to give the tests a fixed row order; k and v may be NULL.
    void Pairs(const char* values)
    {
        ASSERT_TRUE(TestDatabase::Exec(std::string("DROP TABLE IF EXISTS pyrep_pairs;"
                                                   "CREATE TABLE pyrep_pairs (seq INT, k INT, v INT);"
                                                   "INSERT INTO pyrep_pairs VALUES ") +
                                       values));
    }
};

TEST_F(DBUtilsTest, ColumnValuesAndDescriptor)
{
    Items();
    // The stamp is compared below with a count of UTC seconds, so the zone of the process is fixed
    // first. tzset makes the C library read TZ again.
    setenv("TZ", "UTC", 1);
    tzset();
    DBResultSet res;
    // "qty IS NULL" sorts as 0 for a set quantity and 1 for NULL, which puts item 2 last although
    // its id is the smallest. The CAST adds an unsigned column with all 64 bits set.
    Query(res, "SELECT itemID, name, qty, flag, price, raw, stamp, CAST(18446744073709551615 AS UNSIGNED) AS big"
               " FROM pyrep_items ORDER BY qty IS NULL, itemID");
    // The descriptor needs just the column metadata, so it can be built before a row is fetched.
    DBRowDescriptor* desc = new DBRowDescriptor(res);
    ASSERT_EQ(8u, desc->GetColumnCount());
    const uint32_t types[] = {DBTYPE_UI4, DBTYPE_WSTR, DBTYPE_I8, DBTYPE_BOOL, DBTYPE_R8, DBTYPE_BYTES, DBTYPE_FILETIME,
                              DBTYPE_UI8};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(types[i], desc->GetColumnType(i)) << i;
    EXPECT_EQ("itemID", desc->GetColumnName(0)->content());
    desc->DecRef();

    // Row order: 7, 3000000000, 2 (NULL qty last).
    DBRowView row;
    // The first call steps over item 7; the second loads item 3000000000, which the checks below
    // use.
    ASSERT_TRUE(res.GetRow(row));
    ASSERT_TRUE(res.GetRow(row));
    PyRep* id = DBColumnToPyRep(row, 0);
    ASSERT_TRUE(id->IsLong());  // above 2147483647: kept exact
    EXPECT_EQ(3000000000LL, id->AsLong()->value());
    PyRep* name = DBColumnToPyRep(row, 1);
    EXPECT_EQ("Tritanium", name->AsWString()->content());
    PyRep* flag = DBColumnToPyRep(row, 3);
    EXPECT_TRUE(flag->AsBool()->value());
    PyRep* raw = DBColumnToPyRep(row, 5);
    // x'00FF' must give two bytes: the leading zero byte does not end the value.
    ASSERT_EQ(2u, raw->AsBuffer()->size());
    EXPECT_EQ(0xFF, raw->AsBuffer()->content()[1]);
    PyRep* stamp = DBColumnToPyRep(row, 6);
    ASSERT_TRUE(stamp->IsLong());
    // 1310188539 is 15164 days of 86400 seconds plus 18939 seconds, and 18939 seconds is 05:15:39,
    // the time stored in the row.
    EXPECT_EQ(static_cast<int64_t>(UnixToFileTime(1310188539, 0)), stamp->AsLong()->value());
    PyRep* big = DBColumnToPyRep(row, 7);
    // 18446744073709551615 has every bit set, which a signed 64-bit number reads as -1.
    EXPECT_EQ(-1, big->AsLong()->value());  // all 64 bits kept
    for (PyRep* r : {id, name, flag, raw, stamp, big})
        r->DecRef();

    ASSERT_TRUE(res.GetRow(row));
    PyRep* small = DBColumnToPyRep(row, 0);
    // The same unsigned column gave a Long for 3000000000. The value, not the column type, decides
    // between Int and Long.
    EXPECT_EQ(2, small->AsInt()->value());
    PyRep* wide = DBColumnToPyRep(row, 1);
    EXPECT_EQ("Py\xC3\xA9rite", wide->AsWString()->content());
    // These are the columns that are NULL for item 2. Column 3 is left out because its flag is
    // b'0', a real false and not a NULL.
    for (uint32_t i : {2u, 4u, 5u, 6u}) {
        PyRep* null = DBColumnToPyRep(row, i);
        EXPECT_TRUE(null->IsNone()) << i;
        null->DecRef();
    }
    small->DecRef();
    wide->DecRef();
}

TEST_F(DBUtilsTest, RowsetsAndTuplesets)
{
    Items();
    DBResultSet empty;
    // No item has id 0, so the result has columns but no rows: the header must still list both
    // names while the lines stay empty.
    Query(empty, "SELECT itemID, name FROM pyrep_items WHERE itemID = 0");
    PyObject* rs = DBResultToRowset(empty);
    EXPECT_EQ("util.Rowset", rs->GetType()->content());
    PyDict* args = rs->GetArgs()->AsDict();
    EXPECT_EQ(2u, args->GetItemString("header")->AsList()->size());
    EXPECT_EQ("util.Row", args->GetItemString("RowClass")->AsToken()->GetValue());
    EXPECT_TRUE(args->GetItemString("lines")->AsList()->empty());
    rs->DecRef();
    empty.Rewind();
    PyTuple* ts = DBResultToTupleSet(empty);
    // The size is asserted first because the row list is read from index 1.
    ASSERT_EQ(2u, ts->size());
    EXPECT_TRUE(ts->GetItem(1)->AsList()->empty());
    ts->DecRef();

    // A result that never saw a query has no column metadata either. The converters must answer
    // with empty containers and not with null, since the checks dereference what they return.
    DBResultSet none;  // no columns
    PyObject* noCols = DBResultToRowset(none);
    EXPECT_TRUE(noCols->GetArgs()->AsDict()->empty());
    noCols->DecRef();
    PyTuple* noTuple = DBResultToTupleSet(none);
    EXPECT_TRUE(noTuple->empty());
    noTuple->DecRef();
    PyTuple* noList = DBResultToRowList(none, "util.Row");
    EXPECT_TRUE(noList->empty());
    noList->DecRef();

    DBResultSet res;
    Query(res, "SELECT itemID, name FROM pyrep_items ORDER BY itemID");
    PyObject* full = DBResultToRowset(res);
    PyList* lines = full->GetArgs()->AsDict()->GetItemString("lines")->AsList();
    ASSERT_EQ(3u, lines->size());
    EXPECT_EQ(2, lines->GetItem(0)->AsList()->GetItem(0)->AsInt()->value());
    EXPECT_TRUE(lines->GetItem(1)->AsList()->GetItem(1)->IsNone());
    full->DecRef();

    res.Rewind();
    DBRowView row;
    ASSERT_TRUE(res.GetRow(row));
    PyObject* kv = DBRowToKeyVal(row);
    EXPECT_EQ("util.KeyVal", kv->GetType()->content());
    EXPECT_EQ("Py\xC3\xA9rite", kv->GetArgs()->AsDict()->GetItemString("name")->AsWString()->content());
    kv->DecRef();
    PyObject* r = DBRowToRow(row);
    EXPECT_EQ("util.Row", r->GetType()->content());
    EXPECT_EQ(2u, r->GetArgs()->AsDict()->GetItemString("line")->AsList()->size());
    r->DecRef();
}

TEST_F(DBUtilsTest, IndexRowsetAndIntDicts)
{
    // The rows cover a zero key, a NULL key, a NULL value and a repeated key, in that order.
    Pairs("(1, 0, 5), (2, NULL, 6), (3, 7, NULL), (4, 8, 9), (5, 8, 10)");
    DBResultSet res;
    Query(res, "SELECT k, v FROM pyrep_pairs ORDER BY seq");
    PyDict* ii = DBResultToIntIntDict(res);
    // Keys 7 and 8 remain: the rows with key 0 and key NULL are both left out. The NULL value of
    // key 7 becomes 0, and for key 8 the later 10 replaces 9.
    ASSERT_EQ(2u, ii->size());
    // The converters create their own key objects, so finding entries with these two shows that
    // lookup compares values and not pointers. They serve three dictionaries and are released at
    // the end.
    PyInt* seven = new PyInt(7);
    PyInt* eight = new PyInt(8);
    EXPECT_EQ(0, ii->GetItem(seven)->AsInt()->value());
    EXPECT_EQ(10, ii->GetItem(eight)->AsInt()->value());
    ii->DecRef();

    res.Rewind();
    PyObject* ir = DBResultToIndexRowset(res, "k");
    ASSERT_NE(nullptr, ir);
    EXPECT_EQ("util.IndexRowset", ir->GetType()->content());
    PyDict* args = ir->GetArgs()->AsDict();
    EXPECT_EQ("k", args->GetItemString("idName")->AsString()->content());
    PyDict* items = args->GetItemString("items")->AsDict();
    EXPECT_EQ(10, items->GetItem(eight)->AsList()->GetItem(1)->AsInt()->value());  // the later row
    ir->DecRef();

    res.Rewind();
    testing::internal::CaptureStdout();
    // An unknown key column gives null and a log line, so a caller has to check the result before
    // using it.
    EXPECT_EQ(nullptr, DBResultToIndexRowset(res, "nope"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                     "DBResultToIndexRowset | Failed to find key column 'nope' in result for IndexRowset"));

    res.Rewind();
    // The key column is given by index here, 0 being k. Rows with key 0 or NULL are dropped as in
    // the int dictionary.
    PyDict* rows = DBResultToIntRowDict(res, 0, "util.Row");
    EXPECT_EQ(2u, rows->size());
    EXPECT_EQ("util.Row", rows->GetItem(seven)->AsObject()->GetType()->content());
    rows->DecRef();

    res.Rewind();
    std::map<uint32_t, uint32_t> uu;
    DBResultToUIntUIntDict(res, uu);
    // Unlike the Python dictionaries, this map keeps key 0. The NULL key is skipped and not read
    // as 0, or its 6 would have replaced the 5.
    EXPECT_EQ((std::map<uint32_t, uint32_t>{{0, 5}, {7, 0}, {8, 10}}), uu);
    seven->DecRef();
    eight->DecRef();
}

TEST_F(DBUtilsTest, IntIntListDictGroupsUnsortedRows)
{
    // Key 1 appears in rows 1 and 3 with key 2 between them, so grouping must not rely on equal
    // keys being adjacent.
    Pairs("(1, 1, 10), (2, 2, 20), (3, 1, 11), (4, NULL, 99), (5, 3, NULL)");
    DBResultSet res;
    Query(res, "SELECT k, v FROM pyrep_pairs ORDER BY seq");
    std::map<int32_t, PyRep*> groups;
    // An entry already in the map is replaced, not extended: afterwards key 2 holds a list with
    // just the 20.
    groups[2] = new PyString("old value, released");
    DBResultToIntIntListDict(res, groups);
    // The groups are 1, 2 and 3; the row with the NULL key makes none.
    ASSERT_EQ(3u, groups.size());
    PyList* one = groups[1]->AsList();
    ASSERT_EQ(2u, one->size());
    EXPECT_EQ(10, one->GetItem(0)->AsInt()->value());
    EXPECT_EQ(11, one->GetItem(1)->AsInt()->value());
    EXPECT_EQ(1u, groups[2]->AsList()->size());
    EXPECT_EQ(0, groups[3]->AsList()->GetItem(0)->AsInt()->value());
    // The map holds plain pointers, so the test has to release the lists itself.
    for (auto& g : groups)
        g.second->DecRef();
}

TEST_F(DBUtilsTest, PackedRowsAndRowSets)
{
    Items();
    DBResultSet res;
    Query(res, "SELECT itemID, name, qty, flag, price, raw, stamp FROM pyrep_items ORDER BY itemID");
    PyList* rows = DBResultToPackedRowList(res);
    ASSERT_EQ(3u, rows->size());
    DBRowDescriptor* shared = rows->GetItem(0)->AsPackedRow()->header();
    // One reference for each of the three rows: the rows share a single descriptor, and the
    // converter keeps no reference of its own.
    EXPECT_EQ(3u, shared->GetRefCount());
    EXPECT_EQ(shared, rows->GetItem(2)->AsPackedRow()->header());
    rows->DecRef();

    res.Rewind();
    PyTuple* withDesc = DBResultToPackedRowListTuple(res);
    // The three rows plus the tuple's own slot make four references.
    EXPECT_EQ(4u, withDesc->GetItem(0)->GetRefCount());
    withDesc->DecRef();

    res.Rewind();
    CRowSet* rowset = DBResultToCRowset(res);
    ASSERT_EQ(3u, rowset->list().size());
    Buffer out;
    ASSERT_TRUE(Marshal(rowset, out));  // TIMESTAMP and NULL fields marshal
    PyRep* back = Unmarshal(out);
    ASSERT_NE(nullptr, back);
    const PyPackedRow* last = back->AsObjectEx()->list().GetItem(2)->AsPackedRow();
    // The unsigned id comes back as a 32-bit Int. 3000000000 reads there as 3000000000 -
    // 4294967296 = -1294967296, and the cast to uint32_t restores it.
    EXPECT_EQ(3000000000LL, static_cast<uint32_t>(last->GetField(0)->AsInt()->value()));
    EXPECT_EQ("Tritanium", last->GetField(1)->AsWString()->content());
    EXPECT_EQ(1.5, last->GetField(4)->AsFloat()->value());
    EXPECT_TRUE(last->GetField(3)->AsBool()->value());
    back->DecRef();
    rowset->DecRef();

    res.Rewind();
    DBRowView row;
    ASSERT_TRUE(res.GetRow(row));
    // A single row brings its own descriptor, covering the seven selected columns.
    PyPackedRow* single = DBRowToPackedRow(row);
    EXPECT_EQ(7u, single->header()->GetColumnCount());
    EXPECT_EQ(2, single->GetField(0)->AsInt()->value());
    single->DecRef();
}

}  // namespace
