/*
 * Drives the character service through its named calls and compares the answers, printed as text,
 * with the database rows and with the items the factory has loaded. The fixture registers the
 * services on top of the item test setup and puts the seed's character in play; creation and
 * deletion are tested after that character has left the game. Refused or failed calls are checked
 * by taking a row-count snapshot before and comparing it afterwards. The last two tests use the
 * name set and the appearance builder without the fixture, so the name set test opens and seeds
 * the database itself.
 */
#include "ItemTestSupport.h"

#include "FreshSingleton.h"
#include "qax-server/character/CharUnboundMgrService.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/CharacterDB.h"
#include "qax-server/character/CharacterService.h"
#include "qax-server/ship/Ship.h"

namespace {

using namespace qaxtest;

// Rows a refused or failed call must leave as they are.
std::string Snapshot()
{
    // Joining the counts with '/' lets one string comparison cover nine figures. A count shows
    // rows added or removed but not rows changed in place; memberCount is the one figure read as a
    // stored value. CONCAT gives NULL if one part is NULL, so corporation 1000044 must exist.
    return Value("SELECT CONCAT((SELECT COUNT(*) FROM entity), '/', (SELECT COUNT(*) FROM character_), '/',"
                 " (SELECT COUNT(*) FROM entity_attributes), '/', (SELECT COUNT(*) FROM chrEmployment), '/',"
                 " (SELECT memberCount FROM corporation WHERE corporationID = 1000044), '/',"
                 " (SELECT COUNT(*) FROM chrNotes), '/', (SELECT COUNT(*) FROM chrOwnerNote), '/',"
                 " (SELECT COUNT(*) FROM chrSkillQueue), '/', (SELECT COUNT(*) FROM invBlueprints))");
}

// Holds a counted reference to the character in play. A test that calls LeaveTheGame() must not
// use `character` afterwards, because it is empty from then on.
class CharacterServiceTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a setup that was never finished.
        if (HasFatalFailure())
            return;
        RegisterCharacterClasses(factory->classes());
        RegisterShipClasses(factory->classes());
        // The set takes its names from the database while it is being made, so the seed rows have
        // to be in place by now.
        FreshSingleton<CharacterNameSet>::Make();
        services->RegisterService(new CharacterService(services.get()));
        services->RegisterService(new CharUnboundMgrService(services.get()));
        character = factory->GetCharacter(seed::kCharacter);
        // Stops here if the seed character did not load, before the client is given an empty
        // reference.
        ASSERT_TRUE(character);
        client->SetChar(character);
    }
    void TearDown() override
    {
        // The fixture lets go of its reference first, so that it keeps no character alive while
        // the base takes its setup apart. The name set goes last and is there during the whole
        // base teardown.
        character = RefPtr<Character>();
        ItemTest::TearDown();
        FreshSingleton<CharacterNameSet>::Drop();
    }
    std::string Call(const char* method, PyTuple* args) { return CallText("character", method, args); }
    // The player on the character screen: no character selected.
    void LeaveTheGame()
    {
        // The character is held in two places, the client and the fixture, and its id also stands
        // in the session. All three are cleared, or a call could still find a character in play.
        client->SetChar(RefPtr<Character>());
        client->SetSessionInt("charid", 0);
        character = RefPtr<Character>();
    }

    RefPtr<Character> character;
};

TEST_F(CharacterServiceTest, NotesAndOwnerNotesBelongToTheCallingCharacter)
{
    // The apostrophe would end a quoted SQL value if it were not escaped; reading the same text
    // back shows that it was stored whole.
    EXPECT_EQ("None", Call("SetNote", T({I(9), S("it's mine")})));
    EXPECT_EQ("'it's mine'", Call("GetNote", T({I(9)})));
    // Empty text takes the note away as far as a reader can tell: the next GetNote answers None,
    // not an empty string.
    EXPECT_EQ("None", Call("SetNote", T({I(9), S("")})));
    EXPECT_EQ("None", Call("GetNote", T({I(9)})));
    EXPECT_EQ("'My first hull.'", Call("GetNote", T({I(seed::kShip)})));

    const std::string noteID = Call("AddOwnerNote", T({W("Trade"), W("Buy low")}));
    // The seed holds one owner note, number 1 with the label Routes, so the new note gets 2. The
    // calls below use that number as a literal, hence the ASSERT.
    ASSERT_EQ("2", noteID);
    // The new label is stored with the new text.
    EXPECT_EQ("2", Call("EditOwnerNote", T({I(2), W("Trading"), W("Buy low, sell high")})));
    EXPECT_EQ("Object('util.Rowset', {'header': ['noteID', 'label'], 'RowClass': Token:util.Row,"
              " 'lines': [[1, u'Routes'], [2, u'Trading']]})",
              Call("GetOwnerNoteLabels", T({})));
    EXPECT_EQ("Object('util.Rowset', {'header': ['note'], 'RowClass': Token:util.Row,"
              " 'lines': [[u'Buy low, sell high']]})",
              Call("GetOwnerNote", T({I(2)})));
    // Arguments that do not decode answer 0.
    EXPECT_EQ("0", Call("AddOwnerNote", T({I(5)})));
    EXPECT_EQ("0", Call("EditOwnerNote", T({I(5)})));

    // Without a character nothing is stored or read.
    LeaveTheGame();
    // Taken after the notes above were written, so that it counts them and shows just what the
    // three calls below do.
    const std::string before = Snapshot();
    EXPECT_EQ("None", Call("AddOwnerNote", T({W("x"), W("y")})));
    EXPECT_EQ("None", Call("SetNote", T({I(9), S("x")})));
    EXPECT_EQ("None", Call("GetOwnerNoteLabels", T({})));
    EXPECT_EQ(before, Snapshot());
}

TEST_F(CharacterServiceTest, CloneAppearanceAndDescription)
{
    EXPECT_EQ("60004420", Call("GetHomeStation", T({})));
    EXPECT_EQ("164", Call("GetCloneTypeID", T({})));
    // Id 5 has no character. It still gets its place in the list, as a rowset without lines, so
    // the answer ends with an empty rowset.
    const std::string appearances = Call("GetCharacterAppearanceList", T({L({I(seed::kCharacter), I(5)})}));
    EXPECT_EQ(0u, appearances.find("[Object('util.Rowset', {'header': ['accessoryID', 'beardID'")) << appearances;
    EXPECT_NE(std::string::npos, appearances.find("'lines': []})]")) << appearances;

    EXPECT_EQ("None", Call("SetCharacterDescription", T({W("A quiet pilot.")})));
    EXPECT_EQ("A quiet pilot.", Value("SELECT description FROM character_ WHERE characterID = 140000001"));
    // The text went in as a unicode string and comes back as a plain one, without the u prefix.
    EXPECT_EQ("Object('util.Row', {'header': ['description'], 'line': ['A quiet pilot.']})",
              Call("GetCharacterDescription", T({I(seed::kCharacter)})));
    // A description too long to save is refused and changes nothing.
    const std::string tooLong(CharacterService::kMaxDescriptionLength + 1, 'd');
    // One character over the limit is the shortest text that must be refused. The refusal is an
    // error and not None, and the next line shows that the loaded character kept its old text too.
    EXPECT_EQ(0u, Call("SetCharacterDescription", T({W(tooLong.c_str())})).find("error"));
    EXPECT_EQ("A quiet pilot.", character->description());
    EXPECT_EQ("None", Call("GetCharacterDescription", T({I(5)})));
}

// Anybody may ask for any character's description: the answer comes without loading the
// character and all it holds, so many asks leave the item cache as it was.
TEST_F(CharacterServiceTest, DescriptionsOfOtherCharactersLeaveTheItemCacheAsItWas)
{
    // Builds characters 140000060 to 140000069, each with one item inside it (15600000, 15610000
    // and so on). Loading such a character with its contents would therefore raise the loaded
    // count by more than one.
    std::string sql;
    for (int i = 60; i < 70; ++i) {
        const std::string id = "1400000" + std::to_string(i);
        // Copying the seed row through a temporary table keeps the other columns valid without
        // listing them. The id has to be changed in the copy, before it goes back, or the insert
        // would meet a duplicate key.
        sql += "CREATE TEMPORARY TABLE c2 AS SELECT * FROM character_ WHERE characterID = 140000001;"
               "UPDATE c2 SET characterID = " + id + ", description = 'Pilot " + id + "';"
               "INSERT INTO character_ SELECT * FROM c2; DROP TEMPORARY TABLE c2;"
               "CREATE TEMPORARY TABLE e2 AS SELECT * FROM entity WHERE itemID = 140000001;"
               "UPDATE e2 SET itemID = " + id + ", itemName = 'Pilot " + id + "';"
               "INSERT INTO entity SELECT * FROM e2; DROP TEMPORARY TABLE e2;"
               "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton, quantity) VALUES"
               " (15" + std::to_string(i) + "0000, '', 3300, " + id + ", " + id + ", 7, 1, 1);";
    }
    ASSERT_TRUE(TestDatabase::Exec(sql));
    // Counted after the inserts and before the first request, so that a difference can come from
    // the requests alone.
    const size_t loaded = factory->LoadedItemCount();
    for (int i = 60; i < 70; ++i) {
        const std::string id = "1400000" + std::to_string(i);
        EXPECT_EQ("Object('util.Row', {'header': ['description'], 'line': ['Pilot " + id + "']})",
                  Call("GetCharacterDescription", T({I(std::stoi(id))})));
    }
    EXPECT_EQ(loaded, factory->LoadedItemCount());
    // The character in play answers from memory.
    EXPECT_EQ("Object('util.Row', {'header': ['description'], 'line': ['A pilot of the navigation guild.']})",
              Call("GetCharacterDescription", T({I(seed::kCharacter)})));
}

TEST_F(CharacterServiceTest, CreationIsAllOrNothing)
{
    // Each step that cannot be written fails the whole creation.
    const struct {
        // Names the step that is made to fail, for the failure messages.
        const char* what;
        // The rest of a CREATE TRIGGER statement. Each one turns a column of the row being written
        // into NULL so that the write is rejected. Three of them hang on the same entity insert
        // and pick their step by typeID: 601 for the ship, 3327 for the skill, 164 for the clone.
        const char* trigger;
    } failures[] = {
        {"ship", "BEFORE INSERT ON entity FOR EACH ROW SET NEW.itemName = IF(NEW.typeID = 601, NULL, NEW.itemName)"},
        {"skill", "BEFORE INSERT ON entity FOR EACH ROW SET NEW.itemName = IF(NEW.typeID = 3327, NULL, NEW.itemName)"},
        {"clone", "BEFORE INSERT ON entity FOR EACH ROW SET NEW.itemName = IF(NEW.typeID = 164, NULL, NEW.itemName)"},
        {"employment", "BEFORE INSERT ON chrEmployment FOR EACH ROW SET NEW.characterID = NULL"},
        {"member count", "BEFORE UPDATE ON corporation FOR EACH ROW SET NEW.corporationName = NULL"},
        {"attributes", "BEFORE INSERT ON entity_attributes FOR EACH ROW SET NEW.itemID = NULL"},
    };
    LeaveTheGame();
    const std::string before = Snapshot();
    for (const auto& f : failures) {
        // The triggers share one name, so each must be dropped before the next is created. A
        // leftover one would also break the successful creation further down, which is why both
        // statements are asserted.
        ASSERT_TRUE(TestDatabase::Exec(std::string("CREATE TRIGGER failing ") + f.trigger));
        EXPECT_EQ("None", Call("CreateCharacter2", T({W("Ona Vey"), I(1), I(7), I(1), D({})}))) << f.what;
        ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER failing"));
        EXPECT_EQ(before, Snapshot()) << f.what;
        // The name set lives in memory and no database rollback reaches it. A failed creation has
        // to give the name back itself, or nobody could use it again.
        EXPECT_EQ("True", Call("ValidateName", T({W("Ona Vey")}))) << f.what;
    }

    // Then it works, with the appearance of the call: a real hairID is refused, beardID
    // is absent, the rest is stored; gender 7 is stored as 1.
    const std::string id = Call("CreateCharacter2", T({W("Ona Vey"), I(1), I(7), I(1),
                                                       D({{S("hairID"), R(1.0)}, {S("costumeID"), I(3)},
                                                          {S("camPos1"), I(5)}, {S("morph1e"), R(0.5)}})}));
    ASSERT_NE("None", id);
    // Read in order: beardID is NULL (1), hairID stays 0, costumeID is 3, camPos1 stays 0 because
    // an integer was sent where a real is expected, morph1e is 0.5 and gender is 1.
    EXPECT_EQ("1|0|3|0|0.5|1", Value("SELECT CONCAT(beardID IS NULL, '|', hairID, '|', costumeID, '|', camPos1, '|',"
                                     " morph1e, '|', gender) FROM character_ WHERE characterID = " + id));
    EXPECT_EQ("False", Call("ValidateName", T({W("Ona Vey")})));
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM chrEmployment WHERE characterID = " + id));
}

TEST_F(CharacterServiceTest, DeletionIsAllOrNothing)
{
    // A character in play cannot be deleted.
    EXPECT_EQ(0u, Call("PrepareCharacterForDelete", T({I(seed::kCharacter)})).find("error"));
    LeaveTheGame();
    const std::string before = Snapshot();

    // One row that cannot go keeps them all.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TABLE holds (itemID INT NOT NULL, FOREIGN KEY (itemID)"
                                   " REFERENCES entity (itemID)) ENGINE=InnoDB;"
                                   "INSERT INTO holds VALUES (140000005)"));
    EXPECT_EQ("None", Call("PrepareCharacterForDelete", T({I(seed::kCharacter)})));
    EXPECT_EQ(before, Snapshot());
    // The loaded objects must match the rows that stayed: the character is still in memory and its
    // name is still taken.
    EXPECT_TRUE(factory->FindLoadedItem(seed::kCharacter));
    EXPECT_EQ("False", Call("ValidateName", T({W("Arlen Voss")})));
    ASSERT_TRUE(TestDatabase::Exec("DROP TABLE holds"));

    // Another account's character is not the caller's to delete (loaded anew with its account).
    factory->FindLoadedItem(seed::kCharacter)->_Forget();
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET accountID = 2 WHERE characterID = 140000001"));
    EXPECT_EQ("None", Call("PrepareCharacterForDelete", T({I(seed::kCharacter)})));
    EXPECT_EQ(before, Snapshot());
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET accountID = 1 WHERE characterID = 140000001"));
    // The refused call loaded the character with account 2. Forgetting it makes the next call read
    // account 1 from the row again.
    factory->FindLoadedItem(seed::kCharacter)->_Forget();

    // Everything it owns goes: items, skills, ship and cargo, clone, blueprint, notes, queue.
    const std::string when = Call("PrepareCharacterForDelete", T({I(seed::kCharacter)}));
    EXPECT_EQ('L', when.back()) << when;
    // Each entry is a table name with its own condition, put after "SELECT COUNT(*) FROM ".
    // Attribute and blueprint rows are looked up by item id, the others by the character's id.
    for (const char* table : {"entity WHERE ownerID = 140000001 OR itemID = 140000001",
                              "entity_attributes WHERE itemID BETWEEN 140000001 AND 140000010",
                              "character_ WHERE characterID = 140000001", "chrNotes WHERE ownerID = 140000001",
                              "chrOwnerNote WHERE ownerID = 140000001", "chrSkillQueue WHERE characterID = 140000001",
                              "invBlueprints WHERE blueprintID = 140000008",
                              "chrEmployment WHERE characterID = 140000001"})
        EXPECT_EQ("0", Value(std::string("SELECT COUNT(*) FROM ") + table)) << table;
    // Relies on the seed ids running without a gap from the character to kDrennite. None of these
    // items may stay loaded once its row is gone.
    for (uint32_t itemID = seed::kCharacter; itemID <= seed::kDrennite; ++itemID)
        EXPECT_FALSE(factory->FindLoadedItem(itemID)) << itemID;
    EXPECT_EQ("True", Call("ValidateName", T({W("Arlen Voss")})));
}

TEST_F(CharacterServiceTest, TheSessionValuesKeepAll64BitsOfTheRoles)
{
    // The value is 2^63 + 5. Read as a signed 64-bit number it would turn negative, and passed
    // through a double it would lose the 5, so an exact match rules out both.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET corpRole = 9223372036854775813, rolesAtOther = 1"
                                   " WHERE characterID = 140000001"));
    CharacterDB::CharacterDataMap data;
    static_cast<CharacterService*>(services->LookupService("character"))->GetCharacterData(seed::kCharacter, data);
    ASSERT_EQ(12u, data.size());
    EXPECT_EQ(9223372036854775813ull, data["corpRole"]);
    EXPECT_EQ(1u, data["rolesAtOther"]);
    EXPECT_EQ(60004420u, data["corporationHQ"]);
    EXPECT_EQ(seed::kShip, data["locationID"]);
    data.clear();
    // No character has id 5. The map is cleared first, so what it holds afterwards could come from
    // this call alone.
    static_cast<CharacterService*>(services->LookupService("character"))->GetCharacterData(5, data);
    EXPECT_TRUE(data.empty());
}

TEST(CharacterNameSetTest, NamesAreComparedWholeAndFreedOneByOne)
{
    std::string error;
    ASSERT_TRUE(TestDatabase::Open(error)) << error;
    ASSERT_TRUE(TestDatabase::LoadSeed());
    // A second character of the seed's name, of another account.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton,"
                                   " quantity) VALUES (150000300, 'Arlen Voss', 1373, 1, 60004420, 0, 1, 1);"
                                   "INSERT INTO character_ (characterID, accountID) VALUES (150000300, 2)"));
    // The seed's two characters and the second Arlen Voss.
    CharacterNameSet& names = *FreshSingleton<CharacterNameSet>::Make();
    // Two of the three share a name, so size() counts holders and not different names.
    EXPECT_EQ(3u, names.size());
    // Names are compared byte for byte: another case or a trailing space makes a different, free
    // name. The empty name is refused, and letters outside ASCII are allowed.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"Arlen Voss", false}, {"arlen voss", true}, {"Arlen Voss ", true}, {"", false},
                 {"\xC3\x89lodie", true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.valid, names.IsValid(c.name)) << c.name;
    // 248 characters of two bytes each are fine; one more is not.
    std::string longest;
    // This makes 496 bytes for 248 characters, so a limit that counted bytes would give a
    // different result. The extra "a" below brings it to 249 characters.
    for (int i = 0; i < 248; ++i)
        longest += "\xC3\x89";
    EXPECT_TRUE(names.IsValid(longest));
    EXPECT_FALSE(names.IsValid(longest + "a"));

    // The name stays taken until both holders are gone; a second add of an id is refused.
    EXPECT_FALSE(names.Add("Other", 150000300));
    EXPECT_TRUE(names.Remove(140000001));
    EXPECT_FALSE(names.IsValid("Arlen Voss"));
    // An id that is already gone answers false and must not release the name a second time, since
    // 150000300 still holds it.
    EXPECT_FALSE(names.Remove(140000001));
    EXPECT_TRUE(names.Remove(150000300));
    EXPECT_TRUE(names.IsValid("Arlen Voss"));
    FreshSingleton<CharacterNameSet>::Drop();
}

TEST(CharacterAppearanceTest, BuildTakesKnownKeysOfTheRightKind)
{
    CharacterAppearance a;
    // A value other than the default, so that the check below can tell a refused hairID, which
    // leaves the 4, from one reset to 0.
    a.hairID = 4;
    // The test owns these four values and releases each once at the end. The map holds plain
    // pointers, so listing `three` under two keys adds no reference.
    PyRep* real = R(1.0);
    PyRep* integer = I(5);
    PyRep* half = R(0.5);
    PyRep* three = I(3);
    const std::map<std::string, PyRep*> dict = {
        {"hairID", real}, {"camPos1", integer}, {"morph2s", half}, {"accessoryID", three}, {"unknownKey", three}};
    const std::vector<std::string> lines = Logged([&] { a.Build(dict); });
    // A std::map sorts camPos1 before hairID, yet hairID is reported first: the order comes from
    // Build and not from the map. The unknown key is passed over without a log line.
    EXPECT_EQ((std::vector<std::string>{"Invalid type for hairID: expected integer, got Real.",
                                        "Invalid type for camPos1: expected real, got Integer."}),
              lines);
    EXPECT_EQ(4u, a.hairID);
    EXPECT_EQ(0.0, a.camPos1);
    EXPECT_FALSE(a.IsNull_morph2s());
    EXPECT_EQ(0.5, a.Get_morph2s());
    EXPECT_EQ(3u, a.Get_accessoryID());
    // A key that was not sent leaves the field null while its getter answers 0, so a caller has to
    // ask IsNull to tell a missing value from a real 0.
    EXPECT_TRUE(a.IsNull_beardID());
    EXPECT_EQ(0u, a.Get_beardID());
    a.Clear_morph2s();
    EXPECT_TRUE(a.IsNull_morph2s());
    for (PyRep* r : {real, integer, half, three})
        PyDecRef(r);
}

}  // namespace
