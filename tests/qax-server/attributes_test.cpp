/*
 * Checks how attribute numbers are cached by type, defaulted, changed, notified and saved. Tests
 * put rows in with SQL, work through one of the managers or an InventoryItem, and then look at the
 * rows and at the events the client has queued. For an item's own map the last argument of
 * SetAttribute matters most: true tells the using client and makes the map dirty, false stores the
 * value silently. SaveAttributes writes only a dirty map, and then all of it. The factory's using
 * client and the client's in-space state decide what a notifying change does, so the order of
 * steps within a test counts.
 */
#include "ItemTestSupport.h"

#include <cmath>
#include <limits>

#include "qax-server/inventory/AttributeMgr.h"

namespace {

class AttributesTest : public ItemTest
{
protected:
    RefPtr<InventoryItem> Item(uint32_t owner = seed::kCharacter)
    {
        ItemData data(34, owner, seed::kStation, 4, 10);
        RefPtr<InventoryItem> item = factory->SpawnItem(data);
        // Expected, not asserted, because ASSERT_TRUE works only in functions that return void.
        // After a failed spawn the caller still gets the empty pointer.
        EXPECT_TRUE(item);
        return item;
    }
    std::string Rows(const InventoryItem& item)
    {
        // The count comes back as text, so callers compare it with "0" or "2".
        return Value("SELECT COUNT(*) FROM entity_attributes WHERE itemID = " + std::to_string(item.itemID()));
    }
};

/************************************************************************/
/* Type attribute cache                                                 */
/************************************************************************/
TEST_F(AttributesTest, TypeAttributeCacheGroupsRowsByType)
{
    // The two rows of type 10 are not adjacent, so grouping must not depend on the order in which
    // they were inserted. Attribute 65539 is 65536 + 3 and comes out as 3.
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM dgmTypeAttributes;"
                                   "INSERT INTO dgmTypeAttributes VALUES (30, 1, 7, NULL), (10, 2, NULL, 0.1),"
                                   " (20, 65539, 1, NULL), (10, 3, 4, 2.5)"));
    DgmTypeAttrMgr mgr;
    const DgmTypeAttributeSet* ten = mgr.GetDgmTypeAttrSet(10);
    ASSERT_NE(nullptr, ten);
    ASSERT_EQ(2u, ten->attributeset.size());
    // Reals keep double precision; an integer column wins over the real one.
    EXPECT_EQ(evil_number_float, ten->attributeset[0].number.get_type());
    EXPECT_EQ(0.1, ten->attributeset[0].number.get_float());
    EXPECT_EQ(4, ten->attributeset[1].number.get_int());
    ASSERT_NE(nullptr, mgr.GetDgmTypeAttrSet(20));
    EXPECT_EQ(3, mgr.GetDgmTypeAttrSet(20)->attributeset[0].attributeID);  // low 16 bits
    ASSERT_NE(nullptr, mgr.GetDgmTypeAttrSet(30));
    // A type without rows gives null and a log line, not an empty set, so callers have to test the
    // pointer.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, mgr.GetDgmTypeAttrSet(40));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("unable to find typeID: 40"));

    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM dgmTypeAttributes"));
    // A second manager, since the first has already answered from the rows just deleted. An empty
    // table also ends in null.
    DgmTypeAttrMgr empty;
    EXPECT_EQ(nullptr, empty.GetDgmTypeAttrSet(10));
}

/************************************************************************/
/* Older attribute managers                                             */
/************************************************************************/
TEST_F(AttributesTest, DefaultsPersistenceAndTauCapTables)
{
    const struct {
        uint32_t attr;
        int32_t value;
    } defaults[] = {{4, 1},      {162, 1},     {161, 0},     {38, 0},     {51, 1000},  {359, 100},
                    {485, 5},    {597, 10},    {70, 3},      {929, 30000}, {281, 60000}, {513, 5000},
                    {419, 10000}, {458, 20000}, {247, 15000}, {157, 2500}, {584, 100000}, {869, 300000},
                    {799, 2},    {1133, 6},    {1460, 50},   {328, 75},   {690, 250},  {416, 500},
                    {1332, 1399}, {689, 2391},  {505, 8000},  {841, 50000}, {154, 75000}, {797, 249999},
                    {470, 600000}, {1162, 7200000}, {1529, 1},  {1547, 0},   {1548, 0},   {100000, 0}};
    for (const auto& d : defaults)
        EXPECT_EQ(d.value, GetAttributeDefault(d.attr)) << d.attr;
    // Counts the non-zero defaults over ids 0 to 1547, which catches an entry added or lost
    // outside the samples above.
    uint32_t nonZero = 0;
    for (uint32_t id = 0; id < 1548; ++id)
        nonZero += GetAttributeDefault(id) != 0 ? 1 : 0;
    EXPECT_EQ(260u, nonZero);

    // The whole set is compared, in ascending order, so making one more attribute below 2000
    // persistent means changing this list.
    std::vector<uint32_t> persistent;
    for (uint32_t id = 0; id < 2000; ++id)
        if (IsPersistentAttribute(id))
            persistent.push_back(id);
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 18, 276, 280, 840, 1088}), persistent);

    // The lookup starts from the attribute that recharges: 264 leads to 479 for tau and 263 for
    // the cap. Serving as a cap does not make 263 a recharging attribute itself.
    uint32_t tau = 0, cap = 0;
    EXPECT_TRUE(GetTauCapAttributes(264, tau, cap));
    EXPECT_EQ(479u, tau);
    EXPECT_EQ(263u, cap);
    EXPECT_TRUE(IsTauCapAttribute(18));
    EXPECT_FALSE(IsTauCapAttribute(263));
}

TEST_F(AttributesTest, IntegerAndRealTables)
{
    const ItemType* type = factory->GetType(34);
    ASSERT_NE(nullptr, type);
    TypeAttributeMgr mgr(*type);
    AttributeMgr<int, double>& base = mgr;
    // Nothing is set yet, so the reads fall back to 1, 1000 and 0, the same values that the
    // default table gives for these ids.
    EXPECT_DOUBLE_EQ(1.0, base.GetReal(4));
    EXPECT_DOUBLE_EQ(1000.0, base.GetReal(51));
    EXPECT_DOUBLE_EQ(0.0, base.GetReal(161));

    // A whole number that fits an int goes to the integer table, even through SetReal. Setting 7.5
    // then has to take the old entry out, or the id would stand in both tables with different
    // values.
    base.SetReal(10, 7.0);
    EXPECT_EQ(1u, mgr.ints().count(10));
    base.SetReal(10, 7.5);
    EXPECT_EQ(0u, mgr.ints().count(10));
    EXPECT_EQ(1u, mgr.reals().count(10));
    // Reading a real as an integer cuts towards zero: -2.9 gives -2, where rounding down would
    // give -3.
    base.SetReal(11, 2.9);
    EXPECT_EQ(2, base.GetInt(11));
    base.SetReal(11, -2.9);
    EXPECT_EQ(-2, base.GetInt(11));
    base.SetReal(12, 3e9);  // beyond 32 bits: a real
    EXPECT_EQ(1u, mgr.reals().count(12));

    base.SetInt(10, 3);
    base.SetReal(11, 0.5);
    std::map<int32_t, PyRep*> encoded;
    // Key 10 is already taken, which shows that encoding replaces an entry in the caller's map.
    encoded[10] = new PyString("replaced");
    mgr.EncodeAttributes(encoded);
    EXPECT_EQ(3, encoded[10]->AsInt()->value());
    EXPECT_DOUBLE_EQ(0.5, encoded[11]->AsFloat()->value());
    // The encoded values belong to the caller, who has to release each of them.
    for (auto& e : encoded)
        PyDecRef(e.second);

    base.ClearAll();
    EXPECT_TRUE(mgr.ints().empty());
    EXPECT_TRUE(mgr.reals().empty());
}

TEST_F(AttributesTest, TauCapValuesRechargeTowardTheCap)
{
    QAXAdvancedAttributeMgr mgr;
    AttributeMgr<int, double>& base = mgr;
    base.SetReal(18, 100.0);
    EXPECT_DOUBLE_EQ(0.0, base.GetReal(18));  // no cap (482)
    base.SetReal(482, 400.0);
    base.SetReal(55, 50000.0);
    // Set again now that the cap and the time constant exist. The read is compared with a
    // tolerance because the value grows with the time passed since the change.
    base.SetReal(18, 100.0);
    EXPECT_NEAR(100.0, base.GetReal(18), 0.1);  // just changed
    // Moves the last change back, so the test need not wait. File times count units of 100 ns, so
    // 100000000 of them are ten seconds. The bounds ask only for visible growth that stays below
    // the cap.
    mgr.SetLastChange(18, GetFileTimeNow() - 100000000ULL);  // ten seconds ago
    const double later = base.GetReal(18);
    EXPECT_GT(later, 100.5);
    EXPECT_LT(later, 400.0);
    base.SetReal(55, 0.0);  // no time constant: full at once
    EXPECT_DOUBLE_EQ(400.0, base.GetReal(18));
}

TEST_F(AttributesTest, ItemAttributeManagerOverItsType)
{
    RefPtr<InventoryItem> ship = factory->GetItem(seed::kShip);
    ASSERT_TRUE(ship);
    ItemAttributeMgr mgr(*factory, *ship, true, true);
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO entity_attributes VALUES (140000002, 9, NULL, NULL),"
                                   " (140000002, 37, 5, 7.5)"));
    EXPECT_TRUE(mgr.Load(false));
    // Loading is not a change: the client hears nothing of it.
    EXPECT_TRUE(client->Events().empty());
    AttributeMgr<int, double>& base = mgr;
    // Rows with both values are read differently elsewhere: this manager takes the real, while an
    // InventoryItem's own map takes the integer, as the save test shows with 3 and 4.5.
    EXPECT_DOUBLE_EQ(7.5, base.GetReal(37));    // both values set: the real
    EXPECT_DOUBLE_EQ(300.0, base.GetReal(9));   // both NULL: skipped, the type's value
    EXPECT_DOUBLE_EQ(1.0, base.GetReal(1529));  // neither: the default

    // A persistent attribute is written at once and the owner hears of it.
    base.SetInt(3, 12);
    EXPECT_EQ("12", Value("SELECT valueInt FROM entity_attributes WHERE itemID = 140000002 AND attributeID = 3"));
    ASSERT_EQ(1u, client->Events().size());
    const PyTuple* event = client->Events()[0];
    EXPECT_EQ("OnModuleAttributeChange", event->GetItem(0)->AsString()->content());
    EXPECT_EQ(3, event->GetItem(3)->AsInt()->value());
    // The new value goes out as a float although SetInt stored it, while the old one beside it is
    // an int.
    EXPECT_DOUBLE_EQ(12.0, event->GetItem(5)->AsFloat()->value());
    EXPECT_EQ(0, event->GetItem(6)->AsInt()->value());  // the old value: the type's 0
    base.SetReal(37, 8.25);  // not persistent: memory only
    EXPECT_EQ("7.5", Value("SELECT valueFloat FROM entity_attributes WHERE itemID = 140000002 AND attributeID = 37"));
}

/************************************************************************/
/* Attribute map                                                        */
/************************************************************************/
TEST_F(AttributesTest, EqualValuesAreNoChange)
{
    RefPtr<InventoryItem> item = Item();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Equality is by value across integers and reals, except that the two zeros differ and a NaN
    // equals itself. An integer must not be compared by turning it into a double: 2^53 + 1 would
    // round to 9007199254740992 and a real change would be lost.
    const struct {
        const char* name;
        EvilNumber stored;
        EvilNumber set;
        bool changes;
    } cases[] = {
        {"same integer", EvilNumber(5), EvilNumber(5), false},
        {"integer equal to the real", EvilNumber(5.0), EvilNumber(5), false},
        {"real equal to the integer", EvilNumber(int64_t(1) << 53), EvilNumber(9007199254740992.0), false},
        {"integer next to a rounded real", EvilNumber((int64_t(1) << 53) + 1), EvilNumber(9007199254740992.0), true},
        {"zero and negative zero", EvilNumber(-0.0), EvilNumber(0.0), true},
        {"identical NaN", EvilNumber(nan), EvilNumber(nan), false},
        {"other integer", EvilNumber(5), EvilNumber(6), true},
    };
    uint32_t attr = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case makes the first call an addition, free of what earlier cases
        // stored.
        ++attr;
        EXPECT_TRUE(item->SetAttribute(attr, c.stored, false));
        EXPECT_EQ(c.changes, item->SetAttribute(attr, c.set, true));
    }
    // Only the real changes were notified, and only they made the map dirty.
    EXPECT_EQ(3u, client->Events().size());
    EXPECT_TRUE(item->attributes().IsDirty());
}

TEST_F(AttributesTest, NotificationsGoToTheUsingClient)
{
    RefPtr<InventoryItem> item = Item();
    // Starts from an empty queue, so that the indexes into Events() below are fixed.
    client->Clear();

    // In space: the change is queued as a destiny event, old and new values in place.
    item->SetAttribute(9, 100.0, false);
    EXPECT_TRUE(item->SetAttribute(9, 120.0, true));
    ASSERT_EQ(1u, client->Events().size());
    const PyTuple* event = client->Events()[0];
    ASSERT_EQ(7u, event->size());
    EXPECT_EQ("OnModuleAttributeChange", event->GetItem(0)->AsString()->content());
    EXPECT_EQ(static_cast<int32_t>(seed::kCharacter), event->GetItem(1)->AsInt()->value());
    EXPECT_EQ(static_cast<int32_t>(item->itemID()), event->GetItem(2)->AsInt()->value());
    EXPECT_EQ(9, event->GetItem(3)->AsInt()->value());
    EXPECT_TRUE(event->GetItem(4)->IsLong());
    EXPECT_DOUBLE_EQ(120.0, event->GetItem(5)->AsFloat()->value());
    EXPECT_DOUBLE_EQ(100.0, event->GetItem(6)->AsFloat()->value());
    EXPECT_TRUE(item->SetAttribute(10, 5, true));  // an addition: the new value twice
    EXPECT_EQ(5, client->Events()[1]->GetItem(6)->AsInt()->value());

    // Docked: stored, nothing queued.
    client->SetInSpace(false);
    EXPECT_TRUE(item->SetAttribute(9, 130.0, true));
    EXPECT_EQ(2u, client->Events().size());

    // No using client: a change is not stored, an addition stays; both answer false.
    factory->SetUsingClient(nullptr);
    EXPECT_FALSE(item->SetAttribute(9, 140.0, true));
    EXPECT_DOUBLE_EQ(130.0, item->GetAttribute(9).get_float());
    // The answer alone does not tell whether a value was stored: this call returns false, yet
    // attribute 11 is there afterwards.
    EXPECT_FALSE(item->SetAttribute(11, 1, true));
    EXPECT_TRUE(item->HasAttribute(11));

    // Items of owner 1 and station items tell nobody, and need nobody.
    RefPtr<InventoryItem> systemOwned = Item(1);
    EXPECT_TRUE(systemOwned->SetAttribute(9, 1.5, true));
    EXPECT_TRUE(systemOwned->attributes().IsDirty());
    // The client is back and in space, so the silence about the station comes from the item and
    // not from a lack of listeners.
    factory->SetUsingClient(client);
    client->SetInSpace(true);
    RefPtr<InventoryItem> station = factory->GetItem(seed::kStation);
    ASSERT_TRUE(station);
    EXPECT_TRUE(station->SetAttribute(9, 1.5, true));
    EXPECT_EQ(2u, client->Events().size());

    // Reading an absent attribute gives 0 and a log line. Only HasAttribute tells that apart from
    // a stored 0.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, item->GetAttribute(12345).get_int());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                     "unable to find attribute: 12345 for item " + std::to_string(item->itemID()) +
                                     ", 'Corundil' of type 34"));
}

TEST_F(AttributesTest, SaveWritesEveryEntryOfADirtyMapWithFullPrecision)
{
    RefPtr<InventoryItem> item = Item();
    EXPECT_EQ("0", Rows(*item));
    // The silent set leaves the map clean, so the save that follows writes no row.
    EXPECT_TRUE(item->SetAttribute(9, 0.1 + 1e-12, false));
    item->SaveAttributes();
    EXPECT_EQ("0", Rows(*item));  // not dirty

    EXPECT_TRUE(item->SetAttribute(10, int64_t(1) << 40, true));
    EXPECT_TRUE(item->attributes().IsDirty());
    item->SaveAttributes();
    EXPECT_FALSE(item->attributes().IsDirty());
    // Every entry, not only the notified one (type 34 has no cache entry of its own).
    EXPECT_EQ("2", Rows(*item));
    // With the rows gone, a second save shows what it does: the map is clean since the first one,
    // so no row comes back.
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM entity_attributes"));
    item->SaveAttributes();
    EXPECT_EQ("0", Rows(*item));

    // A fresh load reads the stored rows over the type's: exact reals, 64-bit integers.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO entity_attributes VALUES (" + std::to_string(item->itemID()) +
                                   ", 9, NULL, 0.100000000001), (" + std::to_string(item->itemID()) +
                                   ", 161, 1099511627776, NULL), (" + std::to_string(item->itemID()) +
                                   ", 162, 3, 4.5)"));
    // A new factory has not loaded the item yet, so GetItem has to read the rows just inserted.
    // Its classes are registered first.
    ItemFactory fresh(entities);
    RegisterClasses(fresh.classes());
    RefPtr<InventoryItem> reloaded = fresh.GetItem(item->itemID());
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(0.100000000001, reloaded->GetAttribute(9).get_float());
    EXPECT_EQ(int64_t(1) << 40, reloaded->GetAttribute(161).get_int());
    EXPECT_EQ(3, reloaded->GetAttribute(162).get_int());  // valueInt set: the integer

    // A saved real reads back bit for bit.
    fresh.SetUsingClient(client);
    EXPECT_TRUE(reloaded->SetAttribute(9, 1.0 / 3.0, true));
    reloaded->SaveAttributes();
    ItemFactory third(entities);
    RegisterClasses(third.classes());
    // Compared exactly on purpose. Written with six decimals, 1/3 would come back as 0.333333 and
    // fail.
    EXPECT_EQ(1.0 / 3.0, third.GetItem(item->itemID())->GetAttribute(9).get_float());
}

TEST_F(AttributesTest, RowsAreReadForATypeWithoutCacheEntry)
{
    // Type 34 has no cache entry; the item's own rows count all the same.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO entity_attributes VALUES (140000004, 805, 25, NULL)"));
    // The first load of the item in this test, so the row above has to be in place before it.
    // Loaded values leave the map clean.
    RefPtr<InventoryItem> corundil = factory->GetItem(seed::kCorundil);
    ASSERT_TRUE(corundil);
    EXPECT_EQ(25, corundil->GetAttribute(805).get_int());
    EXPECT_FALSE(corundil->attributes().IsDirty());
}

}  // namespace
