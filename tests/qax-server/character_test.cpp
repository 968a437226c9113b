/*
 * Loads the seeded character through the item factory, changes it, and compares the object in
 * memory with its database rows. A loaded character works from its own copy of the values, so
 * tests that need other starting values write them with SQL before loading. Balance changes go
 * either straight to the character or through the client, which also sends a notification.
 */
#include "ItemTestSupport.h"

#include "common/database/dbcore.h"

#include <cmath>
#include <limits>

#include "qax-server/character/Character.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// The column text goes into the SELECT as it stands, so expressions such as COUNT(*) or CONCAT_WS
// work too. The value comes back as text.
std::string CharColumn(const char* column, uint32_t charID = seed::kCharacter)
{
    return Value(std::string("SELECT ") + column + " FROM character_ WHERE characterID = " + std::to_string(charID));
}

class CharacterTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        // A fatal failure in the base SetUp only ends that function, so it has to be asked for
        // before the factory is used.
        if (HasFatalFailure())
            return;
        // Has to precede the first GetCharacter, so that the factory knows the character classes
        // when it loads one.
        RegisterCharacterClasses(factory->classes());
    }

    RefPtr<Character> Seed()
    {
        RefPtr<Character> character = factory->GetCharacter(seed::kCharacter);
        // An ASSERT cannot be used in a function that returns a value, so callers check the
        // pointer again before using it.
        EXPECT_TRUE(character);
        return character;
    }
};

TEST_F(CharacterTest, LoadsFromTheSeed)
{
    RefPtr<Character> c = Seed();
    ASSERT_TRUE(c);
    EXPECT_EQ("Arlen Voss", c->itemName());
    EXPECT_EQ(1u, c->accountID());
    EXPECT_DOUBLE_EQ(5000000.0, c->balance());
    EXPECT_EQ(seed::kCorporation, c->corporationID());
    EXPECT_EQ(seed::kStation, c->stationID());
    EXPECT_EQ(seed::kSystem, c->solarSystemID());
    EXPECT_EQ(0u, c->warFactionID());
    EXPECT_EQ("A pilot of the navigation guild.", c->description());
    // type() gives the general item type; the cast proves that the character's own type class was
    // loaded behind it.
    const CharacterType* type = dynamic_cast<const CharacterType*>(&c->type());
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(601u, type->shipTypeID());
    // Two skills: the total sums their skill points.
    std::vector<RefPtr<InventoryItem>> skills;
    c->GetSkills(skills);
    EXPECT_EQ(2u, skills.size());
    // The seed's two skills hold 2829 and 250 points, 3079 together.
    EXPECT_DOUBLE_EQ(2829.0 + 250.0, c->totalSkillPoints().get_float());

    // The information answer: the character and both skills, by id.
    PyObject* info = c->CharGetInfo();
    ASSERT_NE(nullptr, info);
    const std::string text = Repr(info);
    for (uint32_t id : {seed::kCharacter, 140000006u, 140000007u})
        EXPECT_NE(std::string::npos, text.find(std::to_string(id) + ":")) << id << " in " << text;
    PyDecRef(info);
    PyObject* description = c->GetDescription();
    EXPECT_NE(std::string::npos, Repr(description).find("'description'"));
    EXPECT_NE(std::string::npos, Repr(description).find("A pilot of the navigation guild."));
    PyDecRef(description);

    // An owner that is no character does not load as one.
    EXPECT_FALSE(factory->GetCharacter(seed::kCorporation));
}

TEST_F(CharacterTest, BalanceNeverGoesNegative)
{
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET balance = 100 WHERE characterID = 140000001"));
    RefPtr<Character> c = Seed();
    ASSERT_TRUE(c);
    // Nothing changes, nothing is written.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET balance = 555 WHERE characterID = 140000001"));
    // The row now says 555 while memory still holds 100; a zero change that wrote anyway would put
    // 100 back.
    EXPECT_TRUE(c->AlterBalance(0.0));
    EXPECT_EQ("555", CharColumn("balance"));
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET balance = 100 WHERE characterID = 140000001"));
    const double inf = std::numeric_limits<double>::infinity();
    // -100.01 would leave -0.01. NaN compares false with every number, so a plain check for a
    // negative result would let it through.
    for (double refused : {-100.01, std::nan(""), inf, -inf}) {
        EXPECT_FALSE(c->AlterBalance(refused)) << refused;
        EXPECT_DOUBLE_EQ(100.0, c->balance()) << refused;
    }
    // Spending the exact balance is allowed; zero is the lower limit.
    EXPECT_TRUE(c->AlterBalance(-100.0));
    EXPECT_DOUBLE_EQ(0.0, c->balance());
    EXPECT_EQ("0", CharColumn("balance"));
}

// The wallet in memory is the one in the database: a change that cannot be saved is no
// change, and one inside a transaction that fails later comes back out of memory too.
TEST_F(CharacterTest, BalanceInMemoryFollowsTheDatabase)
{
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET balance = 100 WHERE characterID = 140000001"));
    RefPtr<Character> c = Seed();
    ASSERT_TRUE(c);
    // The constraint makes just one update fail, the one to 100 + 50 = 150, while the connection
    // keeps working.
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE character_ ADD CONSTRAINT failing CHECK (balance <> 150)"));
    EXPECT_FALSE(c->AlterBalance(50.0));
    // Dropped again at once, since a schema change would otherwise stay in force for later
    // statements.
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE character_ DROP CONSTRAINT failing"));
    EXPECT_EQ(100.0, c->balance());
    EXPECT_EQ("100", CharColumn("balance"));

    {
        // The block ends without a commit, so the transaction is rolled back. Inside it the
        // balance goes 100, 70, 50; afterwards memory has to be back at 100 just like the row.
        DBTransaction transaction;
        ASSERT_TRUE(transaction.Begun());
        EXPECT_TRUE(c->AlterBalance(-30.0));
        EXPECT_TRUE(c->AlterBalance(-20.0));
        EXPECT_EQ(50.0, c->balance());
    }
    EXPECT_EQ(100.0, c->balance());
    EXPECT_EQ("100", CharColumn("balance"));

    // Written at full precision: memory and row hold the same number.
    EXPECT_TRUE(c->AlterBalance(0.0000001));
    EXPECT_EQ(c->balance(), std::stod(CharColumn("balance")));
    // Completes the check above: had both sides been rounded to 100, they would still have been
    // equal.
    EXPECT_NE(100.0, c->balance());
}

TEST_F(CharacterTest, ClientWallet)
{
    // Without a character: nothing to read or change, nothing sent.
    EXPECT_FALSE(client->GetChar());
    // The name is a printable text even without a character, not a null pointer.
    EXPECT_STREQ("(null)", client->GetName());
    EXPECT_EQ(0.0, client->GetBalance());
    EXPECT_EQ(0.0, client->GetBounty());
    EXPECT_EQ(0.0, client->GetSecurityRating());
    EXPECT_EQ(0u, client->GetAllianceID());
    EXPECT_FALSE(client->AddBalance(5.0));
    EXPECT_TRUE(client->Notifications().empty());

    client->SetChar(Seed());
    EXPECT_STREQ("Arlen Voss", client->GetName());
    EXPECT_DOUBLE_EQ(5000000.0, client->GetBalance());
    // Would leave -0.5, so it is refused, with neither a notification nor a changed row.
    EXPECT_FALSE(client->AddBalance(-5000000.5));
    EXPECT_TRUE(client->Notifications().empty());
    EXPECT_EQ("5000000", CharColumn("balance"));

    // The rows build on each other: 5000000, then 5000250.5, then back. A change of zero succeeds
    // and is announced as well.
    const struct {
        double amount;
        const char* balance;
    } changes[] = {{0.0, "5000000.000000"}, {250.5, "5000250.500000"}, {-250.5, "5000000.000000"}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.amount);
        // Empties the list so that exactly one notification can be expected for each change.
        client->Clear();
        EXPECT_TRUE(client->AddBalance(change.amount));
        std::vector<TestPlayer::Notification>& sent = client->Notifications();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ("OnAccountChange", sent[0].type);
        EXPECT_EQ("cash", sent[0].idType);
        EXPECT_FALSE(sent[0].seq);
        EXPECT_EQ(std::string("('cash', 140000001, ") + change.balance + ")", Repr(sent[0].payload));
    }
    EXPECT_EQ("5000000", CharColumn("balance"));
}

TEST_F(CharacterTest, ChangesAreSaved)
{
    // The masks start at 7 so that the zeros expected after the join show a real overwrite.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET corpRole = 7, rolesAtAll = 7, rolesAtBase = 7,"
                                   " rolesAtHQ = 7, rolesAtOther = 7 WHERE characterID = 140000001"));
    RefPtr<Character> c = Seed();
    ASSERT_TRUE(c);
    EXPECT_EQ(7u, c->rolesAtHQ());
    c->SetLocation(60004421, 30001408, 20000207, 10000017);
    EXPECT_EQ("60004421,30001408,20000207,10000017",
              CharColumn("CONCAT_WS(',', stationID, solarSystemID, constellationID, regionID)"));
    // A join takes the role masks it is given, all 64 bits of them.
    CorpMemberInfo roles;
    roles.corpRole = 1;
    // Equals 72057594037927809, an odd number above 2^53, which would lose its low bits if it
    // passed through a double.
    roles.rolesAtAll = 0x00FFFFFFFFFFFF81ULL;
    ASSERT_TRUE(c->JoinCorporation(seed::kCorporation, roles));
    EXPECT_EQ("1,72057594037927809,0,0,0",
              CharColumn("CONCAT_WS(',', corpRole, rolesAtAll, rolesAtBase, rolesAtHQ, rolesAtOther)"));
    EXPECT_EQ(1u, c->corpRole());
    // The quotes would end the SQL string early if the text were not escaped on its way into the
    // statement.
    c->SetDescription("It's a 'quoted' text");
    EXPECT_EQ("It's a 'quoted' text", CharColumn("description"));
}

TEST_F(CharacterTest, SpawnAndDelete)
{
    CharacterData data;
    data.accountID = 1;
    data.corporationID = seed::kCorporation;
    data.stationID = seed::kStation;
    data.solarSystemID = seed::kSystem;
    CharacterAppearance appearance;
    CorpMemberInfo corp;
    // The count beforehand is the baseline for both the refused spawn and the later delete.
    const std::string entities = Value("SELECT COUNT(*) FROM entity");

    // Not a singleton of one: no rows at all.
    ItemData stack(1373, 1, seed::kStation, 0, 2);
    EXPECT_FALSE(factory->SpawnCharacter(stack, data, appearance, corp));
    EXPECT_EQ(entities, Value("SELECT COUNT(*) FROM entity"));

    ItemData item(1373, 1, seed::kStation, 0, "Nova Keel");
    RefPtr<Character> c = factory->SpawnCharacter(item, data, appearance, corp);
    ASSERT_TRUE(c);
    const uint32_t id = c->itemID();
    // The factory hands out the very object that was spawned, not a second one loaded from the
    // same row.
    EXPECT_EQ(c.get(), factory->GetCharacter(id).get());
    EXPECT_EQ("Nova Keel", Value("SELECT itemName FROM entity WHERE itemID = " + std::to_string(id)));
    EXPECT_EQ("1", CharColumn("COUNT(*)", id));
    EXPECT_EQ(1, c->GetAttribute(2).get_int());

    // Deleting must clear the entity row and the character_ row alike.
    c->Delete();
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID = " + std::to_string(id)));
    EXPECT_EQ("0", CharColumn("COUNT(*)", id));
    EXPECT_EQ(entities, Value("SELECT COUNT(*) FROM entity"));
}

TEST_F(CharacterTest, InjectedSkillsStartUntrained)
{
    // The skill starts in the station with 3, 8000 and 99 in the three attributes, so the zeros
    // after the move can only come from the injection.
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton, quantity) VALUES"
        " (150000200, '', 3300, 140000001, 60004420, 4, 0, 1);"
        "INSERT INTO entity_attributes VALUES (150000200, 280, 3, NULL), (150000200, 276, NULL, 8000),"
        " (150000200, 1088, 99, NULL)"));
    RefPtr<Character> c = Seed();
    ASSERT_TRUE(c);
    RefPtr<InventoryItem> skill = factory->GetItem(150000200);
    ASSERT_TRUE(skill);
    ASSERT_TRUE(skill->Move(seed::kCharacter, 7, true));
    EXPECT_TRUE(skill->singleton());
    for (uint32_t attr : {280u, 276u, 1088u})
        EXPECT_EQ(0, skill->GetAttribute(attr).get_int()) << attr;
    // The character was loaded before the move, so its contents in memory must have picked up the
    // new item.
    EXPECT_TRUE(c->GetByID(150000200));

    // Anything else only joins the contents.
    RefPtr<InventoryItem> module = factory->GetItem(seed::kHullReinforcer);
    ASSERT_TRUE(module);
    ASSERT_TRUE(module->Move(seed::kCharacter, 7, true));
    // The same move to the same flag leaves the module as it was, so the change to a singleton is
    // tied to skills.
    EXPECT_FALSE(module->singleton());
    EXPECT_TRUE(c->GetByID(seed::kHullReinforcer));
}

}  // namespace
