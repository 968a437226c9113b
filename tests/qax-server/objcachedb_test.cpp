/*
 * Checks the objects ObjCacheDB builds from the database: their shape, column names and order,
 * chosen values, row filtering and logged errors. PackedRows gives a CRowSet and a plain list the
 * same view of columns and rows, and Joined turns the names into one string to compare. Tests that
 * alter tables change them, build the object, put the tables back and only then check the object,
 * so a failed check leaves no altered seed behind. A built object belongs to the test, which
 * releases it with PyDecRef after its last use.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SeedDatabase.h"
#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-server/cache/ObjCacheDB.h"

namespace {

// The packed rows of a CRowSet or of a packed-row list, with the descriptor's column names.
struct PackedRows {
    std::vector<std::string> columns;
    // Borrowed from the value given to the constructor, so they dangle once that value is
    // released.
    std::vector<const PyPackedRow*> rows;

    // A CRowSet carries its descriptor under "header", so its columns are known even without rows.
    // A list has no header, so the descriptor comes from its rows and an empty list leaves columns
    // empty.
    explicit PackedRows(const PyRep* value)
    {
        const DBRowDescriptor* desc = nullptr;
        const PyList* list = nullptr;
        if (value->IsObjectEx()) {
            const auto* set = static_cast<const PyObjectEx_Type2*>(value->AsObjectEx());
            desc = static_cast<const DBRowDescriptor*>(set->FindKeyword("header")->AsObjectEx());
            list = &set->list();
        } else {
            list = value->AsList();
        }
        for (const PyRep* row : *list) {
            rows.push_back(row->AsPackedRow());
            // Runs for both forms; the last row's descriptor is the one used, on the premise that
            // the rows share one.
            desc = row->AsPackedRow()->header();
        }
        if (desc != nullptr)
            for (uint32_t i = 0; i < desc->GetColumnCount(); ++i)
                columns.push_back(desc->GetColumnName(i)->content());
    }
};

// The comma goes in front of a name once s holds text: {"raceID", "raceName"} gives
// "raceID,raceName", and no names give an empty string.
std::string Joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ",") + n;
    return s;
}

class ObjCacheDBTest : public SeedDatabaseTest
{
protected:
    ObjCacheDB mDB;
};

TEST_F(ObjCacheDBTest, EveryGeneratorBuildsItsShapeFromTheSeed)
{
    const std::vector<std::string> ids = mDB.GetObjectIDs();
    ASSERT_EQ(88u, ids.size());
    // These five come as bare lists of packed rows; the other 83 of the 88 IDs must be type 2
    // extended objects.
    const std::set<std::string> lists = {"config.Bloodlines", "config.Units", "config.Races", "config.Attributes",
                                         "config.Flags"};
    for (const std::string& id : ids) {
        PyRep* value = mDB.GetCachableObject(id);
        ASSERT_NE(nullptr, value) << id;
        if (lists.count(id) != 0) {
            EXPECT_TRUE(value->IsList()) << id;
        } else {
            ASSERT_TRUE(value->IsObjectEx()) << id;
            EXPECT_TRUE(value->AsObjectEx()->isType2()) << id;
        }
        PyDecRef(value);
    }
}

TEST_F(ObjCacheDBTest, ColumnsOfTablesReadTwice)
{
    // Same source tables, different shapes and column orders.
    const struct {
        const char* id;
        const char* columns;
    } cases[] = {
        {"config.Races", "raceID,raceName,description,graphicID,shortDescription,iconID,dataID"},
        {"charCreationInfo.races", "raceID,raceName,description,iconID,graphicID,shortDescription,dataID"},
        {"config.Attributes", "attributeID,attributeName,description,iconID,shortDescription,notes,graphicID"},
        {"charCreationInfo.attributes",
         "attributeID,attributeName,description,iconID,graphicID,shortDescription,notes"},
        {"config.Flags", "flagID,flagName,flagLabel,flagGroup,description,orderID"},
        {"config.BulkData.ramaltypesdetailpergroup",
         "assemblyLineTypeID,activityID,groupID,timeMultiplier,materialMultiplier"},
    };
    // The expected strings fix the order as well as the names, since rows are read by field index.
    // For the list forms the names come from the rows, so an empty table would fail both checks.
    for (const auto& c : cases) {
        PyRep* value = mDB.GetCachableObject(c.id);
        ASSERT_NE(nullptr, value) << c.id;
        PackedRows rows(value);
        EXPECT_EQ(c.columns, Joined(rows.columns)) << c.id;
        EXPECT_FALSE(rows.rows.empty()) << c.id;
        PyDecRef(value);
    }

    // A copied column carries the same value in every row.
    PyRep* races = mDB.GetCachableObject("config.Races");
    // The range refers to a member of the temporary PackedRows, which keeps the whole temporary
    // alive until the loop ends. The rows themselves live in races, released only afterwards.
    for (const PyPackedRow* row : PackedRows(races).rows) {
        // By the column order checked above, field 5 is iconID, field 3 graphicID and field 6
        // dataID, expected to be 0 in every row.
        EXPECT_EQ(ValueText(row->GetField(5)), ValueText(row->GetField(3)));
        EXPECT_EQ("0", ValueText(row->GetField(6)));
    }
    PyDecRef(races);
}

TEST_F(ObjCacheDBTest, UnknownIDsFindNoGenerator)
{
    // The test looks for the message in the captured output, so this log type has to be on.
    LogTypeEnable(SERVICE__ERROR);
    // The first two differ from "config.BulkData.types" only in case and the last stops short of a
    // table name: IDs are matched whole and with case.
    for (const char* id : {"config.bulkdata.types", "config.BulkData.Types", "", "config.BulkData"}) {
        PyRep* value = nullptr;
        const std::string out = CapturedOutput([&] { value = mDB.GetCachableObject(id); });
        EXPECT_EQ(nullptr, value) << id;
        EXPECT_NE(std::string::npos,
                  out.find(std::string("Unable to find cachable object generator for type '") + id + "'"))
            << out;
    }
}

TEST_F(ObjCacheDBTest, EmptyTableGivesDescriptorWithoutRows)
{
    // The table is emptied, not dropped, so the query still succeeds and only the rows are absent.
    // The copy holds them until they are put back.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE chrSkinsKept AS SELECT * FROM chrSkins; DELETE FROM chrSkins"));
    PyRep* value = mDB.GetCachableObject("charCreationInfo.skins");
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO chrSkins SELECT * FROM chrSkinsKept; DROP TABLE chrSkinsKept"));
    ASSERT_NE(nullptr, value);
    PackedRows rows(value);
    // With no row to ask, these names can only come from the set's "header".
    EXPECT_EQ("skinID,skinName", Joined(rows.columns));
    EXPECT_TRUE(rows.rows.empty());
    PyDecRef(value);
}

TEST_F(ObjCacheDBTest, TypeAttributeValuePrefersTheIntegerColumn)
{
    // The first row has both numbers, 7 and 2.5, and must give 7; the second has NULL for the
    // integer and must fall back to 2.5.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO dgmTypeAttributes (typeID, attributeID, valueInt, valueFloat) VALUES"
                                   " (990001, 4, 7, 2.5), (990001, 9, NULL, 2.5)"));
    PyRep* value = mDB.GetCachableObject("config.BulkData.dgmtypeattribs");
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM dgmTypeAttributes WHERE typeID = 990001"));
    ASSERT_NE(nullptr, value);
    PackedRows rows(value);
    ASSERT_EQ("typeID,attributeID,value", Joined(rows.columns));
    int seen = 0;
    for (const PyPackedRow* row : rows.rows) {
        if (ValueText(row->GetField(0)) != "990001")
            continue;
        ++seen;
        EXPECT_EQ(ValueText(row->GetField(1)) == "4" ? "7" : "2.5", ValueText(row->GetField(2)));
    }
    // Without this count the loop would also pass if neither added row had been returned.
    EXPECT_EQ(2, seen);
    PyDecRef(value);
}

TEST_F(ObjCacheDBTest, FilteredAndGroupedRows)
{
    // Tickers leave out player-managed corporations; schools come once however many agents share a corporation.
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO corporation (corporationID, corporationName, tickerName, hasPlayerPersonnelManager)"
        " VALUES (98000500, 'Managed Corp', 'MGD', 1);"
        "INSERT INTO agtAgents (agentID, corporationID) SELECT 3999001, corporationID FROM chrSchools LIMIT 1;"
        "INSERT INTO agtAgents (agentID, corporationID) SELECT 3999002, corporationID FROM chrSchools LIMIT 1"));
    PyRep* tickers = mDB.GetCachableObject("config.BulkData.tickernames");
    PyRep* schools = mDB.GetCachableObject("charCreationInfo.schools");
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM corporation WHERE corporationID = 98000500;"
                                   "DELETE FROM agtAgents WHERE agentID IN (3999001, 3999002)"));
    ASSERT_NE(nullptr, tickers);
    ASSERT_NE(nullptr, schools);

    const PackedRows t(tickers);
    // The managed corporation is already deleted here, but this condition leaves it out anyway, so
    // the count is the same as when the object was built.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM corporation WHERE hasPlayerPersonnelManager = 0"),
              std::to_string(t.rows.size()));
    for (const PyPackedRow* row : t.rows)
        EXPECT_NE("98000500", ValueText(row->GetField(0)));

    const PackedRows s(schools);
    EXPECT_EQ("raceID,schoolID,schoolName,description,graphicID,corporationID,agentID,newAgentID,iconID",
              Joined(s.columns));
    // A plain join with agtAgents would repeat a school for each agent of its corporation; equal
    // counts show one row per school.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM chrSchools"), std::to_string(s.rows.size()));
    PyDecRef(tickers);
    PyDecRef(schools);
}

TEST_F(ObjCacheDBTest, QueryErrorsUseTheGeneratorsOwnNames)
{
    LogTypeEnable(SERVICE__ERROR);
    // The first two IDs are asked for in lower case while the error names them with a capital, so
    // the generator's name is a text of its own and not an echo of the ID.
    const struct {
        const char* table;
        const char* id;
        const char* name;
    } cases[] = {
        {"ownerIcons", "config.BulkData.ownericons", "config.BulkData.ownerIcons"},
        {"raceSkills", "charNewExtraCreationInfo.raceskills", "charNewExtraCreationInfo.raceSkills"},
        {"qaxUnits", "config.Units", "config.Units"},
    };
    for (const auto& c : cases) {
        // With its table renamed the generator is still found but its query fails. The name is
        // restored before the result is checked, which also frees hiddenTable for the next case.
        ASSERT_TRUE(TestDatabase::Exec(std::string("RENAME TABLE ") + c.table + " TO hiddenTable"));
        PyRep* value = nullptr;
        const std::string out = CapturedOutput([&] { value = mDB.GetCachableObject(c.id); });
        ASSERT_TRUE(TestDatabase::Exec(std::string("RENAME TABLE hiddenTable TO ") + c.table));
        EXPECT_EQ(nullptr, value) << c.id;
        EXPECT_NE(std::string::npos, out.find(std::string("Error in query for cached object '") + c.name + "': "))
            << out;
    }
}

}  // namespace
