/*
 * Exercises the item factory, its items and its inventories against a real test database. Tests
 * take items by seeded ID or spawn new ones, change them, and then compare memory, the SQL rows
 * and the notifications recorded by a test client, since a change has to reach all three.
 * Notifications pile up on the client, so tests clear it before a step whose messages they count.
 * To check that memory stays with the rows when a write fails, some tests add a CHECK constraint
 * or a foreign key that rejects one particular write.
 */
#include "ItemTestSupport.h"

#include "common/database/dbcore.h"
#include "qax-common/packets/ItemInfo.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-common/python/classes/PyExceptions.h"

namespace {

// The column is pasted into the SQL unescaped, so pass literals. The result is compared as text,
// which is why expectations say "7" and not 7.
std::string Row(uint32_t itemID, const char* column)
{
    return Value(std::string("SELECT ") + column + " FROM entity WHERE itemID = " + std::to_string(itemID));
}

// Adds a stack helper to the base fixture. The stack it returns is already saved, and the client's
// record is empty at that point.
class ItemsTest : public ItemTest
{
protected:
    // A new stack of corundil (type 34) of the character in the station hangar.
    RefPtr<InventoryItem> Stack(int32_t quantity, uint32_t location = seed::kStation, uint32_t flag = 4)
    {
        ItemData data(34, seed::kCharacter, location, flag, quantity);
        RefPtr<InventoryItem> item = factory->SpawnItem(data);
        // An ASSERT cannot be used here, because its return statement has no value and this
        // function returns one. Callers get an empty handle if the spawn fails.
        EXPECT_TRUE(item);
        // Drops what the spawn itself sent, so a caller that expects one notification counts from
        // zero.
        client->Clear();
        return item;
    }
};

/************************************************************************/
/* Types and the factory's caches                                       */
/************************************************************************/
TEST_F(ItemsTest, TypesLoadOnceWithRowAndCacheAttributes)
{
    // Type 34 has no cache entry: exactly the five row attributes.
    const ItemType* corundil = factory->GetType(34);
    ASSERT_NE(nullptr, corundil);
    // The same pointer twice shows that the second call came from the cache and built nothing new.
    EXPECT_EQ(corundil, factory->GetType(34));
    EXPECT_EQ(18u, corundil->groupID());
    EXPECT_EQ(4u, corundil->categoryID());
    // An attribute may be stored as an integer or as a real, so the IDs of both maps are merged
    // before comparing. Set equality also fails on an attribute too many.
    std::set<uint32_t> ids;
    for (const auto& e : corundil->attributes.ints())
        ids.insert(e.first);
    for (const auto& e : corundil->attributes.reals())
        ids.insert(e.first);
    EXPECT_EQ((std::set<uint32_t>{4, 38, 161, 162, 195}), ids);
    EXPECT_DOUBLE_EQ(0.01, corundil->attributes.volume());
    EXPECT_EQ(0u, corundil->raceID());

    // A cache entry for 162 wins over the row's radius.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO dgmTypeAttributes VALUES (35, 162, NULL, 2.5)"));
    // The insert must come before the new manager is made, and type 35 must not have been looked
    // up earlier in this test, because a loaded type stays cached with its old radius. The reset
    // destroys the previous manager, so the global pointer has to be set again before anything
    // looks up a type.
    cache.reset(new DgmTypeAttrMgr);
    sDgmTypeAttrMgr = cache.get();
    EXPECT_DOUBLE_EQ(2.5, factory->GetType(35)->attributes.radius());

    // Missing rows: null every time, nothing cached.
    EXPECT_EQ(nullptr, factory->GetType(99999));
    EXPECT_EQ(nullptr, factory->GetType(99999));
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO invGroups (groupID, categoryID, groupName) VALUES (990, 77, 'Lost');"
                                   "INSERT INTO invTypes (typeID, groupID, categoryID, typeName) VALUES"
                                   " (9990, 990, 77, 'Orphan')"));
    // The group names category 77, which this test does not create. The failure passes upwards: no
    // category gives no group, and no group gives no type.
    EXPECT_EQ(nullptr, factory->GetGroup(990));
    EXPECT_EQ(nullptr, factory->GetType(9990));
}

TEST_F(ItemsTest, TypeClassesByCategoryAndGroup)
{
    // Type 9991 is in group 15, and the next statement moves that group to category 6. The table
    // below expects a ship type for it, so the category decides before the group number does. Both
    // statements run before the first lookup, because loaded types stay cached.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO invTypes (typeID, groupID, categoryID, typeName) VALUES"
                                   " (9991, 15, 6, 'Station of category 6')"));
    ASSERT_TRUE(TestDatabase::Exec("UPDATE invGroups SET categoryID = 6 WHERE groupID = 15"));
    struct Case {
        uint32_t typeID;
        // Lambdas without captures convert to plain function pointers. The case for type 34
        // compares typeid, because a dynamic_cast to the base class would also accept a derived
        // type.
        bool (*is)(const ItemType*);
    } cases[] = {
        {601, [](const ItemType* t) { return dynamic_cast<const TestShipType*>(t) != nullptr; }},
        {2047, [](const ItemType* t) { return dynamic_cast<const TestBlueprintType*>(t) != nullptr; }},
        {1373, [](const ItemType* t) { return dynamic_cast<const TestCharacterType*>(t) != nullptr; }},
        {9991, [](const ItemType* t) { return dynamic_cast<const TestShipType*>(t) != nullptr; }},
        {34, [](const ItemType* t) { return typeid(*t) == typeid(ItemType); }},
    };
    for (const Case& c : cases) {
        const ItemType* type = factory->GetType(c.typeID);
        ASSERT_NE(nullptr, type) << c.typeID;
        EXPECT_TRUE(c.is(type)) << c.typeID;
    }
    // Typed getters never hand out another class.
    EXPECT_EQ(factory->GetType(601), factory->GetShipType<TestShipType>(601));
    // Type 34 exists, as the loop above showed, so the null here comes from the class check and
    // not from a missing row.
    EXPECT_EQ(nullptr, factory->GetShipType<TestShipType>(34));
    EXPECT_EQ(nullptr, factory->GetStationType<TestStationType>(601));

    // A class nobody registered does not load.
    ItemFactory bare(entities);
    // The second factory shares the entity list but never went through RegisterClasses. Type 601
    // needs a registered ship class, while type 34 is a plain ItemType and needs none.
    EXPECT_EQ(nullptr, bare.GetType(601));
    EXPECT_NE(nullptr, bare.GetType(34));
}

TEST_F(ItemsTest, ItemsLoadOnceAndStayCached)
{
    // Kept outside the block so that the object's address can be compared after the local handle
    // is gone.
    InventoryItem* raw;
    {
        RefPtr<InventoryItem> a = factory->GetItem(seed::kCorundil);
        ASSERT_TRUE(a);
        EXPECT_EQ(a, factory->GetItem(seed::kCorundil));
        raw = a.get();
    }
    // The cache's handle keeps it alive.
    EXPECT_EQ(raw, factory->GetItem(seed::kCorundil).get());
    // The temporary handle of the line above died at the end of its statement, so the one
    // reference left is the cache's.
    EXPECT_EQ(1u, raw->GetRefCount());

    // A plain item is not a container; a cached station is not a plain item's class.
    EXPECT_FALSE(factory->GetCargoContainer<TestHolder>(seed::kCorundil));
    // With false the factory reports only an inventory that is already loaded. The station is not
    // loaded yet, so this is null; after GetStation the same call returns it.
    EXPECT_EQ(nullptr, factory->GetInventory(seed::kStation, false));
    RefPtr<TestHolder> station = factory->GetStation<TestHolder>(seed::kStation);
    ASSERT_TRUE(station);
    // The cast to Inventory may shift the pointer within the object, so both sides are compared as
    // Inventory pointers.
    EXPECT_EQ(static_cast<Inventory*>(station.get()), factory->GetInventory(seed::kStation, false));

    testing::internal::CaptureStdout();
    // Deleting an ID that is not cached must only log. The capture started above has to be ended
    // by reading it, or later output stays hidden.
    factory->_DeleteItem(123);
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("Item ID 123 not found when requesting deletion!"));
}

TEST_F(ItemsTest, Group306LoadsAsCelestialAndSpawnsAsContainer)
{
    // This builder returns a bare InventoryItem in place of a TestHolder. The class of the result
    // then tells which builder ran: a load of group 306 goes through this one, a spawn goes
    // through the container's.
    factory->classes().celestialObject = [](ItemFactory& f, uint32_t id, const ItemType& t,
                                            const ItemData& d) -> RefPtr<InventoryItem> {
        return RefPtr<InventoryItem>(new InventoryItem(f, id, t, d));
    };
    // REPLACE works whether or not the group exists already. This has to run before type 30600 is
    // first looked up.
    ASSERT_TRUE(TestDatabase::Exec("REPLACE INTO invGroups (groupID, categoryID, groupName) VALUES (306, 2, 'Wreck');"
                                   "INSERT INTO invTypes (typeID, groupID, categoryID, typeName, capacity) VALUES"
                                   " (30600, 306, 2, 'Wreck', 40);"
                                   "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, singleton)"
                                   " VALUES (150000000, 'Old wreck', 30600, 1, 30001407, 1)"));
    RefPtr<InventoryItem> loaded = factory->GetItem(150000000);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(nullptr, dynamic_cast<TestHolder*>(loaded.get()));

    ItemData data(30600, seed::kCharacter, seed::kSystem, 0, "");
    RefPtr<InventoryItem> spawned = factory->SpawnItem(data);
    ASSERT_TRUE(spawned);
    EXPECT_NE(nullptr, dynamic_cast<TestHolder*>(spawned.get()));
    EXPECT_EQ("Wreck", spawned->itemName());
    EXPECT_EQ(1, spawned->GetAttribute(2).get_int());
    // Attribute 38 takes the capacity of 40 from the type's row inserted above.
    EXPECT_DOUBLE_EQ(40.0, spawned->GetAttribute(38).get_float());
}

TEST_F(ItemsTest, SpawnSetsAttributesByCategory)
{
    // Category 25 gets fixed values whatever its type says; they are saved.
    ItemData ore(1230, seed::kCharacter, seed::kStation, 4, 100);
    RefPtr<InventoryItem> rock = factory->SpawnItem(ore);
    ASSERT_TRUE(rock);
    EXPECT_EQ("Drennite", rock->itemName());
    // The first two columns of the check are the live attribute and its saved row, so a value that
    // was set but never written fails the second comparison.
    const struct {
        uint32_t attr;
        double value;
    } expected[] = {{162, 500.0}, {4, 1000000.0}, {161, 8000.0}, {805, 1000.0}};
    for (const auto& e : expected) {
        EXPECT_DOUBLE_EQ(e.value, rock->GetAttribute(e.attr).get_float()) << e.attr;
        // The saved value is read as text, so 500.0 is cast to int to give "500". This works
        // because all four values are whole numbers.
        EXPECT_EQ(std::to_string(static_cast<int>(e.value)),
                  Value("SELECT valueFloat FROM entity_attributes WHERE itemID = " + std::to_string(rock->itemID()) +
                        " AND attributeID = " + std::to_string(e.attr)))
            << e.attr;
    }
    // The notified additions went to the using client (the owner is in space).
    EXPECT_EQ(4u, client->Events().size());

    // Modules: online, undamaged, mass and volume of the type.
    ItemData module(2046, seed::kCharacter, seed::kStation, 4, "");
    RefPtr<InventoryItem> reinforcer = factory->SpawnItem(module);
    ASSERT_TRUE(reinforcer);
    EXPECT_EQ(1, reinforcer->GetAttribute(2).get_int());
    // The volume must come from the type, in contrast to the ore above, where fixed values win.
    EXPECT_DOUBLE_EQ(5.0, reinforcer->GetAttribute(161).get_float());

    // Characters come only from their own spawn; an unknown type spawns nothing.
    const std::string characters = Value("SELECT COUNT(*) FROM entity WHERE typeID IN (1373, 99999)");
    ItemData character(1373, 1, seed::kStation, 0, "Clone Trooper");
    EXPECT_FALSE(factory->SpawnItem(character));
    ItemData unknown(99999, seed::kCharacter, seed::kStation, 4, 1);
    EXPECT_FALSE(factory->SpawnItem(unknown));
    // The count covers both type IDs, so a row left behind by either refused spawn would change
    // it.
    EXPECT_EQ(characters, Value("SELECT COUNT(*) FROM entity WHERE typeID IN (1373, 99999)"));
}

/************************************************************************/
/* Changes                                                              */
/************************************************************************/
TEST_F(ItemsTest, MoveSavesAndNotifiesOldValues)
{
    RefPtr<InventoryItem> item = factory->GetItem(seed::kHullReinforcer);
    ASSERT_TRUE(item);

    // The item already lies there with this flag. Such a move succeeds but sends nothing, so the
    // notification counted below belongs to the next move.
    EXPECT_TRUE(item->Move(seed::kStation, 4, true));
    EXPECT_TRUE(client->Notifications().empty());

    EXPECT_TRUE(item->Move(seed::kShip, 4, true));
    ASSERT_EQ(1u, client->Notifications().size());
    const TestPlayer::Notification& n = client->Notifications()[0];
    EXPECT_EQ("OnItemChange", n.type);
    EXPECT_EQ("charid", n.idType);
    EXPECT_FALSE(n.seq);
    // Changes maps a property to the value it had before; the row in the same notification holds
    // the new value. The keys seen in these tests are 2 for the owner, 3 for the location, 4 for
    // the flag, 6 for singleton and 7 for the quantity.
    EXPECT_EQ((std::map<int32_t, int32_t>{{3, static_cast<int32_t>(seed::kStation)}}), Changes(n));
    EXPECT_EQ(static_cast<int32_t>(seed::kShip), RowField(n, 3));
    EXPECT_EQ(std::to_string(seed::kShip), Row(seed::kHullReinforcer, "locationID"));

    // The loaded inventories follow the move.
    RefPtr<TestHolder> ship = factory->GetShip<TestHolder>(seed::kShip);
    ASSERT_TRUE(ship);
    EXPECT_TRUE(ship->GetByID(seed::kHullReinforcer));
    client->Clear();
    // The holder stays the same and just the flag goes from 4 to 5, so location is absent from the
    // changes and the old flag 4 is the single entry.
    EXPECT_TRUE(item->Move(*ship, 5, true));
    ASSERT_EQ(1u, client->Notifications().size());
    EXPECT_EQ((std::map<int32_t, int32_t>{{4, 4}}), Changes(client->Notifications()[0]));

    // A write that fails leaves the item where it was.
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE entity ADD CONSTRAINT no_return CHECK (typeID <> 2046"
                                   " OR locationID <> 60004420)"));
    client->Clear();
    // The constraint forbids type 2046 in the station. It could be added because the item is in
    // the ship by now; this move would break it, so the write is refused and memory must keep the
    // ship and flag 5.
    EXPECT_FALSE(item->Move(seed::kStation, 4, true));
    EXPECT_EQ(seed::kShip, item->locationID());
    EXPECT_EQ(5u, item->flag());
    EXPECT_TRUE(ship->GetByID(seed::kHullReinforcer));
    EXPECT_TRUE(client->Notifications().empty());
}

TEST_F(ItemsTest, QuantityChanges)
{
    RefPtr<InventoryItem> stack = Stack(5);
    testing::internal::CaptureStdout();
    // 5 - 6 would be negative, so the call is refused as a whole and not cut down to what is
    // there.
    EXPECT_FALSE(stack->AlterQuantity(-6, true));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("Corundil (" + std::to_string(stack->itemID()) +
                                                          "): Tried to remove 6 quantity from stack of 5"));
    EXPECT_EQ(5, stack->quantity());
    EXPECT_TRUE(stack->AlterQuantity(-5, true));
    // Going down to exactly zero is allowed. The row stays with quantity 0; AlterQuantity does not
    // delete an emptied stack.
    EXPECT_EQ(0, stack->quantity());
    EXPECT_EQ("0", Row(stack->itemID(), "quantity"));
    ASSERT_EQ(1u, client->Notifications().size());
    EXPECT_EQ((std::map<int32_t, int32_t>{{7, 5}}), Changes(client->Notifications()[0]));

    RefPtr<InventoryItem> cannon = factory->GetItem(seed::kAutocannon);  // a singleton
    ASSERT_TRUE(cannon);
    // A singleton refuses a new quantity and stays at 1.
    EXPECT_FALSE(cannon->SetQuantity(3, false));
    EXPECT_EQ(1, cannon->quantity());

    EXPECT_TRUE(stack->ChangeSingleton(true, true));
    // The quantity notification from above is still in the list, so the newest one is taken from
    // the end. Its old singleton value is 0.
    EXPECT_EQ((std::map<int32_t, int32_t>{{6, 0}}), Changes(client->Notifications().back()));
}

TEST_F(ItemsTest, SplitMovesQuantityIntoANewStack)
{
    RefPtr<InventoryItem> stack = Stack(10);
    RefPtr<InventoryItem> part = stack->Split(3, true);
    ASSERT_TRUE(part);
    // 10 splits into 7 and 3, and the new stack gets the location and flag of the old one.
    EXPECT_EQ(7, stack->quantity());
    EXPECT_EQ(3, part->quantity());
    EXPECT_EQ(seed::kStation, part->locationID());
    EXPECT_EQ(4u, part->flag());
    EXPECT_EQ("7", Row(stack->itemID(), "quantity"));
    EXPECT_EQ("3", Row(part->itemID(), "quantity"));
    // The new stack is in the factory's cache, so a lookup returns the same object and not a
    // second copy of the row.
    EXPECT_EQ(part, factory->GetItem(part->itemID()));

    // The old stack's change, then the new stack arriving from location 1.
    ASSERT_EQ(2u, client->Notifications().size());
    EXPECT_EQ((std::map<int32_t, int32_t>{{7, 10}}), Changes(client->Notifications()[0]));
    EXPECT_EQ((std::map<int32_t, int32_t>{{3, 1}}), Changes(client->Notifications()[1]));
    EXPECT_EQ(static_cast<int32_t>(part->itemID()), RowField(client->Notifications()[1], 0));
    EXPECT_EQ(static_cast<int32_t>(seed::kStation), RowField(client->Notifications()[1], 3));

    // Taking 0 would make an empty stack and 8 is more than the 7 left. Both are refused without
    // touching the quantity.
    EXPECT_FALSE(stack->Split(0, true));
    EXPECT_FALSE(stack->Split(8, true));
    EXPECT_EQ(7, stack->quantity());
}

TEST_F(ItemsTest, SplitAndMergeLoseNothingWhenAWriteFails)
{
    RefPtr<InventoryItem> stack = Stack(10);
    // Must be spawned after the first stack: the last case below picks this one as the highest
    // itemID of type 34.
    RefPtr<InventoryItem> other = Stack(4);
    // Row count and total in one string, so a lost stack, an extra stack and a lost unit all
    // change it.
    const std::string state = "SELECT CONCAT(COUNT(*), '/', SUM(quantity)) FROM entity WHERE typeID = 34";
    const std::string before = Value(state);

    // The forbidden quantities follow from stacks of 10 and 4. Splitting off 3 writes 7 and 3;
    // merging all writes 10 + 4 = 14; merging 2 writes 12 and leaves 4 - 2 = 2. The last case
    // writes 14 successfully, but a foreign key blocks the deletion of the emptied row, so the
    // earlier write has to be undone.
    const struct Case {
        const char* name;
        const char* breakSql;  // makes one of the writes fail
        const char* fixSql;
        int op;  // 0 split 3 off, 1 merge all of the other, 2 merge 2 of the other
    } cases[] = {
        {"old stack of a split", "ALTER TABLE entity ADD CONSTRAINT failing CHECK (quantity <> 7)",
         "ALTER TABLE entity DROP CONSTRAINT failing", 0},
        {"new stack of a split", "ALTER TABLE entity ADD CONSTRAINT failing CHECK (quantity <> 3)",
         "ALTER TABLE entity DROP CONSTRAINT failing", 0},
        {"stationary stack of a merge", "ALTER TABLE entity ADD CONSTRAINT failing CHECK (quantity <> 14)",
         "ALTER TABLE entity DROP CONSTRAINT failing", 1},
        {"dragged stack of a partial merge", "ALTER TABLE entity ADD CONSTRAINT failing CHECK (quantity <> 2)",
         "ALTER TABLE entity DROP CONSTRAINT failing", 2},
        {"deletion of the emptied stack",
         "CREATE TABLE holds (itemID INT NOT NULL, FOREIGN KEY (itemID) REFERENCES entity (itemID)) ENGINE=InnoDB;"
         "INSERT INTO holds SELECT MAX(itemID) FROM entity WHERE typeID = 34",
         "DROP TABLE holds", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestDatabase::Exec(c.breakSql));
        // For Merge a quantity of 0 means the whole other stack, so op 1 passes 0 and op 2 passes
        // 2.
        if (c.op == 0)
            EXPECT_FALSE(stack->Split(3, true));
        else
            EXPECT_FALSE(stack->Merge(other, c.op == 1 ? 0 : 2, true));
        // Removed before the next case, since the constraints share one name and a leftover would
        // also break later writes.
        ASSERT_TRUE(TestDatabase::Exec(c.fixSql));

        // The cases share both objects, so each must leave them at 10 and 4. Otherwise the next
        // one would compute other quantities and miss its constraint.
        EXPECT_EQ(10, stack->quantity());
        EXPECT_EQ(4, other->quantity());
        EXPECT_EQ(before, Value(state));
        EXPECT_EQ("10", Row(stack->itemID(), "quantity"));
        EXPECT_TRUE(client->Notifications().empty());
        // The stack must still be the cached object, also when the merge had got as far as trying
        // to delete it.
        EXPECT_EQ(other, factory->GetItem(other->itemID()));
    }
}

// A split is one transaction: a failed write anywhere in it (here an attribute of the
// new module stack) fails all of it, and memory stays with the rows.
TEST_F(ItemsTest, SplitFailsAsAWholeWhenAnyWriteInItFails)
{
    // Spawning this type also sets attributes, so a split of it writes to entity_attributes as
    // well as to entity.
    ItemData data(2046, seed::kCharacter, seed::kStation, 4, 10);
    RefPtr<InventoryItem> stack = factory->SpawnItem(data);
    ASSERT_TRUE(stack);
    client->Clear();
    const std::string state = "SELECT CONCAT(COUNT(*), '/', SUM(quantity)) FROM entity WHERE typeID = 2046";
    const std::string before = Value(state);
    const std::string attributes = Value("SELECT COUNT(*) FROM entity_attributes");
    // Loaded before the split, so that a part wrongly left in the station's contents would show up
    // in the count.
    Inventory* station = factory->GetInventory(seed::kStation, true);
    ASSERT_NE(nullptr, station);
    std::vector<RefPtr<InventoryItem>> contents;
    station->FindByFlag(4, contents);
    const size_t items = contents.size();

    // Only the rows of a new item break it.
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE entity_attributes ADD CONSTRAINT failing CHECK (itemID <= " +
                                   std::to_string(stack->itemID()) + ")"));
    // The new stack gets a higher itemID than the constraint allows, so its attribute rows are
    // refused while writes to entity still pass. All of them have to be rolled back together.
    EXPECT_FALSE(stack->Split(3, true));
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE entity_attributes DROP CONSTRAINT failing"));

    EXPECT_EQ(10, stack->quantity());
    EXPECT_EQ("10", Row(stack->itemID(), "quantity"));
    EXPECT_EQ(before, Value(state));
    EXPECT_EQ(attributes, Value("SELECT COUNT(*) FROM entity_attributes"));
    // FindByFlag appends to the vector, so the first result has to go before counting again.
    contents.clear();
    station->FindByFlag(4, contents);
    EXPECT_EQ(items, contents.size());
    EXPECT_TRUE(client->Notifications().empty());
    // A transaction left open would take later writes into it, and they would be lost if it were
    // rolled back.
    EXPECT_FALSE(DBcore::get()->InTransaction());

    // The next split works.
    RefPtr<InventoryItem> part = stack->Split(3, true);
    ASSERT_TRUE(part);
    EXPECT_EQ("3", Row(part->itemID(), "quantity"));
    EXPECT_EQ("7", Row(stack->itemID(), "quantity"));
}

TEST_F(ItemsTest, MergeTakesUnitsOfTheSameKindAndPlace)
{
    RefPtr<InventoryItem> stack = Stack(6);
    RefPtr<InventoryItem> other = Stack(4);
    // Saved now because the handle is emptied further down, after the stack has been merged away.
    const uint32_t otherID = other->itemID();

    // Refusals change nothing.
    RefPtr<InventoryItem> elsewhere = Stack(4, seed::kShip, 5);
    ItemData velmarite(35, seed::kCharacter, seed::kStation, 4, 4);
    RefPtr<InventoryItem> otherType = factory->SpawnItem(velmarite);
    client->Clear();
    EXPECT_FALSE(stack->Merge(elsewhere, 0, true));
    EXPECT_FALSE(stack->Merge(otherType, 0, true));
    // Asks for 5 of a stack of 4, which is refused and not reduced to 4. The next line merges a
    // stack with itself.
    EXPECT_FALSE(stack->Merge(other, 5, true));
    EXPECT_FALSE(stack->Merge(stack, 0, true));
    EXPECT_EQ(6, stack->quantity());
    EXPECT_TRUE(client->Notifications().empty());

    // Part of a stack; then the rest, which deletes it.
    EXPECT_TRUE(stack->Merge(other, 1, true));
    EXPECT_EQ(7, stack->quantity());
    EXPECT_EQ(3, other->quantity());
    EXPECT_EQ("3", Row(otherID, "quantity"));
    ASSERT_EQ(2u, client->Notifications().size());
    // The receiving stack reports first, with its old 6, and then the giving stack with its old 4.
    EXPECT_EQ((std::map<int32_t, int32_t>{{7, 6}}), Changes(client->Notifications()[0]));
    EXPECT_EQ((std::map<int32_t, int32_t>{{7, 4}}), Changes(client->Notifications()[1]));

    client->Clear();
    EXPECT_TRUE(stack->Merge(other, 0, true));
    EXPECT_EQ(10, stack->quantity());
    EXPECT_EQ("10", Row(stack->itemID(), "quantity"));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID = " + std::to_string(otherID)));
    // Lets go of the test's own handle first. The lookup then finds neither a cached object nor a
    // row.
    other = RefPtr<InventoryItem>();
    EXPECT_FALSE(factory->GetItem(otherID));
    // This stack's change, then the deleted one going to location 6 and owner 2.
    ASSERT_EQ(3u, client->Notifications().size());
    // The receiving stack had 7 before taking the last 3. The deleted stack sends two
    // notifications, for place and for owner, which makes three in all.
    EXPECT_EQ((std::map<int32_t, int32_t>{{7, 7}}), Changes(client->Notifications()[0]));
    EXPECT_EQ((std::map<int32_t, int32_t>{{3, static_cast<int32_t>(seed::kStation)}, {4, 4}}),
              Changes(client->Notifications()[1]));
}

TEST_F(ItemsTest, DeleteTellsTheOwnerBeforeTheRowGoes)
{
    RefPtr<InventoryItem> item = factory->GetItem(seed::kHullReinforcer);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->SetAttribute(9, 100.0, true));
    // Without a saved attribute row the count of 0 checked after the deletion would prove nothing.
    item->SaveAttributes();
    client->Clear();

    // The local handle keeps the object alive through the deletion, so the pointer comparison at
    // the end cannot be fooled by a reused address.
    item->Delete();
    ASSERT_EQ(2u, client->Notifications().size());
    const TestPlayer::Notification& moved = client->Notifications()[0];
    EXPECT_EQ((std::map<int32_t, int32_t>{{3, static_cast<int32_t>(seed::kStation)}, {4, 4}}), Changes(moved));
    // The row carries the new values, location 6 and flag 0, while the changes above carry the old
    // ones.
    EXPECT_EQ(6, RowField(moved, 3));
    EXPECT_EQ(0, RowField(moved, 4));
    const TestPlayer::Notification& disowned = client->Notifications()[1];
    EXPECT_EQ((std::map<int32_t, int32_t>{{2, static_cast<int32_t>(seed::kCharacter)}}), Changes(disowned));
    EXPECT_EQ(2, RowField(disowned, 2));

    const std::string id = std::to_string(seed::kHullReinforcer);
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID = " + id));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity_attributes WHERE itemID = " + id));
    EXPECT_EQ(item.get() == factory->GetItem(seed::kHullReinforcer).get(), false);
}

/************************************************************************/
/* Rows, information and online state                                   */
/************************************************************************/
TEST_F(ItemsTest, ItemRowAndInformation)
{
    RefPtr<InventoryItem> cannon = factory->GetItem(seed::kAutocannon);
    ASSERT_TRUE(cannon);
    PyPackedRow* row = cannon->GetItemRow();
    const DBRowDescriptor* desc = row->header();
    // The order matters as well as the types, because fields are read by position, as below with
    // 1, 5 and 8.
    const struct {
        const char* name;
        uint32_t type;
    } columns[] = {{"itemID", DBTYPE_I4},     {"typeID", DBTYPE_I2},   {"ownerID", DBTYPE_I4},
                   {"locationID", DBTYPE_I4}, {"flagID", DBTYPE_I2},   {"singleton", DBTYPE_BOOL},
                   {"quantity", DBTYPE_I4},   {"groupID", DBTYPE_I2},  {"categoryID", DBTYPE_UI1},
                   {"customInfo", DBTYPE_STR}};
    // Stops the test on a different count, since the loop and the field reads rely on ten columns.
    ASSERT_EQ(10u, desc->GetColumnCount());
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(columns[i].name, desc->GetColumnName(i)->content());
        EXPECT_EQ(columns[i].type, desc->GetColumnType(i)) << columns[i].name;
    }
    EXPECT_EQ(484, row->GetField(1)->AsInt()->value());
    EXPECT_TRUE(row->GetField(5)->AsBool()->value());
    EXPECT_EQ(7, row->GetField(8)->AsInt()->value());
    // The row is returned with a reference that belongs to the caller. The descriptor pointer
    // taken from it must not be used after this.
    row->DecRef();

    // Online: the online effect is active; offline: none.
    Rsp_CommonGetInfo_Entry entry;
    EXPECT_TRUE(cannon->Populate(entry));
    ASSERT_EQ(1u, entry.activeEffects.count(16));
    EXPECT_EQ(1u, entry.attributes.count(2));
    EXPECT_EQ(2500, entry.attributes[51]->AsInt()->value());
    // Attribute 2 is the online state. With false the change is not notified.
    cannon->SetAttribute(2, 0, false);
    // A fresh entry, so that the effect filled in by the first call cannot appear here.
    Rsp_CommonGetInfo_Entry offline;
    cannon->Populate(offline);
    EXPECT_TRUE(offline.activeEffects.empty());

    PyObject* info = cannon->ItemGetInfo();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("util.Row", info->GetType()->content());
    info->DecRef();
}

TEST_F(ItemsTest, SetOnlineTellsTheOwner)
{
    RefPtr<InventoryItem> cannon = factory->GetItem(seed::kAutocannon);
    ASSERT_TRUE(cannon);
    cannon->PutOffline();
    EXPECT_EQ(0, cannon->GetAttribute(2).get_int());
    // Attribute changes and notifications are recorded in separate lists, so going offline counts
    // one in each.
    ASSERT_EQ(1u, client->Events().size());  // the attribute change
    ASSERT_EQ(1u, client->Notifications().size());
    const TestPlayer::Notification& n = client->Notifications()[0];
    EXPECT_EQ("OnMultiEvent", n.type);
    EXPECT_EQ("clientID", n.idType);
    EXPECT_TRUE(n.seq);
    // The payload is nested: its first item is a list of events, and an event is a tuple of name,
    // item ID, effect ID and further fields. Field 4 is 0 here because the effect was switched
    // off.
    const PyTuple* effect = n.payload->GetItem(0)->AsList()->GetItem(0)->AsTuple();
    EXPECT_EQ("OnGodmaShipEffect", effect->GetItem(0)->AsString()->content());
    EXPECT_EQ(static_cast<int32_t>(seed::kAutocannon), effect->GetItem(1)->AsInt()->value());
    EXPECT_EQ(16, effect->GetItem(2)->AsInt()->value());
    EXPECT_EQ(0, effect->GetItem(4)->AsInt()->value());

    // The owner offline: only the attribute changes.
    client->SetSessionInt("charid", 0);
    client->Clear();
    cannon->PutOnline();
    EXPECT_EQ(1, cannon->GetAttribute(2).get_int());
    EXPECT_TRUE(client->Notifications().empty());
}

/************************************************************************/
/* Inventories                                                          */
/************************************************************************/
TEST_F(ItemsTest, ContentsFollowWhatTheUsingClientMaySee)
{
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, quantity) VALUES"
        " (150000001, '', 34, 3004001, 140000002, 5, 3),"   // another owner's, in the ship
        " (150000002, '', 34, 1000044, 140000002, 5, 3),"   // the corporation's, in the ship
        " (150000003, '', 34, 3004001, 60004420, 4, 3)"));  // another owner's, in the station
    // The ship is loaded three times with different users. Item 150000001 appears only when no
    // character filters the contents, 150000002 appears in all three, and the character item is
    // filtered out for the docked character because its owner is 1.
    const struct {
        const char* name;
        Client* user;
        uint32_t holder;
        std::set<uint32_t> expected;
    } cases[] = {
        // The character item itself belongs to owner 1 and lies in the ship, not in the station.
        {"docked character: own and corporation items of the ship", client, seed::kShip,
         {seed::kAutocannon, seed::kDrennite, 150000002}},
        {"docked character: everything in the station it is in", client, seed::kStation,
         {seed::kShip, seed::kHullReinforcer, seed::kCorundil, seed::kClone, seed::kMineralsCorundil,
          seed::kMineralsVelmarite, seed::kSecondShip, seed::kSecondClone, 150000003}},
        {"no character: everything", NewPlayer(), seed::kShip,
         {seed::kCharacter, seed::kAutocannon, seed::kDrennite, 150000001, 150000002}},
        {"no using client: everything", nullptr, seed::kShip,
         {seed::kCharacter, seed::kAutocannon, seed::kDrennite, 150000001, 150000002}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new factory for each case, because contents stay as they were loaded and the first
        // user's view would be reused.
        ItemFactory f(entities);
        RegisterClasses(f.classes());
        // The user has to be set before the inventory loads, since the filter is applied at
        // loading.
        f.SetUsingClient(c.user);
        Inventory* inventory = f.GetInventory(c.holder, true);
        ASSERT_NE(nullptr, inventory);
        EXPECT_TRUE(inventory->ContentsLoaded());
        std::set<uint32_t> ids;
        std::vector<RefPtr<InventoryItem>> items;
        // A finder takes one flag and appends, so the calls gather into one vector. An item with a
        // flag outside this list would not be seen.
        for (uint32_t flag : {4u, 5u, 27u, 57u, 400u})
            inventory->FindByFlag(flag, items);
        for (const auto& item : items)
            ids.insert(item->itemID());
        // The blueprint has no class here and does not load.
        EXPECT_EQ(c.expected, ids);
    }
}

TEST_F(ItemsTest, FindersListAndStack)
{
    RefPtr<TestHolder> ship = factory->GetShip<TestHolder>(seed::kShip);
    ASSERT_TRUE(ship);
    RefPtr<InventoryItem> a = Stack(2, seed::kShip, 5);
    RefPtr<InventoryItem> b = Stack(3, seed::kShip, 5);
    RefPtr<InventoryItem> fitted = Stack(1, seed::kShip, 27);
    // The ship was loaded before the spawn, so this shows that a new item joins an inventory
    // already in memory.
    EXPECT_TRUE(ship->GetByID(a->itemID()));

    // The three empty handles show that FindByFlag returns the size of the vector afterwards, 3 +
    // 3 = 6, and not the number found.
    std::vector<RefPtr<InventoryItem>> items(3);
    EXPECT_EQ(6u, ship->FindByFlag(5, items));  // the drennite, a and b after three
    items.clear();
    EXPECT_EQ(2u, ship->FindByFlagRange(11, 34, items));  // the autocannon and the fitted stack
    // The vector already holds two items here, yet the result is 2: this finder returns what it
    // added, unlike FindByFlag. Flag 99 matches nothing, and the vector ends at 4.
    EXPECT_EQ(2u, ship->FindByFlagSet({27, 99}, items));
    EXPECT_EQ(4u, items.size());
    EXPECT_EQ(seed::kDrennite, ship->GetByTypeFlag(1230, 5)->itemID());
    // The stacks of type 34 in the ship have flags 5 and 27; the one in the station hangar does
    // not count.
    EXPECT_FALSE(ship->GetByTypeFlag(34, 4));
    EXPECT_TRUE(ship->IsEmptyByFlag(28));
    RefPtr<InventoryItem> first;
    EXPECT_TRUE(ship->FindFirstByFlag(5, first));
    EXPECT_EQ(seed::kDrennite, first->itemID());

    // Listing: every flag for flag 0; one owner's flag-5 items.
    CRowSet* all = ship->List(0, 0);
    // The autocannon, the drennite and the three new stacks. The character item also lies in the
    // ship but was filtered out at loading.
    EXPECT_EQ(5u, all->list().size());
    all->DecRef();
    CRowSet* cargo = ship->List(5, seed::kCharacter);
    EXPECT_EQ(3u, cargo->list().size());
    cargo->DecRef();

    // Stacking flag 5: b goes into a; the fitted stack of the same type stays.
    ship->StackAll(5, seed::kCharacter);
    // 2 + 3 = 5 in the surviving stack; the emptied one leaves the inventory.
    EXPECT_EQ(5, a->quantity());
    EXPECT_FALSE(ship->GetByID(b->itemID()));
    EXPECT_EQ(1, fitted->quantity());
    EXPECT_TRUE(ship->GetByID(fitted->itemID()));
}

TEST_F(ItemsTest, CargoSpaceCheck)
{
    RefPtr<TestHolder> ship = factory->GetShip<TestHolder>(seed::kShip);
    ASSERT_TRUE(ship);
    // The hold (130) holds the drennite: 500 units of 0.1, its type's volume (the item has
    // no volume of its own).
    RefPtr<InventoryItem> drennite = ship->GetByID(seed::kDrennite);
    // The volume falls back to the type only while the item has no attribute 161, so that is
    // checked first. Then 500 x 0.1 = 50 is used and 130 - 50 = 80 is left.
    ASSERT_FALSE(drennite->HasAttribute(161));
    EXPECT_DOUBLE_EQ(50.0, ship->GetStoredVolume(5));
    EXPECT_DOUBLE_EQ(80.0, ship->GetRemainingCapacity(5));

    // Two units of 40 fill it exactly; of 40.25 they do not.
    RefPtr<InventoryItem> crate = Stack(2);
    // 2 x 40 = 80 equals the room left, so the limit is inclusive. The crate is in the station and
    // does not count towards the stored volume. Null means the item is accepted.
    crate->SetAttribute(161, 40.0, false);
    EXPECT_EQ(nullptr, ship->ValidateAddItem(5, crate));
    crate->SetAttribute(161, 40.25, false);
    // 2 x 40.25 = 80.5 is over the 80 left. A refusal is a Python object that the caller has to
    // release.
    PyRep* refusal = ship->ValidateAddItem(5, crate);
    ASSERT_NE(nullptr, refusal);
    EXPECT_NE(std::string::npos, qaxtest::Texts(refusal).find(crate->itemName() +
                                                               " is too large to fit in remaining Cargo bay capacity."))
        << qaxtest::Texts(refusal);
    PyDecRef(refusal);
    // Flags 0 and 5 are one hold; a flag without a hold has no room.
    crate->SetAttribute(161, 40.25, false);
    refusal = ship->ValidateAddItem(0, crate);
    EXPECT_NE(nullptr, refusal);
    PyDecRef(refusal);
    // 2 x 0.5 = 1 would fit easily in the cargo hold, so the refusal below is due to flag 87 and
    // not to the size.
    crate->SetAttribute(161, 0.5, false);
    refusal = ship->ValidateAddItem(87, crate);
    EXPECT_NE(nullptr, refusal);
    PyDecRef(refusal);
}

TEST_F(ItemsTest, CastByCategoryAndGroup)
{
    // Started before the casts, because a failed cast reports through the log and returns null.
    testing::internal::CaptureStdout();
    ItemData box(23, seed::kCharacter, seed::kSystem, 0, "");
    RefPtr<InventoryItem> container = factory->SpawnItem(box);
    ASSERT_TRUE(container);
    EXPECT_EQ(static_cast<Inventory*>(dynamic_cast<TestHolder*>(container.get())), Inventory::Cast(container));
    EXPECT_EQ(nullptr, Inventory::Cast(factory->GetItem(seed::kCorundil)));
    // An empty handle gives null and must not be dereferenced.
    EXPECT_EQ(nullptr, Inventory::Cast(RefPtr<InventoryItem>()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("unhandled item categoryID used on cast"));
    EXPECT_NE(std::string::npos, out.find("Item cast not supported for item typeID = 34, groupID = 18, categoryID = 4"));

    // Deleting the contents deletes every item inside.
    Inventory* inside = Inventory::Cast(container);
    RefPtr<InventoryItem> a = Stack(2, container->itemID(), 0);
    RefPtr<InventoryItem> b = Stack(3, container->itemID(), 0);
    inside->DeleteContents(*factory);
    // The local handles keep the deleted items readable, so their IDs can still be asked for after
    // their rows are gone.
    EXPECT_FALSE(inside->GetByID(a->itemID()));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE locationID = " + std::to_string(container->itemID())));
    EXPECT_FALSE(factory->GetItem(b->itemID()));
}

}  // namespace
