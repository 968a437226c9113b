#include "TradeTestSupport.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "common/utils/Buffer.h"
#include "qax-common/cache/CachedObjectMgr.h"
#include "qax-common/packets/ObjectCache.h"
#include "FreshSingleton.h"
#include "qax-server/character/CharacterService.h"
#include "qax-server/core/QAXServerConfig.h"
#include "support/LogCapture.h"

#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/market/BillMgrService.h"
#include "qax-server/market/MarketDB.h"
#include "qax-server/market/MarketProxyService.h"

namespace {

using namespace qaxtest;

class MarketTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        if (HasFatalFailure())
            return;
        market = new MarketProxyService(services.get());
        services->RegisterService(market);
    }

    std::string Place(PyTuple* order, TestPlayer* who = nullptr)
    {
        return Answer(market, "PlaceCharOrder", order, who);
    }
    static std::string OrderRow(uint32_t orderID)
    {
        return Value("SELECT IFNULL((SELECT CONCAT_WS(',', charID, typeID, stationID, bid, ROUND(price, 2),"
                     " volEntered, volRemaining, `range`, duration) FROM market_orders WHERE orderID = " +
                     std::to_string(orderID) + "), 'gone')");
    }
    // The rows of a "dbutil.CRowset", each as the text of its fields.
    static std::vector<std::string> Rows(const PyRep* rowset)
    {
        std::vector<std::string> out;
        if (rowset == nullptr || !rowset->IsObjectEx())
            return out;
        for (const PyRep* row : rowset->AsObjectEx()->list())
            out.push_back(Repr(&row->AsPackedRow()->fields()));
        return out;
    }
    static std::string Count(const std::string& sql) { return Value("SELECT COUNT(*) FROM " + sql); }
    // The trade rows of a type as "type:client:quantity:price" lines, oldest first.
    static std::string Trades(uint32_t typeID)
    {
        return Value("SELECT IFNULL(GROUP_CONCAT(CONCAT_WS(':', transactionType, clientID, quantity, ROUND(price, 2),"
                     " regionID) ORDER BY transactionID SEPARATOR ' '), '') FROM market_transactions WHERE typeID = " +
                     std::to_string(typeID) + " AND transactionDateTime > 134000000000000000 AND clientID >= 140000000");
    }
    static std::string Journal(uint32_t characterID)
    {
        return Value("SELECT IFNULL(GROUP_CONCAT(CONCAT_WS(':', refTypeID, ROUND(amount, 2), ROUND(balance, 2))"
                     " ORDER BY refID SEPARATOR ' '), '') FROM market_journal WHERE transDate > 134000000000000000"
                     " AND characterID = " + std::to_string(characterID));
    }
    // A new stack of the seed character in the station hangar.
    uint32_t NewStack(uint32_t typeID, int32_t quantity, uint32_t location = seed::kStation, uint32_t flag = 4)
    {
        ItemData data(typeID, seed::kCharacter, location, flag, quantity);
        RefPtr<InventoryItem> item = factory->SpawnItem(data);
        EXPECT_TRUE(item);
        client->Clear();
        return item ? item->itemID() : 0;
    }
    // A trigger that fails every statement of that kind on the table.
    static void FailOn(const char* when, const char* table)
    {
        ASSERT_TRUE(TestDatabase::Exec(std::string("CREATE TRIGGER qax_fail BEFORE ") + when + " ON " + table +
                                       " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
    }
    static void StopFailing() { ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER IF EXISTS qax_fail")); }
    // The version (the checksum of the cached bytes) of the type's order list as the database
    // builds it, and the version an answer of GetOrders names (0 for none).
    uint32_t DatabaseList(uint32_t typeID)
    {
        PyRep* list = db.GetOrders(kRegion, typeID);
        Buffer bytes;
        uint32_t version = 0;
        EXPECT_TRUE(list != nullptr && CachedObjectMgr::Encode(list, bytes, version));
        PyDecRef(list);
        return version;
    }
    static uint32_t Named(const PyPacket* reply)
    {
        if (reply == nullptr)
            return 0;
        PyRep* value = TestClient::CallResult(*reply);
        objectCaching_CachedMethodCallResult_object answer;
        objectCaching_CachedObject_spec hint;
        if (value == nullptr || !answer.Decode(&value) || !hint.Decode(&answer.object))
            return 0;
        return static_cast<uint32_t>(hint.version);
    }

    MarketProxyService* market = nullptr;
    MarketDB db;
};

// A sell request takes the dearest buy order at or above its ask that covers the whole
// quantity; a buy request the cheapest sell order at or below its bid.
TEST_F(MarketTest, MatchingComparesEachSideTheRightWay)
{
    ASSERT_TRUE(TestDatabase::Exec(
        "DELETE FROM market_orders WHERE typeID = 36;"
        "INSERT INTO market_orders (orderID, typeID, charID, regionID, stationID, bid, price, volEntered,"
        " volRemaining, solarSystemID) VALUES"
        " (901, 36, 1000044, 10000016, 60004420, 1, 10, 100, 100, 30001407),"
        " (902, 36, 1000044, 10000016, 60004420, 1, 12, 100, 100, 30001407),"
        " (903, 36, 1000044, 10000016, 60004420, 1, 15, 5, 5, 30001407),"
        " (904, 36, 1000044, 10000016, 60004421, 1, 20, 100, 100, 30001408),"
        " (911, 36, 1000044, 10000016, 60004420, 0, 30, 100, 100, 30001407),"
        " (912, 36, 1000044, 10000016, 60004420, 0, 28, 5, 5, 30001407),"
        " (913, 36, 1000044, 10000016, 60004420, 0, 32, 100, 100, 30001407)"));
    const struct {
        double price;
        uint32_t quantity;
        uint32_t sellTo;   // the buy order a sell request fills
        uint32_t buyFrom;  // the sell order a buy request fills
    } cases[] = {
        {9.0, 10, 902, 0},     // every buy order pays more: the dearest that covers 10
        {12.0, 10, 902, 0},    // equal passes
        {12.01, 10, 0, 0},     // nobody pays that much for 10
        {15.0, 5, 903, 0},     // the small order covers 5
        {30.0, 10, 0, 911},    // the cheapest sell order that covers 10
        {31.0, 5, 0, 912},     // the small one covers 5
        {29.99, 10, 0, 0},     // nothing that cheap
        {100.0, 100, 0, 911},  // never another station's
    };
    std::vector<MarketOrder> orders;
    OrderRowTypes types;
    ASSERT_TRUE(db.LoadOrders(orders, types));
    MarketBook book;
    book.Assign(orders);
    auto id = [](const MarketOrder* order) { return order != nullptr ? order->orderID : 0u; };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sellTo, id(book.BestBuy(seed::kStation, 36, c.price, c.quantity))) << c.price;
        EXPECT_EQ(c.buyFrom, id(book.BestSell(seed::kStation, 36, c.price, c.quantity))) << c.price;
    }
}

TEST_F(MarketTest, ImmediateBuyFromAStandingSellOrder)
{
    // 10 Velmarite at up to 10 credits: the NPC order 101 sells at its 9.
    EXPECT_EQ("None", Place(Order(seed::kStation, 35, 10.0, 10, true, 0)));
    EXPECT_EQ(99910.0, client->GetBalance());
    EXPECT_EQ("99910.00", Balance(seed::kCharacter));
    EXPECT_EQ("1000044,35,60004420,0,9.00,500000,499990,255,90", OrderRow(101));
    EXPECT_EQ("140000001,60004420,4,10",
              Value("SELECT CONCAT_WS(',', ownerID, locationID, flag, quantity) FROM entity WHERE typeID = 35"
                    " AND ownerID = 140000001 AND quantity = 10"));
    // The seller (an NPC) has no trade row of a player; the buyer's row is at the stored price.
    EXPECT_EQ("1:140000001:10:9.00:10000016", Trades(35));
    EXPECT_EQ("1", Count("market_transactions WHERE typeID = 35 AND transactionType = 0 AND clientID = 1000044"
                         " AND transactionDateTime > 134000000000000000"));
    EXPECT_EQ("2:-90.00:99910.00", Journal(seed::kCharacter));
    // The wallet and the new stack; the NPC owner is nobody online.
    EXPECT_EQ((std::vector<std::string>{"OnAccountChange", "OnItemChange"}), Sent(client));

    // Nothing matches an immediate buy under the asks.
    EXPECT_EQ("None", Place(Order(seed::kStation, 35, 8.99, 10, true, 0)));
    EXPECT_EQ(std::vector<std::string>{"OnRemoteMessage:'No such order found.'"}, Sent(client));
    EXPECT_EQ(99910.0, client->GetBalance());
}

TEST_F(MarketTest, TradesTellTheOrdersOwnerAndPayIt)
{
    TestPlayer* trader = NewTrader(0);
    ASSERT_NE(nullptr, trader);
    // The trader's sell order of 20 Ostrite, cheaper than the NPC's.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO market_orders (orderID, typeID, charID, regionID, stationID, bid, price,"
                                   " volEntered, volRemaining, solarSystemID, accountID) VALUES"
                                   " (950, 36, 140000050, 10000016, 60004420, 0, 20, 20, 20, 30001407, 1)"));
    ASSERT_TRUE(market->LoadBook());
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 25.0, 15, true, 0)));
    EXPECT_EQ(99700.0, client->GetBalance());
    EXPECT_EQ(300.0, trader->GetBalance());
    EXPECT_EQ("300.00", Balance(kTrader));
    EXPECT_EQ("0:140000050:15:20.00:10000016 1:140000001:15:20.00:10000016", Trades(36));
    EXPECT_EQ("2:300.00:300.00", Journal(kTrader));
    // The owner hears of its order and its wallet; the buyer only of its own.
    EXPECT_EQ((std::vector<std::string>{"OnAccountChange", "OnOwnOrderChanged"}), Sent(trader));
    EXPECT_EQ((std::vector<std::string>{"OnAccountChange", "OnItemChange"}), Sent(client));

    // The last 5: the order is gone, its owner told with its last row, the region refreshed.
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 25.0, 5, true, 0)));
    EXPECT_EQ("gone", OrderRow(950));
    const auto told = trader->Notifications();
    ASSERT_EQ(3u, told.size());
    EXPECT_EQ("OnOwnOrderChanged", told[1].type);
    EXPECT_EQ("'Expiry'", Repr(told[1].payload->GetItem(1)));
    EXPECT_EQ("5", Repr(told[1].payload->GetItem(0)->AsPackedRow()->GetField(1)));
    EXPECT_EQ("OnMarketRefresh", told[2].type);
    trader->Clear();

    // Offline, the owner is paid in its row.
    entities.DeleteClients();
    client = nullptr;
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO market_orders (orderID, typeID, charID, regionID, stationID, bid, price,"
                                   " volEntered, volRemaining, solarSystemID) VALUES"
                                   " (951, 36, 140000050, 10000016, 60004420, 0, 21, 10, 10, 30001407)"));
    ASSERT_TRUE(market->LoadBook());
    client = NewPlayer();
    ASSERT_NE(nullptr, client);
    client->SetCharacter(seed::kCharacter, seed::kCorporation, seed::kStation, seed::kShip);
    Dock(client, seed::kStation);
    client->SetChar(factory->GetCharacter(seed::kCharacter));
    factory->SetUsingClient(client);
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 21.0, 10, true, 0)));
    EXPECT_EQ("610.00", Balance(kTrader));
}

TEST_F(MarketTest, StoredBuyOrderHoldsItsEscrow)
{
    EXPECT_EQ("None", Place(Order(seed::kStation, 34, 1.5, 1000, true, 30)));
    EXPECT_EQ(98500.0, client->GetBalance());
    const std::string orderID = Value("SELECT MAX(orderID) FROM market_orders");
    // Range 32767 keeps its low 8 bits.
    EXPECT_EQ("140000001,34,60004420,1,1.50,1000,1000,255,30", OrderRow(std::stoul(orderID)));
    EXPECT_EQ("42:-1500.00:98500.00", Journal(seed::kCharacter));
    EXPECT_EQ((std::vector<std::string>{"OnAccountChange", "OnOwnOrderChanged"}), Sent(client));

    // A buy order beyond the wallet changes nothing.
    EXPECT_EQ("None", Place(Order(seed::kStation, 34, 1.5, 100000, true, 30)));
    EXPECT_EQ(std::vector<std::string>{"OnRemoteMessage:'You cannot afford that.'"}, Sent(client));
    EXPECT_EQ(98500.0, client->GetBalance());
    EXPECT_EQ(orderID, Value("SELECT MAX(orderID) FROM market_orders"));

    // A failed store gives nothing and takes nothing.
    FailOn("INSERT", "market_orders");
    EXPECT_EQ("None", Place(Order(seed::kStation, 34, 1.5, 10, true, 30)));
    StopFailing();
    EXPECT_EQ(std::vector<std::string>{"OnRemoteMessage:'Failed to record the order in the DB!'"}, Sent(client));
    EXPECT_EQ(98500.0, client->GetBalance());
    EXPECT_EQ("98500.00", Balance(seed::kCharacter));
    EXPECT_EQ("42:-1500.00:98500.00", Journal(seed::kCharacter));
}

TEST_F(MarketTest, SellIntoBuyOrders)
{
    // Part of a stack in the hangar: the sold part goes to the buyer, the rest stays.
    const uint32_t stack = NewStack(34, 1000);
    EXPECT_EQ("None", Place(Order(seed::kStation, 34, 2.0, 400, false, 0, stack)));
    EXPECT_EQ(100880.0, client->GetBalance());
    EXPECT_EQ("140000001,60004420,4,600", Row(stack));
    EXPECT_EQ("400", Value("SELECT quantity FROM entity WHERE typeID = 34 AND ownerID = 1000044"));
    EXPECT_EQ("1999600", Value("SELECT volRemaining FROM market_orders WHERE orderID = 110"));
    EXPECT_EQ("0:140000001:400:2.20:10000016", Trades(34));
    EXPECT_EQ("2:880.00:100880.00", Journal(seed::kCharacter));
    EXPECT_EQ((std::vector<std::string>{"OnItemChange", "OnAccountChange"}), Sent(client));

    // A whole stack from the ship's cargo while docked: it ends in the station hangar.
    ASSERT_EQ("140000001,140000002,5,500", Row(seed::kDrennite));
    EXPECT_EQ("None", Place(Order(seed::kStation, 1230, 11.0, 500, false, 0, seed::kDrennite)));
    EXPECT_EQ("1000044,60004420,4,500", Row(seed::kDrennite));
    EXPECT_EQ(106880.0, client->GetBalance());
    EXPECT_EQ("99500", Value("SELECT volRemaining FROM market_orders WHERE orderID = 112"));

    // An immediate sell nobody takes is refused with a word.
    const uint32_t other = NewStack(36, 10);
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 50.0, 10, false, 0, other)));
    EXPECT_EQ(std::vector<std::string>{"OnRemoteMessage:'No such order found.'"}, Sent(client));
    EXPECT_EQ("140000001,60004420,4,10", Row(other));
}

TEST_F(MarketTest, StoredSellOrderAndItsCancel)
{
    const uint32_t stack = NewStack(36, 50);
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 99.0, 20, false, 14, stack)));
    EXPECT_EQ("140000001,60004420,4,30", Row(stack));
    const uint32_t orderID = std::stoul(Value("SELECT MAX(orderID) FROM market_orders"));
    EXPECT_EQ("140000001,36,60004420,0,99.00,20,20,255,14", OrderRow(orderID));
    // The rest of a stack, then the whole of it: the order holds the goods as they are.
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 98.0, 30, false, 14, stack)));
    EXPECT_EQ("140000001,60004420,150,30", Row(stack));
    EXPECT_EQ(100000.0, client->GetBalance());
    client->Clear();

    // Cancelled, the order gives its goods back as a new stack in its station.
    EXPECT_EQ("None", Answer(market, "CancelCharOrder", T({I(static_cast<int32_t>(orderID)), I(10000016)})));
    EXPECT_EQ("gone", OrderRow(orderID));
    EXPECT_EQ("20", Value("SELECT SUM(quantity) FROM entity WHERE typeID = 36 AND ownerID = 140000001"
                          " AND locationID = 60004420 AND flag = 4"));
    EXPECT_EQ((std::vector<std::string>{"OnItemChange", "OnOwnOrderChanged", "OnMarketRefresh"}), Sent(client));

    // Nobody cancels another's order, nor one that is gone.
    EXPECT_EQ("None", Answer(market, "CancelCharOrder", T({I(100), I(10000016)})));
    EXPECT_EQ("1000044,36,60004420,0,34.00,100000,100000,255,90", OrderRow(102));
    EXPECT_EQ("None", Answer(market, "CancelCharOrder", T({I(static_cast<int32_t>(orderID)), I(10000016)})));
    EXPECT_TRUE(Sent(client).empty());
}

TEST_F(MarketTest, CancelledBuyOrderRefundsItsEscrowOnce)
{
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 10.0, 7, true, 30)));
    const int32_t orderID = std::stoi(Value("SELECT MAX(orderID) FROM market_orders"));
    EXPECT_EQ(99930.0, client->GetBalance());

    // A cancel whose delete fails gives nothing back.
    FailOn("DELETE", "market_orders");
    EXPECT_EQ("None", Answer(market, "CancelCharOrder", T({I(orderID), I(10000016)})));
    StopFailing();
    EXPECT_EQ(99930.0, client->GetBalance());
    EXPECT_EQ("99930.00", Balance(seed::kCharacter));
    EXPECT_EQ("140000001,36,60004420,1,10.00,7,7,255,30", OrderRow(orderID));

    EXPECT_EQ("None", Answer(market, "CancelCharOrder", T({I(orderID), I(10000016)})));
    EXPECT_EQ(100000.0, client->GetBalance());
    EXPECT_EQ("gone", OrderRow(orderID));
    EXPECT_EQ("42:-70.00:99930.00 42:70.00:100000.00", Journal(seed::kCharacter));
}

TEST_F(MarketTest, ModifyMovesTheEscrowWithThePrice)
{
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 10.0, 5, true, 30)));
    const int32_t orderID = std::stoi(Value("SELECT MAX(orderID) FROM market_orders"));
    client->Clear();
    auto modify = [&](double price) {
        return Answer(market, "ModifyCharOrder",
                      T({I(orderID), R(price), B(true), I(60004420), I(30001407), R(0), I(5), Lg(0)}));
    };
    EXPECT_EQ("None", modify(8.0));
    EXPECT_EQ(99960.0, client->GetBalance());
    EXPECT_EQ("8.00", Value("SELECT ROUND(price, 2) FROM market_orders WHERE orderID = " + std::to_string(orderID)));
    EXPECT_EQ((std::vector<std::string>{"OnAccountChange", "OnOwnOrderChanged"}), Sent(client));
    EXPECT_EQ("None", modify(10.0));
    EXPECT_EQ(99950.0, client->GetBalance());
    // The same price changes nothing and tells nobody.
    EXPECT_EQ("None", modify(10.0));
    EXPECT_EQ((std::vector<std::string>{"OnAccountChange", "OnOwnOrderChanged"}), Sent(client));
    // A raise beyond the wallet, and prices out of range, change nothing.
    EXPECT_EQ("None", modify(100000.0));
    EXPECT_EQ(std::vector<std::string>{"OnRemoteMessage:'You cannot afford that.'"}, Sent(client));
    for (double bad : {0.0, -8.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ("None", modify(bad));
    EXPECT_EQ(99950.0, client->GetBalance());
    EXPECT_EQ("10.00", Value("SELECT ROUND(price, 2) FROM market_orders WHERE orderID = " + std::to_string(orderID)));
    EXPECT_EQ("42:-50.00:99950.00 42:10.00:99960.00 42:-10.00:99950.00", Journal(seed::kCharacter));

    // A sell order's price moves no money; another's order is not ours to change.
    EXPECT_EQ("None", Answer(market, "ModifyCharOrder", T({I(1), R(2.0), B(false), I(60004420), I(30001407), R(0),
                                                            I(100), Lg(0)})));
    EXPECT_EQ("2.00", Value("SELECT ROUND(price, 2) FROM market_orders WHERE orderID = 1"));
    EXPECT_EQ("None", Answer(market, "ModifyCharOrder", T({I(100), R(1.0), B(false), I(60004420), I(30001407), R(0),
                                                            I(100), Lg(0)})));
    EXPECT_EQ("3.00", Value("SELECT ROUND(price, 2) FROM market_orders WHERE orderID = 100"));
    EXPECT_EQ(99950.0, client->GetBalance());
}

TEST_F(MarketTest, PlacementRefusals)
{
    TestPlayer* trader = NewTrader(0);
    ASSERT_NE(nullptr, trader);
    const uint32_t mine = NewStack(36, 10);
    const uint32_t elsewhere = NewStack(36, 10, kOtherStation);
    ItemData theirs(36, kTrader, seed::kStation, 4, 10);
    const uint32_t notMine = factory->SpawnItem(theirs)->itemID();
    ItemData one(36, seed::kCharacter, seed::kStation, 4, "Ostrite");
    const uint32_t single = factory->SpawnItem(one)->itemID();
    // What a docked ship holds beyond its cargo: a charge loaded beside the fitted autocannon,
    // a drone in the bay; and a spare hull in the hangar with something inside.
    const uint32_t charge = NewStack(36, 10, seed::kShip, 27);
    const uint32_t drone = NewStack(36, 10, seed::kShip, kFlagDroneBay);
    ItemData hull(601, seed::kCharacter, seed::kStation, 4, "Spare hull");
    const uint32_t spare = factory->SpawnItem(hull)->itemID();
    NewStack(36, 1, spare, kFlagCargo);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        PyTuple* order;
        const char* told;
    } cases[] = {
        {"price 0", Order(seed::kStation, 36, 0.0, 1, true, 0), "Invalid order."},
        {"negative price", Order(seed::kStation, 36, -5.0, 1, true, 30), "Invalid order."},
        {"less than a cent", Order(seed::kStation, 36, 0.004, 1, true, 30), "Invalid order."},
        {"price not a number", Order(seed::kStation, 36, nan, 1, true, 30), "Invalid order."},
        {"price beyond the bound", Order(seed::kStation, 36, 2e12, 1, true, 30), "Invalid order."},
        {"quantity 0", Order(seed::kStation, 36, 40.0, 0, true, 0), "Invalid order."},
        {"negative quantity", Order(seed::kStation, 36, 40.0, -3, false, 30, mine), "Invalid order."},
        {"minimum volume 0", Order(seed::kStation, 36, 40.0, 5, true, 0, 0, 0), "Invalid order."},
        {"minimum volume above the quantity", Order(seed::kStation, 36, 40.0, 5, true, 0, 0, 6), "Invalid order."},
        {"negative duration", Order(seed::kStation, 36, 40.0, 5, true, -1), "Invalid order."},
        {"duration beyond a year", Order(seed::kStation, 36, 40.0, 5, true, 366), "Invalid order."},
        {"no such station", Order(60009999, 36, 40.0, 5, true, 30), "Invalid station."},
        {"no station id", Order(30001407, 36, 40.0, 5, true, 30), "Invalid station."},
        {"no such item", Order(seed::kStation, 36, 1.0, 5, false, 0, 140009999), "Unable to find items 140009999 to sell!"},
        {"another's item", Order(seed::kStation, 36, 1.0, 5, false, 0, notMine), "You cannot sell items you do not own."},
        {"item in another station", Order(seed::kStation, 36, 1.0, 5, false, 0, elsewhere),
         "You cannot sell that item in that station."},
        {"more than the stack", Order(seed::kStation, 36, 1.0, 11, false, 0, mine), "You cannot sell more than you have."},
        {"a singleton by more than one", Order(seed::kStation, 36, 1.0, 2, false, 0, single),
         "You cannot sell more than you have."},
        {"another type", Order(seed::kStation, 35, 1.0, 5, false, 0, mine), "Invalid sell order item type."},
        {"the ship one sits in", Order(seed::kStation, 601, 1.0, 1, false, 30, seed::kShip),
         "You cannot sell that item in that station."},
        {"a fitted module", Order(seed::kStation, 484, 1.0, 1, false, 30, seed::kAutocannon),
         "You cannot sell that item in that station."},
        {"a loaded charge", Order(seed::kStation, 36, 1.0, 10, false, 30, charge),
         "You cannot sell that item in that station."},
        {"a drone in the bay", Order(seed::kStation, 36, 1.0, 10, false, 30, drone),
         "You cannot sell that item in that station."},
        {"the pilot", Order(seed::kStation, 1373, 1.0, 1, false, 30, seed::kCharacter),
         "You cannot sell items you do not own."},
        {"a hull that holds something", Order(seed::kStation, 601, 1.0, 1, false, 30, spare),
         "You cannot sell an item that holds other items."},
        {"an immediate buy nobody sells", Order(seed::kStation, 1230, 100.0, 5, true, 0), "No such order found."},
    };
    const std::string orders = Count("market_orders");
    for (const auto& c : cases) {
        EXPECT_EQ("None", Place(c.order)) << c.what;
        EXPECT_EQ(std::vector<std::string>{std::string("OnRemoteMessage:'") + c.told + "'"}, Sent(client)) << c.what;
    }
    EXPECT_EQ(100000.0, client->GetBalance());
    EXPECT_EQ(orders, Count("market_orders"));
    EXPECT_EQ("140000001,60004420,4,10", Row(mine));
    EXPECT_EQ("140000001,60004421,4,10", Row(elsewhere));
    EXPECT_EQ("140000001,60004420,4,1", Row(seed::kShip));
    EXPECT_EQ("140000001,140000002,27,1", Row(seed::kAutocannon));
    EXPECT_EQ("140000001,140000002,27,10", Row(charge));
    EXPECT_EQ("140000001,140000002,87,10", Row(drone));
    EXPECT_EQ("140000001,60004420,4,1", Row(spare));
    // Bad arguments answer None without a word.
    EXPECT_EQ("None", Place(T({I(1), S("much")})));
    EXPECT_TRUE(Sent(client).empty());
}

TEST_F(MarketTest, AFailedTradeChangesNothing)
{
    const uint32_t stack = NewStack(34, 100);
    FailOn("INSERT", "market_transactions");
    // A buy: no money, no goods; a sell: the stack stays whole and ours.
    EXPECT_EQ("None", Place(Order(seed::kStation, 35, 10.0, 10, true, 0)));
    EXPECT_EQ("None", Place(Order(seed::kStation, 34, 2.0, 40, false, 0, stack)));
    StopFailing();
    // The player hears of the failures only: no wallet or item changed.
    const std::string failed = "OnRemoteMessage:'The trade failed; nothing has changed.'";
    EXPECT_EQ((std::vector<std::string>{failed, failed}), Sent(client));
    EXPECT_EQ(100000.0, client->GetBalance());
    EXPECT_EQ("100000.00", Balance(seed::kCharacter));
    EXPECT_EQ("500000", Value("SELECT volRemaining FROM market_orders WHERE orderID = 101"));
    EXPECT_EQ("2000000", Value("SELECT volRemaining FROM market_orders WHERE orderID = 110"));
    EXPECT_EQ("0", Count("entity WHERE typeID = 35 AND ownerID = 140000001 AND quantity = 10"));
    EXPECT_EQ("140000001,60004420,4,100", Row(stack));
    EXPECT_EQ(100, factory->GetItem(stack)->quantity());
    EXPECT_EQ("", Journal(seed::kCharacter));

    // The same trades go through afterwards.
    EXPECT_EQ("None", Place(Order(seed::kStation, 34, 2.0, 40, false, 0, stack)));
    EXPECT_EQ(60, factory->GetItem(stack)->quantity());
    EXPECT_EQ(100088.0, client->GetBalance());
}

TEST_F(MarketTest, AsksOrderBooksAndTheirCache)
{
    // The asks are the cheapest sell order of each type (the seed's own order of 34 at 2.5).
    const std::string asks = Answer(market, "GetStationAsks", T({}));
    EXPECT_NE(std::string::npos, asks.find("34: [34, 2.500000, 100, 60004420]")) << asks;
    EXPECT_NE(std::string::npos, asks.find("35: [35, 9.000000, 500000, 60004420]")) << asks;
    EXPECT_EQ(std::string::npos, asks.find("1230:")) << asks;  // only bought there
    const std::string best = Answer(market, "GetRegionBest", T({}));
    EXPECT_NE(std::string::npos, best.find("34: [34, 2.500000, 100, 60004420]")) << best;
    client->SetSessionInt("locationid", 30001407);
    EXPECT_EQ("None", Answer(market, "GetStationAsks", T({})));
    client->SetSessionInt("solarsystemid2", 0);
    EXPECT_EQ("None", Answer(market, "GetSystemAsks", T({})));
    EXPECT_EQ("None", Answer(market, "GetOrders", T({I(34)})));
    Dock(client, seed::kStation);

    // One book per region and type, dropped by every change of an order of the type there.
    ObjCacheService& cache = *services->cache_service;
    EXPECT_EQ(0u, CallText("marketProxy", "GetOrders", T({I(34)})).find("Object('objectCaching.CachedMethodCallResult'"));
    ObjectCachedMethodID book("marketProxy", MarketProxyService::OrdersMethod(kRegion, 34).c_str());
    EXPECT_TRUE(cache.IsCacheLoaded(book));
    EXPECT_EQ("None", Place(Order(seed::kStation, 35, 1.0, 5, true, 30)));
    EXPECT_TRUE(cache.IsCacheLoaded(book));
    EXPECT_EQ("None", Place(Order(seed::kStation, 34, 1.0, 5, true, 30)));
    EXPECT_FALSE(cache.IsCacheLoaded(book));
}

// GetOrders answers the list the database holds (the same bytes: the version it names is
// their checksum), before and after every kind of change of the type's orders; and a call
// answered after a change that came in while its list was made gets the list it asked for.
TEST_F(MarketTest, OrderListsAnswerWhatTheDatabaseHolds)
{
    TestPlayer* trader = NewTrader(100000);
    ASSERT_NE(nullptr, trader);
    const uint32_t stack = NewStack(34, 1000);
    auto expected = [&] { return DatabaseList(34); };
    auto named = &MarketTest::Named;
    auto asked = [&] { return Named(client->Call("marketProxy", "GetOrders", T({I(34)})).get()); };
    auto last = [&] { return static_cast<int32_t>(std::stoi(Value("SELECT MAX(orderID) FROM market_orders"))); };
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"the seed's orders", [] {}},
        {"a buy order stored", [&] { Place(Order(seed::kStation, 34, 1.5, 40, true, 30)); }},
        {"a sell order stored", [&] { Place(Order(seed::kStation, 34, 7.0, 30, false, 30, stack)); }},
        {"part of a sell order bought", [&] { Place(Order(seed::kStation, 34, 7.0, 10, true, 0), trader); }},
        {"the rest of it bought", [&] { Place(Order(seed::kStation, 34, 7.0, 90, true, 0), trader); }},
        {"part of a buy order sold", [&] { Place(Order(seed::kStation, 34, 1.5, 400, false, 0, stack)); }},
        {"a price changed",
         [&] {
             Answer(market, "ModifyCharOrder",
                    T({I(last()), R(6.5), B(false), I(60004420), I(30001407), R(0), I(30), Lg(0)}));
         }},
        {"an order cancelled", [&] { Answer(market, "CancelCharOrder", T({I(last()), I(10000016)})); }},
    };
    for (const auto& c : changes) {
        c.change();
        const uint32_t version = expected();
        EXPECT_EQ(version, asked()) << c.what;
        EXPECT_EQ(version, asked()) << c.what << ", asked again";
    }
    EXPECT_EQ("2", Count("market_orders WHERE typeID = 34 AND bid = 0"));

    // One call's list is being made when an order changes; the next call asks after it.
    LogCapture log;
    const uint32_t before = expected();
    const uint64_t first = client->peer->SendCall("marketProxy", "GetOrders", T({I(34)}));
    for (int i = 0; i < 2000 && log.Count("GetOrders call made") == 0; ++i) {
        client->ProcessNet();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Place(Order(seed::kStation, 34, 1.25, 5, true, 30));
    const uint32_t after = expected();
    ASSERT_NE(before, after);
    const uint64_t second = client->peer->SendCall("marketProxy", "GetOrders", T({I(34)}));
    std::map<uint64_t, uint32_t> answers;
    client->peer->SetTimeout(5);
    for (int pass = 0; pass < 2000 && answers.size() < 2; ++pass) {
        client->ProcessNet();
        services->Process();
        while (std::unique_ptr<PyPacket> packet = client->peer->ReadPacket())
            if (packet->type == CALL_RSP)
                answers[packet->dest.callID] = named(packet.get());
    }
    client->peer->SetTimeout(TestClient::kDefaultTimeoutMs);
    EXPECT_EQ(before, answers[first]);
    EXPECT_EQ(after, answers[second]);
}

// The goods an order holds stay its own: no stacking or merge takes them, and each order
// still sells its own.
TEST_F(MarketTest, GoodsAnOrderHoldsStayWithIt)
{
    const uint32_t ten = NewStack(1230, 10), five = NewStack(1230, 5);
    EXPECT_EQ("None", Place(Order(seed::kStation, 1230, 50.0, 10, false, 30, ten)));
    EXPECT_EQ("None", Place(Order(seed::kStation, 1230, 60.0, 5, false, 30, five)));
    ASSERT_EQ("140000001,60004420,150,10", Row(ten));
    ASSERT_EQ("140000001,60004420,150,5", Row(five));
    Inventory* station = factory->GetInventory(seed::kStation, true);
    ASSERT_NE(nullptr, station);
    station->StackAll(0, seed::kCharacter);
    EXPECT_FALSE(factory->GetItem(ten)->Merge(factory->GetItem(five), 0, false));
    EXPECT_EQ("140000001,60004420,150,10", Row(ten));
    EXPECT_EQ("140000001,60004420,150,5", Row(five));

    TestPlayer* trader = NewTrader(1000);
    ASSERT_NE(nullptr, trader);
    EXPECT_EQ("None", Place(Order(seed::kStation, 1230, 55.0, 10, true, 0), trader));
    EXPECT_EQ("140000050,60004420,4,10", Row(ten));
    EXPECT_EQ("140000001,60004420,150,5", Row(five));
}

// A deleted character's orders go with it: from the book as from the table.
TEST_F(MarketTest, ADeletedCharactersOrdersLeaveTheBook)
{
    FreshSingleton<CharacterNameSet>::Make();
    services->RegisterService(new CharacterService(services.get()));
    AddTrader(0);
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO market_orders (orderID, typeID, charID, regionID, stationID, bid, price,"
                                   " volEntered, volRemaining, solarSystemID, accountID) VALUES"
                                   " (960, 36, 140000050, 10000016, 60004420, 0, 5, 10, 10, 30001407, 1)"));
    ASSERT_TRUE(market->LoadBook());
    EXPECT_EQ(DatabaseList(36), Named(client->Call("marketProxy", "GetOrders", T({I(36)})).get()));

    EXPECT_EQ('L', CallText("character", "PrepareCharacterForDelete", T({I(kTrader)})).back());
    EXPECT_EQ("0", Count("market_orders WHERE orderID = 960"));
    EXPECT_EQ(DatabaseList(36), Named(client->Call("marketProxy", "GetOrders", T({I(36)})).get()));
    Sent(client);
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 5.0, 10, true, 0)));
    EXPECT_EQ(std::vector<std::string>{"OnRemoteMessage:'No such order found.'"}, Sent(client));
    FreshSingleton<CharacterNameSet>::Drop();
}

// A character may have so many orders open; an order that matches at once opens none, and
// a cancelled one makes room again.
TEST_F(MarketTest, OpenOrdersHaveALimit)
{
    QAXServerConfig::get()->market.maxOpenOrders = 3;
    ASSERT_EQ("1", Count("market_orders WHERE charID = 140000001"));
    EXPECT_EQ("None", Place(Order(seed::kStation, 34, 1.0, 5, true, 30)));
    EXPECT_EQ("None", Place(Order(seed::kStation, 35, 1.0, 5, true, 30)));
    Sent(client);
    const std::string before = Count("market_orders");
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 1.0, 5, true, 30)));
    EXPECT_EQ(std::vector<std::string>{"OnRemoteMessage:'You cannot have more than 3 open orders.'"}, Sent(client));
    EXPECT_EQ(before, Count("market_orders"));
    EXPECT_EQ(99990.0, client->GetBalance());
    // A buy that matches the NPC's order at once.
    EXPECT_EQ("None", Place(Order(seed::kStation, 35, 10.0, 1, true, 0)));
    EXPECT_EQ((std::vector<std::string>{"OnAccountChange", "OnItemChange"}), Sent(client));
    EXPECT_EQ("None", Answer(market, "CancelCharOrder", T({I(1), I(10000016)})));
    EXPECT_EQ("None", Place(Order(seed::kStation, 36, 1.0, 5, true, 30)));
    EXPECT_EQ("3", Count("market_orders WHERE charID = 140000001"));
    QAXServerConfig::get()->market.maxOpenOrders = 300;
}

TEST_F(MarketTest, OwnOrdersAndTransactions)
{
    const std::string mine = Answer(market, "GetCharOrders", T({}));
    EXPECT_NE(std::string::npos, mine.find("'lines': [[1, 34, 140000001")) << mine;
    EXPECT_EQ("None", Place(Order(seed::kStation, 35, 10.0, 10, true, 0)));
    EXPECT_EQ("None", Place(Order(seed::kStation, 35, 10.0, 3, true, 0)));
    auto transactions = [&](PyRep* minPrice, int32_t clientID, int32_t quantity) {
        return Answer(market, "CharGetNewTransactions",
                      T({I(-1), I(0), I(clientID), I(quantity), Lg(0), R(0.0), minPrice}));
    };
    const std::string all = transactions(I(0), 0, 0);
    EXPECT_NE(std::string::npos, all.find("35, 10, 9.000000, 1, 0, 140000001, 60004420]")) << all;
    EXPECT_NE(std::string::npos, all.find("35, 3, 9.000000, 1, 0, 140000001, 60004420]")) << all;
    EXPECT_EQ(all, transactions(R(0.0), 140000001, 0));
    // Minimum quantity 5 leaves one; a price floor above 9 leaves none.
    EXPECT_EQ(std::string::npos, transactions(I(0), 0, 5).find(", 3, 9.000000"));
    EXPECT_EQ(std::string::npos, transactions(R(9.5), 0, 0).find("140000001"));
    EXPECT_EQ("None", transactions(S("cheap"), 0, 0));
    EXPECT_EQ("None", transactions(I(0), 3004001, 0));
}

TEST_F(MarketTest, PriceHistory)
{
    // The service rolled the trades of the days before the last five into the daily history:
    // the seed's trade of 2024-01-01 joined the Velmarite day already kept.
    EXPECT_EQ("8.00,9.40,120010,24", Value("SELECT CONCAT_WS(',', ROUND(lowPrice, 2), ROUND(highPrice, 2), volume,"
                                           " orders) FROM market_history_old WHERE typeID = 35"
                                           " AND historyDate = 133485408000000000"));
    EXPECT_EQ("0", Count("market_transactions WHERE transactionDateTime < 134000000000000000"));
    PyResult old = Invoke(market, "GetOldPriceHistory", T({I(34)}));
    EXPECT_EQ((std::vector<std::string>{"[133485408000000000L, 2.600000, 3.100000, 2.900000, 480000L, 61]",
                                        "[133486272000000000L, 2.700000, 3.200000, 3.000000, 455000L, 58]",
                                        "[133487136000000000L, 2.800000, 3.200000, 3.050000, 512000L, 66]"}),
              Rows(old.get()));

    // Recent days from the buyers' rows only, one row per UTC day.
    const uint64_t now = GetFileTimeNow();
    const uint64_t today = now - now % MarketDB::kDay;
    PyResult recent = Invoke(market, "GetNewPriceHistory", T({I(34)}));
    EXPECT_EQ((std::vector<std::string>{
                  "[" + std::to_string(today - 2 * MarketDB::kDay) + "L, 3.100000, 3.100000, 3.100000, 8000L, 1L]",
                  "[" + std::to_string(today - MarketDB::kDay) + "L, 2.900000, 3.000000, 2.950000, 7000L, 2L]"}),
              Rows(recent.get()));
    client->SetSessionInt("solarsystemid2", 0);
    EXPECT_EQ("None", Answer(market, "GetNewPriceHistory", T({I(34)})));
    // A second roll-up finds nothing more to move.
    EXPECT_TRUE(db.BuildOldPriceHistory(GetFileTimeNow()));
    EXPECT_EQ("6", Count("market_transactions"));
}

TEST_F(MarketTest, MarketGroupsCarryTheTypesOfTheirSubtree)
{
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO invMarketGroups (marketGroupID, parentGroupID, marketGroupName, description, graphicID,"
        " hasTypes) VALUES (20, 6, 'Reinforcers', 'Hull reinforcers', 5, 0), (21, 20, 'Light Reinforcers', NULL,"
        " NULL, 1), (22, 5, 'Empty', '', NULL, 0);"
        "UPDATE invTypes SET marketGroupID = 21 WHERE typeID = 2046"));
    PyRep* groups = db.GetMarketGroups();
    ASSERT_NE(nullptr, groups);
    const std::string text = Repr(groups);
    PyDecRef(groups);
    EXPECT_EQ(0u, text.find("Object('util.FilterRowset', {'header': ['marketGroupID', 'parentGroupID', "
                            "'marketGroupName', 'description', 'graphicID', 'hasTypes', 'types', 'dataID'], "
                            "'idName': 'parentGroupID', 'RowClass': Token:util.Row, 'idName2': None, 'items': {"))
        << text;
    // Three levels down, the type is in the group, its parent and its grandparent.
    EXPECT_NE(std::string::npos, text.find("20: [[21, 20, 'Light Reinforcers', '', None, 1, [2046], 0]]")) << text;
    EXPECT_NE(std::string::npos, text.find("6: [[20, 6, 'Reinforcers', 'Hull reinforcers', 5, 0, [2046], 0]]")) << text;
    EXPECT_NE(std::string::npos, text.find("[6, 5, 'Hull Fittings', 'Low-slot hull modules', None, 1, [2046, 26000], 0]"))
        << text;
    // A group without types has an empty list; no parent and no graphic travel as None.
    EXPECT_NE(std::string::npos, text.find("[22, 5, 'Empty', '', None, 0, [], 0]")) << text;
    // The top groups under None, with every type below them.
    EXPECT_NE(std::string::npos, text.find("None: [[1, None, 'Materials', 'Raw and refined materials', None, 0, [34, 35, 36], 0]"))
        << text;
    EXPECT_NE(std::string::npos, text.find("[5, None, 'Ship Equipment', 'Modules and fittings', None, 0, [399, 483, 484, 2046, 26000], 0]"))
        << text;

    // Cached once for the run.
    const std::string answer = Answer(market, "GetMarketGroups", T({}));
    EXPECT_EQ(0u, answer.find("Object('objectCaching.CachedMethodCallResult'")) << answer;
    EXPECT_EQ(answer, Answer(market, "GetMarketGroups", T({})));
}

TEST_F(MarketTest, BillsAndContracts)
{
    BillMgrService* bills = new BillMgrService(services.get());
    services->RegisterService(bills);
    ContractMgrService* contracts = new ContractMgrService(services.get());
    services->RegisterService(contracts);
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO billspayable (billID, billTypeID, debtorID, creditorID, amount,"
                                   " dueDateTime, interest, externalID, paid, externalID2) VALUES"
                                   " (1, 2, 1000044, 1000045, 10000, 133485408000000000, 0, 60004420, 0, 7)"));
    const std::string types = Answer(bills, "GetBillTypes", T({}));
    EXPECT_EQ(0u, types.find("Object('objectCaching.CachedMethodCallResult'")) << types;
    const std::string owed = Answer(bills, "GetCorporationBills", T({}));
    EXPECT_NE(std::string::npos, owed.find("'lines': [[1, 2, 1000044, 1000045, 10000.000000, 133485408000000000L, "
                                           "0.000000, 60004420, 0, 7]]"))
        << owed;
    // A corporation owed nothing gets an empty row set.
    EXPECT_NE(std::string::npos, Answer(bills, "GetCorporationBillsReceivable", T({})).find("'lines': []"));
    EXPECT_EQ("Object('util.KeyVal', {'n': 0, 'ncorp': 0})", Answer(contracts, "NumRequiringAttention", T({})));
}

}  // namespace
