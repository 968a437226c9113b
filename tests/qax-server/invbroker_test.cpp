#include "ItemTestSupport.h"

#include <regex>
#include <set>

#include "common/database/dbcore.h"
#include "qax-server/inventory/InvBrokerService.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// A holder that takes every item: the station in these tests.
class TestStation : public InventoryItem, public Inventory
{
public:
    TestStation(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
        : InventoryItem(factory, itemID, type, data)
    {
    }
    uint32_t inventoryID() const override { return itemID(); }
    PyRep* GetItem() const override { return GetItemRow(); }
    static RefPtr<InventoryItem> LoadHook(ItemFactory& f, uint32_t id, const ItemType& t, const ItemData& d)
    {
        return RefPtr<InventoryItem>(new TestStation(f, id, t, d));
    }

protected:
    bool _Load() override { return LoadContents(factory()) && InventoryItem::_Load(); }
};

const uint32_t kOtherShip = 150000100;     // the NPC character's ship, docked in the same station
const uint32_t kOtherStack = 150000101;    // the NPC's corundil in the station hangar
const uint32_t kOwnElsewhere = 150000102;  // our corundil in another station
const uint32_t kOwnInOtherShip = 150000103;
const uint32_t kRig = 150000104;           // our rig, fitted
const uint32_t kOtherRig = 150000105;      // the NPC's rig, fitted to our ship

// A case of a table of calls: the call of method with args on a bound inventory.
struct BrokerCall {
    const char* name;
    std::string bindStr;
    const char* method;
    PyTuple* args;
};

std::string Row(uint32_t itemID, const char* columns = "locationID, flag, quantity, ownerID")
{
    return Value(std::string("SELECT IFNULL((SELECT CONCAT_WS(',', ") + columns + ") FROM entity WHERE itemID = " +
                 std::to_string(itemID) + "), 'gone')");
}

class InvBrokerTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        if (HasFatalFailure())
            return;
        factory->classes().station = &TestStation::LoadHook;
        RegisterCharacterClasses(factory->classes());
        ASSERT_TRUE(TestDatabase::Exec(
            "DELETE FROM entity WHERE itemID BETWEEN 150000100 AND 150000199;"
            "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton, quantity) VALUES"
            " (150000100, 'Other ship', 601, 3004001, 60004420, 4, 1, 1),"
            " (150000101, '', 34, 3004001, 60004420, 4, 0, 10),"
            " (150000102, '', 34, 140000001, 60004421, 4, 0, 10),"
            " (150000103, '', 34, 140000001, 150000100, 5, 0, 10),"
            " (150000104, '', 34, 140000001, 140000002, 92, 1, 1),"
            " (150000105, '', 34, 3004001, 140000002, 93, 1, 1)"));
        services->RegisterService(new InvBrokerService(services.get()));
        // The player plays the seed character.
        RefPtr<Character> character = factory->GetCharacter(seed::kCharacter);
        ASSERT_TRUE(character);
        client->SetChar(character);
    }

    // Binds the broker of an item; its bind string.
    std::string Broker(uint32_t entityID)
    {
        return BindStr(client->Call("invbroker", "MachoBindObject", T({T({I(entityID), N()}), N()})).get());
    }
    // The item ids a bound inventory lists.
    std::set<uint32_t> Listed(const std::string& bindStr)
    {
        std::set<uint32_t> ids;
        std::unique_ptr<PyPacket> reply = client->Call("", "List", T({}), bindStr);
        EXPECT_NE(nullptr, reply);
        PyRep* value = reply != nullptr ? TestClient::CallResult(*reply) : nullptr;
        if (value == nullptr || !value->IsObjectEx()) {
            ADD_FAILURE() << "no row set: " << Repr(value);
        } else {
            for (const PyRep* row : value->AsObjectEx()->list())
                ids.insert(static_cast<uint32_t>(row->AsPackedRow()->GetField(0)->AsInt()->value()));
        }
        PyDecRef(value);
        return ids;
    }
    // An inventory of the item bound through its broker, by container code or by id.
    std::string Inventory(uint32_t entityID, int32_t container)
    {
        const std::string broker = Broker(entityID);
        EXPECT_NE("", broker);
        return BindStr(client->Call("", "GetInventory", T({I(container), N()}), broker).get());
    }
    std::string InventoryFromId(uint32_t inventoryID)
    {
        const std::string broker = Broker(seed::kStation);
        EXPECT_NE("", broker);
        return BindStr(client->Call("", "GetInventoryFromId", T({I(inventoryID), I(0)}), broker).get());
    }
};

TEST_F(InvBrokerTest, BindAndListThroughTheCallFramework)
{
    const std::string hangar = Inventory(seed::kStation, 10004);
    ASSERT_NE("", hangar);
    // Our own items in the hangar, nobody else's (the blueprint has no class here).
    EXPECT_EQ((std::set<uint32_t>{seed::kShip, seed::kHullReinforcer, seed::kCorundil, seed::kMineralsCorundil,
                                  seed::kMineralsVelmarite}),
              Listed(hangar));

    // The ship by its id, flag 0: our items in every flag.
    const std::string ship = InventoryFromId(seed::kShip);
    ASSERT_NE("", ship);
    EXPECT_EQ((std::set<uint32_t>{seed::kAutocannon, seed::kDrennite, kRig}), Listed(ship));

    // Unknown containers are refused; the descriptor and the stubs answer.
    const std::string broker = Broker(seed::kStation);
    EXPECT_EQ("None", Result(broker, "GetInventory", T({I(10003), N()})));
    EXPECT_NE(std::string::npos, Result(hangar, "ListStations", T({})).find("'stationID', 'itemCount'"));
    std::unique_ptr<PyPacket> reply = client->Call("invbroker", "GetItemDescriptor", T({}));
    ASSERT_NE(nullptr, reply);
    PyRep* descriptor = TestClient::CallResult(*reply);
    ASSERT_NE(nullptr, descriptor);
    EXPECT_TRUE(descriptor->IsObjectEx());
    PyDecRef(descriptor);
}

TEST_F(InvBrokerTest, AddMovesOwnItemsAndSplitsStacks)
{
    const std::string ship = InventoryFromId(seed::kShip);
    ASSERT_NE("", ship);
    // A whole stack, flag from the call.
    EXPECT_EQ("None", Result(ship, "Add", T({I(seed::kCorundil), I(0), I(5)})));
    EXPECT_EQ("140000002,5,1,140000001", Row(seed::kCorundil));

    // Part of a stack: the new stack's id comes back, the rest stays.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE entity SET quantity = 10 WHERE itemID = 150000102;"
                                   "UPDATE entity SET locationID = 60004420 WHERE itemID = 150000102"));
    const std::string answer = Result(ship, "Add", T({I(kOwnElsewhere), I(3), I(5)}));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(answer, m, std::regex("\\(([0-9]+)\\)"))) << answer;
    EXPECT_EQ("140000002,5,3,140000001", Row(std::stoul(m[1])));
    EXPECT_EQ("60004420,4,7,140000001", Row(kOwnElsewhere));
}

// Every refusal changes nothing: another character's item, an item out of reach, an
// inventory out of reach.
TEST_F(InvBrokerTest, RefusalsChangeNothing)
{
    const std::string ship = InventoryFromId(seed::kShip);
    const std::string hangar = Inventory(seed::kStation, 10004);
    ASSERT_NE("", ship);
    ASSERT_NE("", hangar);
    const struct {
        const char* name;
        std::string bindStr;
        const char* method;
        PyTuple* args;
        uint32_t item;
    } cases[] = {
        {"Add another's stack", ship, "Add", T({I(kOtherStack), I(0), I(5)}), kOtherStack},
        {"Add our stack in another station", ship, "Add", T({I(kOwnElsewhere), I(0), I(5)}), kOwnElsewhere},
        {"Add our stack in another's ship", hangar, "Add", T({I(kOwnInOtherShip), I(0), I(4)}), kOwnInOtherShip},
        {"Add the ship into itself", ship, "Add", T({I(seed::kShip), I(0), I(5)}), seed::kShip},
        {"MultiAdd another's stack", ship, "MultiAdd", T({L({I(kOtherStack)}), I(1), I(5)}), kOtherStack},
        {"MultiAdd from out of reach", hangar, "MultiAdd", T({L({I(kOwnInOtherShip)})}), kOwnInOtherShip},
        {"MultiMerge another's stack into ours", hangar, "MultiMerge",
         T({L({T({I(kOtherStack), I(seed::kCorundil), I(5)})})}), kOtherStack},
        {"MultiMerge ours out of reach", hangar, "MultiMerge",
         T({L({T({I(kOwnElsewhere), I(seed::kCorundil), I(5)})})}), kOwnElsewhere},
        {"DestroyFitting another's rig", ship, "DestroyFitting", T({I(kOtherRig)}), kOtherRig},
        {"DestroyFitting no rig", ship, "DestroyFitting", T({I(seed::kDrennite)}), seed::kDrennite},
        {"a module slot", ship, "Add", T({I(seed::kHullReinforcer), I(0), I(11)}), seed::kHullReinforcer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = Row(c.item) + "/" + Row(seed::kCorundil);
        EXPECT_EQ("None", Result(c.bindStr, c.method, c.args));
        EXPECT_EQ(before, Row(c.item) + "/" + Row(seed::kCorundil));
    }
    // Inventories out of reach are not opened, by id or through a broker of the item.
    EXPECT_EQ("", InventoryFromId(kOtherShip));
    EXPECT_EQ("", InventoryFromId(kOwnElsewhere));
    EXPECT_EQ("", Inventory(kOtherShip, 10002));
    EXPECT_EQ("", Inventory(kOwnElsewhere, 10004));
    EXPECT_EQ("", Inventory(seed::kOtherCharacter, 10011));
    EXPECT_NE("", Inventory(seed::kCharacter, 10011));
    // An inventory bound before the caller left takes nothing more.
    client->SetSessionInt("stationid", 60004421);
    const std::string before = Row(seed::kDrennite);
    EXPECT_EQ("None", Result(hangar, "Add", T({I(seed::kDrennite), I(0), I(4)})));
    EXPECT_EQ(before, Row(seed::kDrennite));
    client->SetSessionInt("stationid", seed::kStation);
    // Our rig leaves the ship only to be destroyed.
    EXPECT_EQ("None", Result(ship, "DestroyFitting", T({I(kRig)})));
    EXPECT_EQ("gone", Row(kRig));
}

// Every row of the test's items, to compare before and after.
std::string Rows()
{
    return Value("SELECT GROUP_CONCAT(CONCAT_WS(',', itemID, itemName, typeID, ownerID, locationID, flag, singleton,"
                 " quantity) ORDER BY itemID SEPARATOR ';') FROM entity WHERE ownerID = 140000001");
}

// An item never goes into itself or into anything it holds, at any depth: the ship into
// a container in its cargo, a container into one inside it.
TEST_F(InvBrokerTest, ItemsNeverMoveIntoWhatTheyHold)
{
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton, quantity) VALUES"
        " (150000110, 'Outer', 23, 140000001, 140000002, 5, 1, 1),"
        " (150000111, 'Inner', 23, 140000001, 150000110, 0, 1, 1),"
        " (150000112, 'Box', 23, 140000001, 60004420, 4, 1, 1),"
        " (150000113, 'Box inside', 23, 140000001, 150000112, 0, 1, 1)"));
    const std::string outer = InventoryFromId(150000110);
    const std::string inner = InventoryFromId(150000111);
    const std::string box = InventoryFromId(150000112);
    const std::string boxInside = InventoryFromId(150000113);
    ASSERT_NE("", outer);
    ASSERT_NE("", inner);
    ASSERT_NE("", box);
    ASSERT_NE("", boxInside);
    const BrokerCall cases[] = {
        {"the ship into a container in its cargo", outer, "Add", T({I(seed::kShip), I(0), I(0)})},
        {"the ship two containers deep", inner, "Add", T({I(seed::kShip), I(0), I(0)})},
        {"a container into the one it holds", boxInside, "Add", T({I(150000112), I(0), I(0)})},
        {"a container into itself", box, "Add", T({I(150000112), I(0), I(0)})},
        {"a listed container into what it holds", boxInside, "MultiAdd", T({L({I(150000112), I(seed::kCorundil)})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = Rows();
        Result(c.bindStr, c.method, c.args);
        if (std::string(c.method) == "MultiAdd") {
            // The other listed item moves.
            EXPECT_EQ("150000113,0", Row(seed::kCorundil, "locationID, flag"));
            EXPECT_TRUE(factory->GetItem(seed::kCorundil)->Move(seed::kStation, 4, false));
        }
        EXPECT_EQ(before, Rows());
    }
    // Out of its own content the container moves as before.
    EXPECT_EQ("None", Result(box, "Add", T({I(150000113), I(0), I(0)})));
    EXPECT_EQ("150000112,0", Row(150000113, "locationID, flag"));
}

// Only plain stacks merge: never a singleton (the active ship) nor a stack that holds
// items, whichever side it is on.
TEST_F(InvBrokerTest, MergeRefusesSingletonsAndHolders)
{
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton, quantity) VALUES"
        " (150000120, '', 601, 140000001, 60004420, 4, 0, 2),"
        " (150000121, '', 23, 140000001, 60004420, 4, 0, 3),"
        " (150000122, '', 23, 140000001, 60004420, 4, 0, 3),"
        " (150000123, '', 34, 140000001, 150000122, 0, 0, 5),"
        " (150000124, 'Lone ore', 34, 140000001, 60004420, 4, 1, 1),"
        " (150000125, '', 34, 140000001, 60004420, 4, 0, 2)"));
    const std::string hangar = Inventory(seed::kStation, 10004);
    ASSERT_NE("", hangar);
    const struct {
        const char* name;
        uint32_t dragged, stationary;
    } cases[] = {
        {"the active ship into a packaged stack", seed::kShip, 150000120},
        {"a packaged stack into the active ship", 150000120, seed::kShip},
        {"a stack holding items into another", 150000122, 150000121},
        {"a stack into one holding items", 150000121, 150000122},
        {"a singleton into a stack", 150000124, seed::kCorundil},
        {"a stack into a singleton", seed::kCorundil, 150000124},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = Rows();
        EXPECT_EQ("None", Result(hangar, "MultiMerge", T({L({T({I(c.dragged), I(c.stationary), I(1)})})})));
        EXPECT_EQ(before, Rows());
    }
    // Two plain stacks still merge.
    EXPECT_EQ("None", Result(hangar, "MultiMerge", T({L({T({I(150000125), I(seed::kCorundil), I(2)})})})));
    EXPECT_EQ("gone", Row(150000125));
    EXPECT_EQ("60004420,4,3,140000001", Row(seed::kCorundil));
}

// A move whose commit the database refuses at the COMMIT itself (as a cluster refuses a
// transaction whose certification fails) changes nothing: the rows are as before, and so are
// the items in memory and the inventories that list them.
TEST_F(InvBrokerTest, MovesWhoseCommitIsRefusedChangeNothing)
{
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton,"
                                   " quantity) VALUES (150000125, '', 34, 140000001, 60004420, 4, 0, 2)"));
    const std::string hangar = Inventory(seed::kStation, 10004);
    const std::string ship = InventoryFromId(seed::kShip);
    ASSERT_NE("", hangar);
    ASSERT_NE("", ship);
    RefPtr<InventoryItem> corundil = factory->GetItem(seed::kCorundil);
    RefPtr<InventoryItem> second = factory->GetItem(150000125);
    ASSERT_TRUE(corundil && second);
    const std::set<uint32_t> inHangar = Listed(hangar), inShip = Listed(ship);
    const BrokerCall cases[] = {
        {"a merge of two stacks", hangar, "MultiMerge", T({L({T({I(150000125), I(seed::kCorundil), I(2)})})})},
        {"part of a stack into the ship", ship, "Add", T({I(150000125), I(1), I(5)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = Rows();
        {
            CommitsRefused refused;
            Result(c.bindStr, c.method, c.args);
        }
        EXPECT_EQ(before, Rows());
        EXPECT_FALSE(DBcore::get()->InTransaction());
        EXPECT_EQ(1, corundil->quantity());
        EXPECT_EQ(2, second->quantity());
        EXPECT_EQ(seed::kStation, corundil->locationID());
        EXPECT_EQ(4u, corundil->flag());
        EXPECT_EQ(second, factory->GetItem(150000125));
        EXPECT_EQ(inHangar, Listed(hangar));
        EXPECT_EQ(inShip, Listed(ship));
    }
    // With commits taken again the merge goes through.
    EXPECT_EQ("None", Result(hangar, "MultiMerge", T({L({T({I(150000125), I(seed::kCorundil), I(2)})})})));
    EXPECT_EQ("gone", Row(150000125));
    EXPECT_EQ("60004420,4,3,140000001", Row(seed::kCorundil));
}

// A label is saved whole or not at all: an over-long one is refused before the write, the
// item keeps its name in memory and in its row, and trashing it later leaves nothing behind.
TEST_F(InvBrokerTest, LabelsAreCheckedAndAFailedMoveFailsTheTrash)
{
    const std::string broker = Broker(seed::kStation);
    ASSERT_NE("", broker);
    ::Inventory* station = factory->GetInventory(seed::kStation, true);
    ASSERT_NE(nullptr, station);
    RefPtr<InventoryItem> reinforcer = factory->GetItem(seed::kHullReinforcer);
    ASSERT_TRUE(reinforcer);
    const std::string name = reinforcer->itemName();

    EXPECT_EQ("None", Result(broker, "SetLabel", T({I(seed::kHullReinforcer), W(std::string(256, 'x').c_str())})));
    EXPECT_EQ(name, reinforcer->itemName());
    EXPECT_EQ(name, Row(seed::kHullReinforcer, "itemName"));
    // 255 characters of two bytes each fit.
    std::string wide;
    for (int i = 0; i < 255; ++i)
        wide += "\xc3\xa9";
    EXPECT_EQ("None", Result(broker, "SetLabel", T({I(seed::kHullReinforcer), W(wide.c_str())})));
    EXPECT_EQ(wide, reinforcer->itemName());
    EXPECT_EQ(wide, Row(seed::kHullReinforcer, "itemName"));

    // Our own item out of reach keeps its name.
    EXPECT_EQ("None", Result(broker, "SetLabel", T({I(kOwnElsewhere), W("Far")})));
    EXPECT_EQ("", Row(kOwnElsewhere, "itemName"));

    // A trash whose move away fails keeps the item, in its row and in the station.
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE entity ADD CONSTRAINT failing CHECK (locationID <> 6)"));
    EXPECT_EQ("[]", Result(broker, "TrashItems", T({L({I(seed::kHullReinforcer)}), I(seed::kStation)})));
    ASSERT_TRUE(TestDatabase::Exec("ALTER TABLE entity DROP CONSTRAINT failing"));
    EXPECT_EQ("60004420,4,1,140000001", Row(seed::kHullReinforcer));
    EXPECT_TRUE(station->GetByID(seed::kHullReinforcer));
    EXPECT_EQ(reinforcer, factory->GetItem(seed::kHullReinforcer));

    EXPECT_EQ("[]", Result(broker, "TrashItems", T({L({I(seed::kHullReinforcer)}), I(seed::kStation)})));
    EXPECT_EQ("gone", Row(seed::kHullReinforcer));
    EXPECT_FALSE(station->GetByID(seed::kHullReinforcer));
}

TEST_F(InvBrokerTest, LabelsAndTrash)
{
    const std::string broker = Broker(seed::kStation);
    ASSERT_NE("", broker);
    // Renaming the ship leaves the session's ship where it was.
    client->SetSessionInt("shipid", 0);
    EXPECT_EQ("None", Result(broker, "SetLabel", T({I(seed::kShip), W("Wanderer")})));
    EXPECT_EQ("Wanderer", Row(seed::kShip, "itemName"));
    EXPECT_EQ(0u, client->GetShipID());
    // Another's item keeps its name.
    EXPECT_EQ("None", Result(broker, "SetLabel", T({I(kOtherShip), W("Mine")})));
    EXPECT_EQ("Other ship", Row(kOtherShip, "itemName"));

    // Trash skips other owners and other locations and always answers an empty list.
    EXPECT_EQ("[]", Result(broker, "TrashItems",
                           T({L({I(kOtherStack), I(kOwnElsewhere), I(seed::kCorundil)}), I(seed::kStation)})));
    EXPECT_EQ("gone", Row(seed::kCorundil));
    EXPECT_NE("gone", Row(kOtherStack));
    EXPECT_NE("gone", Row(kOwnElsewhere));
    EXPECT_EQ("[]", Result(broker, "TrashItems", T({S("bad")})));
}

}  // namespace
