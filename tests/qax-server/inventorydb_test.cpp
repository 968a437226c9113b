/*
 * These tests run the inventory database layer against a live SQL database and compare what it
 * returns or stores with known seed rows. The usual path is to change rows with raw SQL through
 * TestDatabase::Exec, call the InventoryDB taken from the fixture's factory, then check the filled
 * struct or read the stored cell back as text with Value. Failures are provoked in the schema
 * itself, by CHECK constraints, a foreign key or renamed tables, so that the error handling and
 * rollback run for real. Several tests leave rows or constraints behind and count on untouched
 * seed data at their start, so they depend on the database being restored between them.
 */
#include "ItemTestSupport.h"

#include "qax-server/inventory/CharacterRecords.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/ItemClassRecords.h"
#include "support/LogCapture.h"

namespace {

class InventoryDBTest : public ItemTest
{
protected:
    InventoryDB& db() { return factory->db(); }
};

/************************************************************************/
/* Item rows                                                            */
/************************************************************************/
TEST_F(InventoryDBTest, ItemRowsBySourceOfTheIdRange)
{
    // The two ids lie just outside the static range: 9999999 is one below 10000000, and 64000000
    // is one above 63999999. Only these two rows come from entity; the second leaves owner and
    // location NULL to show what the reader puts in their place.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, quantity,"
                                   " x, customInfo) VALUES (9999999, 'Low', 34, 140000001, 60004420, 4, 3, 1.5, NULL),"
                                   " (64000000, 'High', 35, NULL, NULL, 5, 7, 0, 'info')"));
    // Each case holds the complete expected item. A NULL customInfo reads as an empty string, and
    // a NULL owner or location reads as 1. The static ids have no quantity or singleton state of
    // their own here, so they are expected as singletons with quantity 1. Their location is the
    // enclosing object, as with 20000206, which lies in 10000016.
    const struct {
        uint32_t id;
        const char* name;
        uint32_t typeID, ownerID, locationID, flag;
        bool singleton;
        int32_t quantity;
        double x;
        const char* customInfo;
    } cases[] = {
        {9999999, "Low", 34, seed::kCharacter, seed::kStation, 4, false, 3, 1.5, ""},
        {64000000, "High", 35, 1, 1, 5, false, 7, 0, "info"},
        {10000016, "Brannholt Reach", 3, 500001, 1, 0, true, 1, -1.21e17, ""},
        {20000206, "Aldermoor Cluster", 4, 500001, 10000016, 0, true, 1, -1.215e17, ""},
        {30001409, "Cindral", 5, 1, 20000207, 0, true, 1, -1.1960e17, ""},  // no faction: owner 1
        {40088002, "Aldermoor I", 11, 1, seed::kSystem, 0, true, 1, 120000000000, ""},
        {50001001, "Stargate (Brask)", 16, 500001, seed::kSystem, 0, true, 1, 250000000000, ""},
        {50001004, "Stargate (Brask)", 16, 1, 30001409, 0, true, 1, -230000000000, ""},
        {60004420, "Aldermoor I - Navigation Guild Relay", 1529, seed::kCorporation, seed::kSystem, 0, true, 1,
         120010000000, ""},
    };
    for (const auto& c : cases) {
        // Adds the id to any failure message inside the loop, since the expectations below are the
        // same lines for every case.
        SCOPED_TRACE(c.id);
        ItemData d;
        ASSERT_TRUE(db().GetItem(c.id, d));
        EXPECT_EQ(c.name, d.itemName);
        EXPECT_EQ(c.typeID, d.typeID);
        EXPECT_EQ(c.ownerID, d.ownerID);
        EXPECT_EQ(c.locationID, d.locationID);
        EXPECT_EQ(c.flag, d.flag);
        EXPECT_EQ(c.singleton, d.singleton);
        EXPECT_EQ(c.quantity, d.quantity);
        EXPECT_DOUBLE_EQ(c.x, d.position.x);
        EXPECT_EQ(c.customInfo, d.customInfo);
    }
    // The sevens are markers: after two failed lookups ownerID must still be 7, so a miss does not
    // overwrite the caller's data. 10000000 falls inside the static range and 150000000 outside
    // it, so a miss is tried on both sides.
    ItemData untouched(34, 7, 7, 7, 7);
    EXPECT_FALSE(db().GetItem(10000000, untouched));
    EXPECT_FALSE(db().GetItem(150000000, untouched));
    EXPECT_EQ(7u, untouched.ownerID);
}

TEST_F(InventoryDBTest, ItemWritesEscapeTextsAndSpareStaticObjects)
{
    // The texts mix single quotes, double quotes and backslashes. The custom info ends in a
    // backslash followed by the letter n, not a line break; without escaping, MySQL would read
    // that pair as a newline and the comparison below would fail.
    ItemData data("O'Brien \\ \"Cargo\"", 34, seed::kCharacter, seed::kStation, 4, false, false, 12,
                  GPoint(1.23456789, -2, 3), "it's \\n");
    const uint32_t id = db().NewItem(data);
    ASSERT_NE(0u, id);
    ItemData back;
    ASSERT_TRUE(db().GetItem(id, back));
    EXPECT_EQ(data.itemName, back.itemName);
    EXPECT_EQ(data.customInfo, back.customInfo);
    // Coordinates go into the statement as text with a fixed number of decimals, so 1.23456789
    // comes back rounded to 1.234568. Compare saved positions with the rounded value, not the
    // original one.
    EXPECT_DOUBLE_EQ(1.234568, back.position.x);  // six decimals

    back.quantity = 13;
    // If this name reached the server unescaped, its quote would end the string and the rest would
    // be read as SQL. It has to be stored letter for letter, and the row must still be there to be
    // read.
    back.itemName = "'; DELETE FROM entity; --";
    ASSERT_TRUE(db().SaveItem(id, back));
    EXPECT_EQ(back.itemName, Value("SELECT itemName FROM entity WHERE itemID = " + std::to_string(id)));
    EXPECT_EQ("13", Value("SELECT quantity FROM entity WHERE itemID = " + std::to_string(id)));

    // First and last id of the static range. Both calls must answer false, because these objects
    // are described by static tables and not by entity rows.
    for (uint32_t staticID : {10000000u, 63999999u}) {
        EXPECT_FALSE(db().SaveItem(staticID, back));
        EXPECT_FALSE(db().DeleteItem(staticID));
    }
    EXPECT_EQ("Aldermoor I - Navigation Guild Relay", Value("SELECT stationName FROM staStations WHERE stationID = 60004420"));
    // 64000000 is the first id past the static range, so the same two calls that were refused
    // above must now go through. This pins the upper bound exactly.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO entity (itemID, typeID) VALUES (64000000, 34)"));
    EXPECT_TRUE(db().SaveItem(64000000, back));
    EXPECT_TRUE(db().DeleteItem(64000000));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID = 64000000"));

    // A failed insert answers 0.
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE entity ADD CONSTRAINT failing CHECK (itemName <> 'bad')"));
    ItemData bad("bad", 34, seed::kCharacter, seed::kStation, 4, false, false, 1);
    EXPECT_EQ(0u, db().NewItem(bad));
}

TEST_F(InventoryDBTest, ContentsAppendToTheList)
{
    // The list starts with two entries so that a call which cleared or overwrote it would be
    // noticed: 2 old entries plus 3 found ones make 5.
    std::vector<uint32_t> ids{1, 2};
    EXPECT_TRUE(db().GetItemContents(seed::kShip, ids));
    ASSERT_EQ(5u, ids.size());
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), std::vector<uint32_t>(ids.begin(), ids.begin() + 2));
    // Compared as a set because the order of the found ids is not part of what is being checked.
    EXPECT_EQ((std::set<uint32_t>{seed::kCharacter, seed::kAutocannon, seed::kDrennite}),
              std::set<uint32_t>(ids.begin() + 2, ids.end()));
    std::vector<uint32_t> cargo;
    // The second argument narrows the search to one flag, which leaves only one of the three items
    // above.
    EXPECT_TRUE(db().GetItemContents(seed::kShip, 5, cargo));
    EXPECT_EQ(std::vector<uint32_t>{seed::kDrennite}, cargo);
    // Adding an owner who has nothing under this flag finds no rows. The call still answers true,
    // and the list keeps the one entry from the call before.
    EXPECT_TRUE(db().GetItemContents(seed::kShip, 5, seed::kOtherCharacter, cargo));
    EXPECT_EQ(1u, cargo.size());
    // An id without contents is a success with nothing appended. Callers can therefore read false
    // as a failed query and not as an empty container.
    std::vector<uint32_t> none{9};
    EXPECT_TRUE(db().GetItemContents(123456, none));
    EXPECT_EQ(std::vector<uint32_t>{9}, none);
}

/************************************************************************/
/* Type tables and blueprints                                           */
/************************************************************************/
TEST_F(InventoryDBTest, TypeTables)
{
    BlueprintTypeData bp;
    ASSERT_TRUE(db().GetBlueprintType(2047, bp));
    EXPECT_EQ(0u, bp.parentBlueprintTypeID);  // NULL
    EXPECT_EQ(2046u, bp.productTypeID);
    EXPECT_DOUBLE_EQ(0.1, bp.wasteFactor);  // 10 per cent
    EXPECT_EQ(100u, bp.maxProductionLimit);

    ShipTypeData ship;
    ASSERT_TRUE(db().GetShipType(601, ship));
    EXPECT_EQ(484u, ship.weaponTypeID);
    EXPECT_EQ(3327u, ship.skillTypeID);
    // Type 34 is no ship, so the lookup must answer false even though the struct still holds the
    // data of 601.
    EXPECT_FALSE(db().GetShipType(34, ship));

    StationTypeData station;
    ASSERT_TRUE(db().GetStationType(1529, station));
    EXPECT_EQ(0u, station.hangarGraphicID);
    EXPECT_DOUBLE_EQ(3000.0, station.dockEntry.z);
    EXPECT_DOUBLE_EQ(1.0, station.dockOrientation.z);
    EXPECT_EQ(8u, station.officeSlots);

    uint32_t typeID = 0, bloodlineID = 0;
    // The bloodline and character type lookups run in opposite directions: this one goes from
    // bloodline 3 to its type, the next from type 1373 to bloodline 1 together with its data.
    EXPECT_TRUE(db().GetCharacterTypeByBloodline(3, typeID));
    EXPECT_EQ(1378u, typeID);
    CharacterTypeData bloodline;
    EXPECT_TRUE(db().GetCharacterType(1373, bloodlineID, bloodline));
    EXPECT_EQ(1u, bloodlineID);
    EXPECT_EQ("Kithmar", bloodline.bloodlineName);
    EXPECT_EQ(601u, bloodline.shipTypeID);
    EXPECT_FALSE(db().GetBloodlineByCharacterType(34, bloodlineID));

    BlueprintData data;
    ASSERT_TRUE(db().GetBlueprint(seed::kBlueprint, data));
    // The count of remaining runs is signed, and -1 has to survive the read unchanged.
    EXPECT_EQ(-1, data.licensedProductionRunsRemaining);
    data.copy = true;
    data.materialLevel = 4;
    // The caller supplies the id here, unlike NewItem, which hands one back. The data read from
    // the seed blueprint is reused as the content of the new row.
    ASSERT_TRUE(db().NewBlueprint(150000000, data));
    data.materialLevel = 9;
    ASSERT_TRUE(db().SaveBlueprint(150000000, data));
    EXPECT_EQ("9", Value("SELECT materialLevel FROM invBlueprints WHERE blueprintID = 150000000"));
    // Another blueprint's row must still hold 0. A save without a condition on the id would have
    // set it to 9 as well.
    EXPECT_EQ("0", Value("SELECT materialLevel FROM invBlueprints WHERE blueprintID = 140000008"));
    EXPECT_TRUE(db().DeleteBlueprint(150000000));
    EXPECT_FALSE(db().GetBlueprint(150000000, data));
}

TEST_F(InventoryDBTest, TypeAttributesKeepTheLow32BitsOfIntegers)
{
    // Each row fills one of the two value columns and leaves the other NULL, so the loader has to
    // pick the column that is set: the integer for attribute 9, the real for attribute 10.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO dgmTypeAttributes VALUES (34, 9, -5, NULL), (34, 10, NULL, 2.25)"));
    // The manager is replaced after the insert so that values cached earlier cannot hide the new
    // rows. The reset destroys the old object, so the global pointer must be set to the new one
    // before GetType uses it.
    cache.reset(new DgmTypeAttrMgr);
    sDgmTypeAttrMgr = cache.get();
    const ItemType* type = factory->GetType(34);
    ASSERT_NE(nullptr, type);
    // As an unsigned 32-bit number -5 is 4294967291, so this fails if the sign is lost on the way
    // from the column to the attribute.
    EXPECT_EQ(-5, type->attributes.GetInt(9));
    EXPECT_DOUBLE_EQ(2.25, type->attributes.GetReal(10));
    // A type without a set keeps its five row values.
    TypeAttributeMgr none(*type);
    // Having no attribute rows counts as success, and nothing is added to either container.
    EXPECT_TRUE(db().LoadTypeAttributes(99999, none));
    EXPECT_TRUE(none.ints().empty() && none.reals().empty());
}

/************************************************************************/
/* Characters                                                           */
/************************************************************************/
TEST_F(InventoryDBTest, CharacterRows)
{
    CharacterData data;
    ASSERT_TRUE(db().GetCharacter(seed::kCharacter, data));
    EXPECT_EQ(1u, data.accountID);
    EXPECT_EQ("No Title", data.title);
    EXPECT_TRUE(data.gender);
    EXPECT_DOUBLE_EQ(5000000.0, data.balance);
    EXPECT_EQ(seed::kCorporation, data.corporationID);
    EXPECT_EQ(0u, data.allianceID);
    // The value is far beyond 32 bits, so the whole path from column to field has to be 64 bits
    // wide.
    EXPECT_EQ(133485408000000000ULL, data.corporationDateTime);

    CorpMemberInfo corp;
    ASSERT_TRUE(db().GetCorpMemberInfo(seed::kCharacter, corp));
    EXPECT_EQ(seed::kStation, corp.corporationHQ);

    CharacterAppearance look;
    ASSERT_TRUE(db().GetCharacterAppearance(seed::kCharacter, look));
    // The optional appearance values keep SQL NULL apart from a stored number. IsNull_ has to be
    // asked first, since a plain getter could not tell a missing value from a real one.
    EXPECT_TRUE(look.IsNull_accessoryID());
    EXPECT_EQ(1u, look.Get_beardID());
    EXPECT_DOUBLE_EQ(0.5, look.Get_morph1n());
    EXPECT_TRUE(look.IsNull_morph1s());

    data.title = "Captain 'Ace' \\o/";
    data.balance = 12.5;
    ASSERT_TRUE(db().SaveCharacter(seed::kCharacter, data));
    CharacterData back;
    ASSERT_TRUE(db().GetCharacter(seed::kCharacter, back));
    EXPECT_EQ(data.title, back.title);
    EXPECT_DOUBLE_EQ(12.5, back.balance);

    // The value is 2^63 + 1, or 9223372036854775809, which is above the signed 64-bit maximum. It
    // reads back correctly only if the mask is written as an unsigned number.
    corp.rolesAtAll = 0x8000000000000001ULL;
    ASSERT_TRUE(db().SaveCorpMemberInfo(seed::kCharacter, corp));
    EXPECT_EQ("9223372036854775809", Value("SELECT rolesAtAll FROM character_ WHERE characterID = 140000001"));

    // A corporation without a row: no headquarters.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET corporationID = 999 WHERE characterID = 140000001"));
    // The character is still found although corporation 999 has no row. The same struct held a
    // headquarters from the earlier read, so the 0 also shows that the field is reset and not left
    // stale.
    ASSERT_TRUE(db().GetCorpMemberInfo(seed::kCharacter, corp));
    EXPECT_EQ(0u, corp.corporationHQ);
    EXPECT_FALSE(db().GetCharacter(150000000, data));
}

TEST_F(InventoryDBTest, NewCharacterIsOneTransaction)
{
    CharacterData data;
    data.accountID = 1;
    data.title = "It's me";
    data.corporationID = seed::kCorporation;
    data.stationID = seed::kStation;
    CharacterAppearance look;
    look.costumeID = 3;
    look.Set_morph1n(0.5);
    look.Set_beardID(7);
    CorpMemberInfo corp;
    // Bit 40 is 1099511627776, which a 32-bit role field would drop.
    corp.corpRole = 1ULL << 40;
    const std::string members = "SELECT memberCount FROM corporation WHERE corporationID = 1000044";
    const std::string before = Value(members);

    // The employment row cannot be written: nothing is.
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE chrEmployment ADD CONSTRAINT failing CHECK (characterID <> 150000001)"));
    EXPECT_FALSE(db().NewCharacter(150000001, data, look, corp));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM character_ WHERE characterID = 150000001"));
    EXPECT_EQ(before, Value(members));
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE chrEmployment DROP CONSTRAINT failing"));

    // The same arguments succeed once the constraint is gone, which also shows that the failed
    // attempt left no row to collide with.
    ASSERT_TRUE(db().NewCharacter(150000001, data, look, corp));
    const std::string where = " FROM character_ WHERE characterID = 150000001";
    EXPECT_EQ("It's me", Value("SELECT title" + where));
    EXPECT_EQ("No petition", Value("SELECT petitionMessage" + where));
    EXPECT_EQ("1099511627776", Value("SELECT corpRole" + where));
    EXPECT_EQ("0.5", Value("SELECT morph1n" + where));
    EXPECT_EQ("7", Value("SELECT beardID" + where));
    EXPECT_EQ("NULL", Value("SELECT accessoryID" + where));
    // The sum counts NULLs over the 21 optional columns. Only beardID and morph1n were set, so 19
    // are NULL, and the added 2 brings the total to 21. A new optional column has to be added to
    // this list by hand.
    EXPECT_EQ("21", Value("SELECT (accessoryID IS NULL) + (beardID IS NULL) + (decoID IS NULL) + (lipstickID IS NULL)"
                          " + (makeupID IS NULL) + (morph1n IS NULL) + (morph1s IS NULL) + (morph1w IS NULL)"
                          " + (morph1e IS NULL) + (morph2n IS NULL) + (morph2s IS NULL) + (morph2w IS NULL)"
                          " + (morph2e IS NULL) + (morph3n IS NULL) + (morph3s IS NULL) + (morph3w IS NULL)"
                          " + (morph3e IS NULL) + (morph4n IS NULL) + (morph4s IS NULL) + (morph4w IS NULL)"
                          " + (morph4e IS NULL) + 2" + where));
    EXPECT_EQ(std::to_string(std::stoi(before) + 1), Value(members));
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM chrEmployment WHERE characterID = 150000001"));

    // A huge optional real is written whole.
    look.Set_morph2n(1e20);
    ASSERT_TRUE(db().SaveCharacterAppearance(150000001, look));
    EXPECT_EQ("1e20", Value("SELECT morph2n" + where));
}

TEST_F(InventoryDBTest, DeleteCharacterEmptiesItsTables)
{
    const std::string members = "SELECT memberCount FROM corporation WHERE corporationID = 1000044";
    const int before = std::stoi(Value(members));
    // Each entry is the tail of a query, a table name with its condition, and is appended to
    // SELECT COUNT(*) FROM in both loops below. The id is spelled out because these are plain
    // string literals.
    const char* tables[] = {"qaxMail WHERE channelID = 140000001 OR senderID = 140000001",
                            "crpCharShares WHERE characterID = 140000001",
                            "bookmarks WHERE ownerID = 140000001",
                            "market_journal WHERE characterID = 140000001",
                            "market_orders WHERE charID = 140000001",
                            "market_transactions WHERE clientID = 140000001",
                            "chrStandings WHERE characterID = 140000001",
                            "chrNPCStandings WHERE characterID = 140000001",
                            "chrEmployment WHERE characterID = 140000001",
                            "chrSkillQueue WHERE characterID = 140000001",
                            "character_ WHERE characterID = 140000001"};

    // When the character row cannot go, nothing goes.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE holds (characterID INT NOT NULL, FOREIGN KEY (characterID)"
                                   " REFERENCES character_ (characterID)) ENGINE=InnoDB;"
                                   "INSERT INTO holds VALUES (140000001)"));
    EXPECT_FALSE(db().DeleteCharacter(seed::kCharacter));
    // Besides proving the rollback, this shows that every listed table had rows for the character.
    // Without that, the check for 0 after the real delete would prove nothing.
    for (const char* t : tables)
        EXPECT_NE("0", Value(std::string("SELECT COUNT(*) FROM ") + t)) << t;
    EXPECT_EQ(before, std::stoi(Value(members)));
    // The reference has to go first, or the delete below would fail for the same reason.
    ASSERT_TRUE(TestDatabase::Exec("DROP TABLE holds"));

    EXPECT_TRUE(db().DeleteCharacter(seed::kCharacter));
    for (const char* t : tables)
        EXPECT_EQ("0", Value(std::string("SELECT COUNT(*) FROM ") + t)) << t;
    // Mail details are looked up by message and not by character, so they do not fit the list
    // above and get their own check.
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM qaxMailDetails WHERE messageID = 1"));
    EXPECT_EQ(before - 1, std::stoi(Value(members)));
}

TEST_F(InventoryDBTest, SkillQueueInOrderAndSavedAsOne)
{
    std::vector<InventoryDB::QueuedSkill> queue;
    // The rows go in with order 2, 0, 1, so the expected result only appears if the reader sorts
    // by orderIndex.
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM chrSkillQueue;"
                                   "INSERT INTO chrSkillQueue VALUES (140000001, 2, 3380, 5), (140000001, 0, 3300, 1),"
                                   " (140000001, 1, 3301, 2)"));
    ASSERT_TRUE(db().GetSkillQueue(seed::kCharacter, queue));
    ASSERT_EQ(3u, queue.size());
    EXPECT_EQ(3300u, queue[0].typeID);
    EXPECT_EQ(3380u, queue[2].typeID);
    EXPECT_EQ(5, queue[2].level);

    queue = {{3327, 2}, {3386, 1}, {3301, 4}};
    // The position in the vector becomes the orderIndex, counted from 0, and the new list replaces
    // the old one entirely.
    ASSERT_TRUE(db().SaveSkillQueue(seed::kCharacter, queue));
    EXPECT_EQ("0:3327,1:3386,2:3301",
              Value("SELECT GROUP_CONCAT(orderIndex, ':', typeID ORDER BY orderIndex) FROM chrSkillQueue"
                    " WHERE characterID = 140000001"));

    // An insert that fails leaves the stored queue as it was.
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE chrSkillQueue ADD CONSTRAINT failing CHECK (level <= 5)"));
    std::vector<InventoryDB::QueuedSkill> bad = {{3300, 1}, {3301, 9}};
    EXPECT_FALSE(db().SaveSkillQueue(seed::kCharacter, bad));
    EXPECT_EQ("3", Value("SELECT COUNT(*) FROM chrSkillQueue WHERE characterID = 140000001"));

    // An empty queue is a valid save that only clears the rows. It must not end in an INSERT
    // without values, which the server would reject.
    ASSERT_TRUE(db().SaveSkillQueue(seed::kCharacter, {}));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM chrSkillQueue WHERE characterID = 140000001"));
}

/************************************************************************/
/* Celestial objects, systems, stations                                 */
/************************************************************************/
TEST_F(InventoryDBTest, CelestialSystemAndStationRows)
{
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO entity (itemID, typeID) VALUES (64000000, 23)"));
    // The cases cover a celestial, a station and an entity row. The last has no security or
    // celestial index of its own and gets 1.0 and 0.
    const struct {
        uint32_t id;
        double radius, security;
        uint8_t celestialIndex;
    } cases[] = {
        {40088002, 6000000, 0.9, 1},
        {60004420, 15000, 0.9, 1},
        {64000000, 300, 1.0, 0},  // a dynamic item: its type's radius
    };
    for (const auto& c : cases) {
        CelestialObjectData d;
        ASSERT_TRUE(db().GetCelestialObject(c.id, d)) << c.id;
        EXPECT_DOUBLE_EQ(c.radius, d.radius) << c.id;
        EXPECT_DOUBLE_EQ(c.security, d.security) << c.id;
        EXPECT_EQ(c.celestialIndex, d.celestialIndex) << c.id;
    }
    CelestialObjectData none;
    EXPECT_FALSE(db().GetCelestialObject(150000000, none));

    SolarSystemData system;
    ASSERT_TRUE(db().GetSolarSystem(30001409, system));
    // Here a missing faction stays 0, whereas GetItem reports owner 1 for this same system.
    EXPECT_EQ(0u, system.factionID);
    EXPECT_DOUBLE_EQ(0.3, system.security);
    EXPECT_EQ("D", system.securityClass);

    StationData station;
    ASSERT_TRUE(db().GetStation(seed::kStation, station));
    EXPECT_EQ(10000u, station.officeRentalCost);
    EXPECT_DOUBLE_EQ(0.05, station.reprocessingStationsTake);
    EXPECT_EQ(4, station.reprocessingHangarFlag);
}

/************************************************************************/
/* Fitting                                                              */
/************************************************************************/
TEST_F(InventoryDBTest, SlotKindsAndFreeSlots)
{
    // The types are chosen to give each kind from 0 to 3 once, plus two types for which no slot
    // kind is found.
    const struct {
        uint32_t typeID;
        bool found;
        uint32_t kind;
    } kinds[] = {{26000, true, 0}, {2046, true, 1}, {399, true, 2}, {484, true, 3}, {34, false, 0}, {99999, false, 0}};
    for (const auto& k : kinds) {
        // Kind 0 is a valid answer, so the variable starts at 77 to show that the call really
        // wrote the 0. On a miss the value is not checked.
        uint32_t kind = 77;
        EXPECT_EQ(k.found, InventoryDB::GetModuleSlotKind(k.typeID, kind)) << k.typeID;
        if (k.found) {
            EXPECT_EQ(k.kind, kind) << k.typeID;
        }
    }
    uint32_t typeID = 0;
    EXPECT_TRUE(InventoryDB::GetItemTypeID(seed::kAutocannon, typeID));
    EXPECT_EQ(484u, typeID);
    EXPECT_FALSE(InventoryDB::GetItemTypeID(150000000, typeID));

    // A failed query answers false at once: its own line, and no "not found" after it.
    {
        LogCapture log;
        // With the tables renamed the queries fail outright instead of returning no rows, which is
        // the difference this block is about.
        ASSERT_TRUE(TestDatabase::Exec("RENAME TABLE entity TO entity_away, invTypes TO invTypes_away"));
        uint32_t kind = 0;
        EXPECT_FALSE(InventoryDB::GetItemTypeID(seed::kAutocannon, typeID));
        EXPECT_FALSE(InventoryDB::GetModuleSlotKind(2046, kind));
        // Bringing invTypes back lets the group lookup succeed, so the next call gets as far as
        // its second query, on dgmTypeEffects, and fails there.
        ASSERT_TRUE(TestDatabase::Exec("RENAME TABLE entity_away TO entity, invTypes_away TO invTypes,"
                                       " dgmTypeEffects TO dgmTypeEffects_away"));
        EXPECT_FALSE(InventoryDB::GetModuleSlotKind(2046, kind));
        // The table must be back in place before the fitting checks below.
        ASSERT_TRUE(TestDatabase::Exec("RENAME TABLE dgmTypeEffects_away TO dgmTypeEffects"));
        EXPECT_TRUE(log.Contains("Failed to query for itemID = 140000009")) << log.Text();
        EXPECT_TRUE(log.Contains("Failed to get groupID for typeID = 2046")) << log.Text();
        EXPECT_TRUE(log.Contains("Failed to get slot for typeID = 2046")) << log.Text();
        EXPECT_FALSE(log.Contains("not found")) << log.Text();
    }

    RefPtr<TestHolder> ship = factory->GetShip<TestHolder>(seed::kShip);
    ASSERT_TRUE(ship);
    // Attribute 14 sets how many slots of kind 3 the ship has. With 3, the usable flags are 27, 28
    // and 29.
    ship->SetAttribute(14, 3, false);
    ItemData fitted(484, seed::kCharacter, seed::kShip, 28, "");
    ASSERT_TRUE(factory->SpawnItem(fitted));
    uint32_t flag = 0;
    EXPECT_TRUE(InventoryDB::FindFreeSlot(3, ship, flag));  // 27 and 28 are taken
    EXPECT_EQ(29u, flag);
    ItemData third(484, seed::kCharacter, seed::kShip, 29, "");
    ASSERT_TRUE(factory->SpawnItem(third));
    // All three flags are now taken, and 30 lies beyond the ship's count, so no slot is offered.
    EXPECT_FALSE(InventoryDB::FindFreeSlot(3, ship, flag));
    // 9 is not a known slot kind and must be answered with false as well.
    EXPECT_FALSE(InventoryDB::FindFreeSlot(9, ship, flag));
}

}  // namespace
