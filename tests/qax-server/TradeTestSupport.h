#ifndef QAX_TESTS_QAXSERVER_TRADETESTSUPPORT_H
#define QAX_TESTS_QAXSERVER_TRADETESTSUPPORT_H

#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/Character.h"
#include "qax-server/manufacturing/Blueprint.h"
#include "support/PacketTrees.h"

// Fixtures of the market and industry tests: the seed character, docked in Aldermoor
// (60004420) with a wallet of 100000, as the calling client of services called in
// process; the real character and blueprint classes; the object cache.
class TradeTest : public ItemTest
{
protected:
    static const uint32_t kRegion = 10000016;
    static const uint32_t kOtherStation = 60004421;  // Brask, same region
    static const uint32_t kTrader = 140000050;       // a second player, a copy of the seed character

    void SetUp() override
    {
        ItemTest::SetUp();
        if (HasFatalFailure())
            return;
        RegisterCharacterClasses(factory->classes());
        RegisterBlueprintClasses(factory->classes());
        ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET balance = 100000 WHERE characterID = 140000001"));
        services->cache_service = new ObjCacheService(services.get(), "");
        services->RegisterService(services->cache_service);
        RefPtr<Character> me = factory->GetCharacter(seed::kCharacter);
        ASSERT_TRUE(me);
        client->SetChar(me);
        client->SetInSpace(false);
        Dock(client, seed::kStation);
        client->Clear();
    }

    // The session of a player docked in a station of the seed region.
    static void Dock(TestPlayer* player, uint32_t stationID)
    {
        player->SetSessionInt("stationid", static_cast<int32_t>(stationID));
        player->SetSessionInt("locationid", static_cast<int32_t>(stationID));
        player->SetSessionInt("solarsystemid2", stationID == seed::kStation ? 30001407 : 30001408);
        player->SetSessionInt("regionid", static_cast<int32_t>(kRegion));
    }

    // The rows of a second character of the seed account (kTrader), a copy of the seed's own.
    static void AddTrader(double balance)
    {
        EXPECT_TRUE(TestDatabase::Exec(
            "DELETE FROM character_ WHERE characterID = 140000050; DELETE FROM entity WHERE itemID = 140000050;"
            "CREATE TEMPORARY TABLE c2 AS SELECT * FROM character_ WHERE characterID = 140000001;"
            "UPDATE c2 SET characterID = 140000050, balance = " + std::to_string(balance) + ";"
            "INSERT INTO character_ SELECT * FROM c2; DROP TEMPORARY TABLE c2;"
            "CREATE TEMPORARY TABLE e2 AS SELECT * FROM entity WHERE itemID = 140000001;"
            "UPDATE e2 SET itemID = 140000050, itemName = 'Trader';"
            "INSERT INTO entity SELECT * FROM e2; DROP TEMPORARY TABLE e2;"));
    }
    // A second logged-in player with that character and a wallet.
    TestPlayer* NewTrader(double balance)
    {
        AddTrader(balance);
        TestPlayer* trader = NewPlayer();
        if (trader == nullptr)
            return nullptr;
        trader->SetCharacter(kTrader, seed::kCorporation, seed::kStation, 0);
        Dock(trader, seed::kStation);
        RefPtr<Character> character = factory->GetCharacter(kTrader);
        EXPECT_TRUE(character);
        trader->SetChar(character);
        trader->Clear();
        return trader;
    }

    // PlaceCharOrder's arguments.
    static PyTuple* Order(uint32_t stationID, uint32_t typeID, double price, int32_t quantity, bool bid,
                          int32_t duration, uint32_t itemID = 0, int32_t minVolume = 1, int32_t range = 32767)
    {
        using namespace qaxtest;
        return T({I(static_cast<int32_t>(stationID)), I(static_cast<int32_t>(typeID)), R(price), I(quantity), B(bid),
                  I(range), I(static_cast<int32_t>(itemID)), I(minVolume), I(duration), B(false), B(false)});
    }

    // Calls a service in process as who (the seed character by default); takes args and
    // named over. A refusal the handler throws comes out as PyException.
    PyResult Invoke(PyService* service, const char* method, PyTuple* args, PyDict* named = nullptr,
                    TestPlayer* who = nullptr)
    {
        PyCallArgs call(who != nullptr ? who : client, args, named);
        PyDecRef(args);
        PyDecRef(named);
        return service->Call(method, call);
    }
    // The answer as text.
    std::string Answer(PyService* service, const char* method, PyTuple* args, TestPlayer* who = nullptr)
    {
        PyResult result = Invoke(service, method, args, nullptr, who);
        return qaxtest::Repr(result.get());
    }
    // The refusal a call throws, by its name; "" when it answers.
    std::string Refusal(PyService* service, const char* method, PyTuple* args, PyDict* named = nullptr)
    {
        try {
            Invoke(service, method, args, named);
        } catch (const PyException& e) {
            return ErrorName(e);
        }
        return "";
    }

    // The notifications a player was sent since the last look, as "type" or, for remote
    // messages, "type:text" (and forgets them).
    static std::vector<std::string> Sent(TestPlayer* who)
    {
        std::vector<std::string> out;
        for (const auto& n : who->Notifications()) {
            std::string text = n.type;
            if (n.type == "OnRemoteMessage")
                text += ":" + qaxtest::Repr(n.payload->GetItem(1)->AsDict()->GetItemString("error"));
            out.push_back(text);
        }
        who->Clear();
        return out;
    }
    static std::string Balance(uint32_t characterID)
    {
        return Value("SELECT ROUND(balance, 2) FROM character_ WHERE characterID = " + std::to_string(characterID));
    }
    // An item row's "owner,location,flag,quantity", or "gone".
    static std::string Row(uint32_t itemID)
    {
        return Value("SELECT IFNULL((SELECT CONCAT_WS(',', ownerID, locationID, flag, quantity) FROM entity"
                     " WHERE itemID = " + std::to_string(itemID) + "), 'gone')");
    }
};

#endif
