/*
 * Runs the lookups of ConfigDB against a seeded database and checks the Python objects they
 * return. Results come in several shapes, so the Table helper turns tuple sets, row lists and
 * util.Rowset objects into column names, row pointers and first-column texts that can be compared.
 * Each returned object is a reference the test releases with PyDecRef, and Table only points into
 * it, so the release has to come after the last use of the table. Tests that change the database
 * put it back before their first check on the results, so a failed check cannot disturb later
 * tests.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SeedDatabase.h"
#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-server/config/ConfigDB.h"

namespace {

// Joins the names with commas and keeps their order, so comparing one string checks the column set
// and its sequence together.
std::string Names(const PyList* names)
{
    std::string s;
    for (const PyRep* n : *names)
        s += (s.empty() ? "" : ",") + ValueText(n);
    return s;
}

// Unwraps a util.Row, whose argument dictionary keeps the values under "line". No reference is
// taken here, so the list may be used only while the row is alive.
const PyList* LineOf(const PyRep* utilRow)
{
    return utilRow->AsObject()->GetArgs()->AsDict()->GetItemString("line")->AsList();
}

// Column names and first-column values of a tuple set, row list or util.Rowset.
struct Table {
    std::string columns;
    std::vector<std::string> keys;
    // Borrowed from the value given to the constructor; they dangle once that value is released.
    // The strings in columns and keys are copies and stay usable.
    std::vector<const PyList*> lines;

    // The value must not be null, since its type is queried at once. Callers therefore assert on
    // it first where a lookup may fail.
    explicit Table(const PyRep* value)
    {
        // A tuple holds the column list at index 0 and the row list at index 1; otherwise the
        // value is taken as an object whose arguments hold "header" and "lines".
        if (value->IsTuple()) {
            const PyTuple* t = value->AsTuple();
            columns = Names(t->GetItem(0)->AsList());
            for (const PyRep* row : *t->GetItem(1)->AsList()) {
                // A row list holds util.Row objects, a tuple set plain lists.
                const PyList* line = row->IsList() ? row->AsList() : LineOf(row);
                lines.push_back(line);
            }
        } else {
            const PyDict* d = value->AsObject()->GetArgs()->AsDict();
            columns = Names(d->GetItemString("header")->AsList());
            for (const PyRep* row : *d->GetItemString("lines")->AsList())
                lines.push_back(row->AsList());
        }
        // Every row needs at least one column here, because item 0 serves as its key.
        for (const PyList* line : lines)
            keys.push_back(ValueText(line->GetItem(0)));
    }
    // Drops order and duplicates, as the lookups are not held to any row order. Where a repeated
    // row would matter, compare lines.size() too.
    std::set<std::string> KeySet() const { return std::set<std::string>(keys.begin(), keys.end()); }
};

class ConfigDBTest : public SeedDatabaseTest
{
protected:
    ConfigDB mDB;
};

TEST_F(ConfigDBTest, OwnersComeFromTheFirstTableThatKnowsEachID)
{
    // 98000700 is only a static owner, 140000099 only a character row; 777 is nobody.
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO qaxStaticOwners (ownerID, ownerName, typeID) VALUES (98000700, 'Static Only', 2);"
        "INSERT INTO character_ (characterID, accountID) VALUES (140000099, 1)"));
    // Four IDs are asked for and three rows expected, because 777 has no row anywhere and is left
    // out rather than reported as an error.
    PyRep* mixed = mDB.GetMultiOwnersEx({140000001, 98000700, 140000099, 777});
    PyRep* staticOnly = mDB.GetMultiOwnersEx({98000700});
    PyRep* empty = mDB.GetMultiOwnersEx({});
    // Runs before any check on the results: a failing ASSERT leaves the test at once and would
    // otherwise leave the added rows behind for later tests.
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM qaxStaticOwners WHERE ownerID = 98000700;"
                                   "DELETE FROM character_ WHERE characterID = 140000099"));
    ASSERT_NE(nullptr, mixed);
    const Table t(mixed);
    EXPECT_EQ("ownerID,ownerName,typeID", t.columns);
    EXPECT_EQ((std::set<std::string>{"140000001", "98000700", "140000099"}), t.KeySet());
    ASSERT_EQ(3u, t.lines.size());
    // Rows may arrive in any order, so the expected name is chosen by the ID in the row and not by
    // its position.
    for (const PyList* line : t.lines) {
        const std::string id = ValueText(line->GetItem(0));
        const std::string name = ValueText(line->GetItem(1));
        if (id == "140000001")
            EXPECT_EQ("Arlen Voss", name);
        else if (id == "98000700")
            EXPECT_EQ("Static Only", name);
        else
            EXPECT_EQ("None", name);  // a character row without an item
    }
    EXPECT_EQ(1u, Table(staticOnly).lines.size());
    // No IDs is a valid request: the answer is a rowset with its columns and no lines, not null.
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ("ownerID,ownerName,typeID", Table(empty).columns);
    EXPECT_TRUE(Table(empty).lines.empty());
    PyDecRef(mixed);
    PyDecRef(staticOnly);
    PyDecRef(empty);
}

TEST_F(ConfigDBTest, LocationsPickTheTablePerID)
{
    // The ship is an entity row, the others map objects; the order does not matter.
    for (const std::vector<int32_t>& ids : {std::vector<int32_t>{140000002, 30001407, 60004420},
                                            std::vector<int32_t>{30001407, 140000002, 60004420}}) {
        // A lookup that chose one table from the first ID alone would lose the ship in one pass
        // and the map objects in the other.
        PyRep* value = mDB.GetMultiLocationsEx(ids);
        ASSERT_NE(nullptr, value);
        const Table t(value);
        EXPECT_EQ("locationID,locationName,x,y,z", t.columns);
        EXPECT_EQ((std::set<std::string>{"140000002", "30001407", "60004420"}), t.KeySet());
        PyDecRef(value);
    }
    PyRep* empty = mDB.GetMultiLocationsEx({});
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ("locationID,locationName,x,y,z", Table(empty).columns);
    EXPECT_TRUE(Table(empty).lines.empty());
    PyDecRef(empty);
}

TEST_F(ConfigDBTest, IDListLookups)
{
    // The lookups run while this array is built, before the first check. IDs without a matching
    // row are dropped: 1000044 is not an alliance, and neither the ticker 5 nor the type -5 comes
    // back.
    const struct {
        const char* what;
        PyRep* value;
        const char* columns;
        std::set<std::string> keys;
    } cases[] = {
        {"alliances", mDB.GetMultiAllianceShortNamesEx({99000001, 1000044}), "allianceID,shortName", {"99000001"}},
        {"tickers", mDB.GetMultiCorpTickerNamesEx({1000044, 1000045, 5}),
         "corporationID,tickerName,shape1,shape2,shape3,color1,color2,color3", {"1000044", "1000045"}},
        {"graphics", mDB.GetMultiGraphicsEx({1, 2}), "graphicID,url3D,urlWeb,icon,urlSound,explosionID", {"1", "2"}},
        {"types", mDB.GetMultiInvTypesEx({601, 34, -5}),
         "typeID,groupID,typeName,description,graphicID,radius,mass,volume,capacity,portionSize,raceID,basePrice,"
         "published,marketGroupID,chanceOfDuplicating",
         {"601", "34"}},
        {"no tickers", mDB.GetMultiCorpTickerNamesEx({}),
         "corporationID,tickerName,shape1,shape2,shape3,color1,color2,color3", {}},
    };
    for (const auto& c : cases) {
        ASSERT_NE(nullptr, c.value) << c.what;
        const Table t(c.value);
        EXPECT_EQ(c.columns, t.columns) << c.what;
        EXPECT_EQ(c.keys, t.KeySet()) << c.what;
        PyDecRef(c.value);
    }
}

TEST_F(ConfigDBTest, MapObjectsByFilter)
{
    // The flags decide which column is filtered, and f1 goes first: the row with ID 99 and all
    // flags set still expects typeID = 3, so its ID plays no part. With no flag set, the filter is
    // the solar system, just as with f4.
    const struct {
        uint32_t id;
        bool f1, f2, f3, f4;
        const char* where;
    } cases[] = {
        {10000016, true, false, false, false, "typeID = 3"},
        {99, true, true, true, true, "typeID = 3"},
        {10000016, false, true, false, false, "regionID = 10000016"},
        {20000206, false, false, true, false, "constellationID = 20000206"},
        {30001407, false, false, false, true, "solarSystemID = 30001407"},
        {30001407, false, false, false, false, "solarSystemID = 30001407"},
    };
    for (const auto& c : cases) {
        PyRep* value = mDB.GetMapObjects(c.id, c.f1, c.f2, c.f3, c.f4);
        ASSERT_NE(nullptr, value) << c.where;
        ASSERT_TRUE(value->IsObjectEx());
        // This result is an ObjectEx, a shape Table does not read, so its rows are counted
        // directly. The reference points into value and ends with the release below.
        const PyList& rows = value->AsObjectEx()->list();
        // The expected number comes from the same database, so the test does not depend on the
        // seed's size. The later check for emptiness is needed because 0 would equal 0 if the seed
        // had no such rows.
        EXPECT_EQ(Value(std::string("SELECT COUNT(*) FROM mapDenormalize WHERE ") + c.where),
                  std::to_string(rows.size()))
            << c.where;
        EXPECT_FALSE(rows.empty()) << c.where;
        PyDecRef(value);
    }
}

TEST_F(ConfigDBTest, MapOfOneSystem)
{
    PyRep* value = mDB.GetMap(30001407);
    ASSERT_NE(nullptr, value);
    const Table t(value);
    EXPECT_EQ("itemID,itemName,typeID,x,y,z,locationID,orbitID,destinations,xMin,xMax,yMin,yMax,zMin,zMax,luminosity",
              t.columns);
    ASSERT_EQ(Value("SELECT COUNT(*) FROM mapDenormalize WHERE solarSystemID = 30001407"),
              std::to_string(t.lines.size()));
    for (const PyList* line : t.lines) {
        EXPECT_EQ("30001407", ValueText(line->GetItem(6)));
        // Columns 7 to 15, orbitID to luminosity, are part of the header but carry no value in any
        // row.
        for (size_t i = 7; i < 16; ++i)
            EXPECT_EQ("None", ValueText(line->GetItem(i))) << i;
    }
    PyDecRef(value);

    PyRep* stations = mDB.GetStationSolarSystemsByOwner(1000044);
    ASSERT_NE(nullptr, stations);
    const Table s(stations);
    EXPECT_EQ("corporationID,solarSystemID", s.columns);
    ASSERT_EQ(1u, s.lines.size());
    EXPECT_EQ("30001407", ValueText(s.lines[0]->GetItem(1)));
    PyDecRef(stations);
}

TEST_F(ConfigDBTest, CelestialStatisticsByGroup)
{
    // The columns depend on what kind of object the ID names. For example, 40088002 and 40088003
    // differ only in eccentricity, and 40088001 has no orbit columns at all.
    const struct {
        uint32_t id;
        const char* columns;
    } cases[] = {
        {40088001, "temperature,spectralClass,luminosity,age,radius"},
        {40088002, "temperature,Orbit Radius,eccentricity,mass,density,Surface Gravity,Escape Velocity,Orbit Period,"
                   "pressure,radius"},
        {40088003,
         "temperature,Orbit Radius,mass,density,Surface Gravity,Escape Velocity,Orbit Period,pressure,radius"},
        {40088004, "Orbit Radius,eccentricity,mass,density,Orbit Period"},
    };
    for (const auto& c : cases) {
        PyRep* value = mDB.GetCelestialStatistic(c.id);
        ASSERT_NE(nullptr, value) << c.id;
        const Table t(value);
        EXPECT_EQ(c.columns, t.columns) << c.id;
        ASSERT_EQ(1u, t.lines.size()) << c.id;
        PyDecRef(value);
    }
    PyRep* sun = mDB.GetCelestialStatistic(40088001);
    const std::string temperature = ValueText(Table(sun).lines[0]->GetItem(0));
    // The unit is part of the text, so the value is a string and not a number. It needs at least
    // two characters, or substr would throw.
    EXPECT_EQ(" K", temperature.substr(temperature.size() - 2));
    PyDecRef(sun);

    // The log type is switched on first because the checks below search the captured output for
    // its messages.
    LogTypeEnable(SERVICE__ERROR);
    PyRep* gate = nullptr;
    // The lambda captures by reference, so the result gets out of the captured call. This ID
    // exists but belongs to a group without statistics, while 123 below is not found at all. Both
    // answer null and differ only in the message.
    std::string out = CapturedOutput([&] { gate = mDB.GetCelestialStatistic(50001001); });
    EXPECT_EQ(nullptr, gate);
    EXPECT_NE(std::string::npos, out.find("Invalid object groupID (10) for 50001001")) << out;
    PyRep* nothing = nullptr;
    out = CapturedOutput([&] { nothing = mDB.GetCelestialStatistic(123); });
    EXPECT_EQ(nullptr, nothing);
    EXPECT_NE(std::string::npos, out.find("Unable to find celestial object 123")) << out;
}

TEST_F(ConfigDBTest, UnitsAndLanguages)
{
    PyRep* units = mDB.GetUnits();
    ASSERT_NE(nullptr, units);
    ASSERT_TRUE(units->IsObject());
    // An IndexRowset keeps its rows in a dictionary keyed by the idName column, so Table cannot
    // read it. Equal counts also show that no two units share an ID, as they would collapse into
    // one entry.
    EXPECT_EQ("util.IndexRowset", units->AsObject()->GetType()->content());
    const PyDict* d = units->AsObject()->GetArgs()->AsDict();
    EXPECT_EQ("unitID", ValueText(d->GetItemString("idName")));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM qaxUnits"), std::to_string(d->GetItemString("items")->AsDict()->size()));
    PyDecRef(units);

    PyRep* languages = mDB.ListLanguages();
    ASSERT_NE(nullptr, languages);
    EXPECT_EQ("languageID,languageName,translatedLanguageName", Table(languages).columns);
    PyDecRef(languages);

    // The language is matched as plain text. Put raw into the SQL, a quote would end the string
    // early, the OR would match other rows and a trailing backslash would swallow the closing
    // quote. Each must give a rowset with no lines, and not null, which would mean a failed query.
    const struct {
        const char* lang;
        size_t rows;
    } cases[] = {{"EN", 2}, {"E'N", 0}, {"EN' OR '1'='1", 0}, {"EN\\", 0}};
    for (const auto& c : cases) {
        PyRep* texts = mDB.GetTextsForGroup(c.lang, 1);
        ASSERT_NE(nullptr, texts) << c.lang;
        const Table t(texts);
        EXPECT_EQ("textLabel,text", t.columns);
        EXPECT_EQ(c.rows, t.lines.size()) << c.lang;
        PyDecRef(texts);
    }
}

TEST_F(ConfigDBTest, QueryErrorsAnswerNull)
{
    LogTypeEnable(SERVICE__ERROR);
    // Hiding the table makes the query itself fail, which is different from finding no rows: the
    // answer is null instead of an empty rowset.
    ASSERT_TRUE(TestDatabase::Exec("RENAME TABLE qaxStaticOwners TO hiddenOwners"));
    PyRep* owners = nullptr;
    const std::string out = CapturedOutput([&] { owners = mDB.GetMultiOwnersEx({98000701}); });
    // The name is restored before the results are checked, so a failed check cannot leave later
    // tests without the table.
    ASSERT_TRUE(TestDatabase::Exec("RENAME TABLE hiddenOwners TO qaxStaticOwners"));
    EXPECT_EQ(nullptr, owners);
    // The message is searched in two pieces, the method name and the error text, which leaves the
    // part between them open.
    EXPECT_NE(std::string::npos, out.find("ConfigDB::GetMultiOwnersEx(")) << out;
    EXPECT_NE(std::string::npos, out.find("): Error in query: ")) << out;
}

}  // namespace
