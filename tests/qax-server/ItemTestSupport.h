#ifndef QAX_TESTS_QAXSERVER_ITEMTESTSUPPORT_H
#define QAX_TESTS_QAXSERVER_ITEMTESTSUPPORT_H

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestPlayer.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"

// Fixtures of the item tests: item and type classes for the classes of other areas, the
// seed universe in the test database, and a logged-in player as the using client.

// The type classes of other areas: plain types of their own class.
template <int Kind>
class TestTypeClass : public ItemType
{
public:
    TestTypeClass(uint32_t id, const ItemGroup& group, const TypeData& data) : ItemType(id, group, data) {}

    static TestTypeClass* Load(ItemFactory& factory, uint32_t typeID)
    {
        return ItemType::Load<TestTypeClass>(factory, typeID);
    }
    static TestTypeClass* _Load(ItemFactory&, uint32_t typeID, const ItemGroup& group, const TypeData& data)
    {
        return new TestTypeClass(typeID, group, data);
    }
    static ItemType* Hook(ItemFactory& f, uint32_t typeID, const ItemGroup& group, const TypeData& data)
    {
        return _Load(f, typeID, group, data);
    }
};
typedef TestTypeClass<6> TestShipType;
typedef TestTypeClass<9> TestBlueprintType;
typedef TestTypeClass<1> TestCharacterType;
typedef TestTypeClass<15> TestStationType;

// An item that holds items with a capacity per flag (attribute 38 for flags 0 and 5),
// standing in for ships, containers and stations.
class TestHolder : public InventoryItem, public InventoryEx
{
public:
    TestHolder(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
        : InventoryItem(factory, itemID, type, data)
    {
    }

    uint32_t inventoryID() const override { return itemID(); }
    PyRep* GetItem() const override { return GetItemRow(); }
    double GetCapacity(uint32_t flag) const override
    {
        return flag == 0 || flag == 5 ? GetAttribute(38).get_float() : 0.0;
    }

    static RefPtr<TestHolder> Load(ItemFactory& factory, uint32_t itemID)
    {
        return InventoryItem::Load<TestHolder>(factory, itemID);
    }
    static RefPtr<TestHolder> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                    const ItemData& data)
    {
        return RefPtr<TestHolder>(new TestHolder(factory, itemID, type, data));
    }
    static RefPtr<TestHolder> Spawn(ItemFactory& factory, ItemData& data)
    {
        const uint32_t itemID = InventoryItem::_Spawn(factory, data);
        return itemID != 0 ? Load(factory, itemID) : RefPtr<TestHolder>();
    }
    static RefPtr<InventoryItem> LoadHook(ItemFactory& f, uint32_t id, const ItemType& t, const ItemData& d)
    {
        return _Load(f, id, t, d);
    }
    static RefPtr<InventoryItem> SpawnHook(ItemFactory& f, ItemData& d) { return Spawn(f, d); }

protected:
    bool _Load() override { return LoadContents(factory()) && InventoryItem::_Load(); }
};

// A character: an owner that holds items.
class TestCharacter : public Owner, public Inventory
{
public:
    TestCharacter(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
        : Owner(factory, itemID, type, data)
    {
    }

    uint32_t inventoryID() const override { return itemID(); }
    PyRep* GetItem() const override { return GetItemRow(); }

    static RefPtr<TestCharacter> Load(ItemFactory& factory, uint32_t itemID)
    {
        return InventoryItem::Load<TestCharacter>(factory, itemID);
    }
    static RefPtr<TestCharacter> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                       const ItemData& data)
    {
        return RefPtr<TestCharacter>(new TestCharacter(factory, itemID, type, data));
    }
    static RefPtr<InventoryItem> LoadHook(ItemFactory& f, uint32_t id, const ItemType& t, const ItemData& d)
    {
        return _Load(f, id, t, d);
    }
};

// The first column of the first row of a query.
inline std::string Value(const std::string& sql)
{
    std::string value;
    EXPECT_TRUE(TestDatabase::QueryValue(sql, value)) << sql;
    return value;
}

// Ids of the seed universe.
namespace seed {
const uint32_t kCharacter = 140000001;
const uint32_t kShip = 140000002;
const uint32_t kHullReinforcer = 140000003;  // in the station hangar, flag 4
const uint32_t kCorundil = 140000004;        // in the station hangar, flag 4
const uint32_t kClone = 140000005;           // in the station, flag 400
const uint32_t kBlueprint = 140000008;
const uint32_t kAutocannon = 140000009;      // fitted in the ship, flag 27, online
const uint32_t kDrennite = 140000010;        // 500 in the ship's cargo hold
const uint32_t kMineralsCorundil = 140000300;   // 1500 in the station hangar, for the blueprint
const uint32_t kMineralsVelmarite = 140000301;  // 250 in the station hangar, for the blueprint
const uint32_t kSecondShip = 140000021;         // its ship in the station hangar, flag 4
const uint32_t kSecondClone = 140000022;        // its clone in the station, flag 400
const uint32_t kStation = 60004420;
const uint32_t kSystem = 30001407;
const uint32_t kCorporation = 1000044;
const uint32_t kOtherCharacter = 3004001;    // an NPC character
}  // namespace seed

// The seed universe loaded once per process, with the type attribute cache.
class ItemTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(TestDatabase::LoadSeed());
        cache.reset(new DgmTypeAttrMgr);
        sDgmTypeAttrMgr = cache.get();
        factory.reset(new ItemFactory(entities));
        RegisterClasses(factory->classes());
        services.reset(new PyServiceMgr(888444, &entities, factory.get()));
        client = NewPlayer();
        ASSERT_NE(nullptr, client);
        client->SetCharacter(seed::kCharacter, seed::kCorporation, seed::kStation, seed::kShip);
        client->SetInSpace(true);
        factory->SetUsingClient(client);
    }
    void TearDown() override
    {
        // The players go first: they leave the factory and release their bound objects.
        entities.DeleteClients();
        client = nullptr;
        services.reset();
        factory.reset();
        sDgmTypeAttrMgr = nullptr;
        cache.reset();
    }

    // A new logged-in player without a character, owned by the entity list; null on failure.
    // A second player of one account closes the first one's connection.
    TestPlayer* NewPlayer(const std::string& account = "tester")
    {
        TestPlayer* player = TestPlayer::LogIn(*services, account);
        if (player != nullptr) {
            Client* added = player;
            entities.Add(&added);
        }
        return player;
    }

    static void RegisterClasses(ItemClassHooks& c)
    {
        c.shipType = &TestShipType::Hook;
        c.blueprintType = &TestBlueprintType::Hook;
        c.characterType = &TestCharacterType::Hook;
        c.stationType = &TestStationType::Hook;
        c.character = &TestCharacter::LoadHook;
        c.cargoContainer = &TestHolder::LoadHook;
        c.ship = &TestHolder::LoadHook;
        c.station = &TestHolder::LoadHook;
        c.spawnCargoContainer = &TestHolder::SpawnHook;
        c.spawnShip = &TestHolder::SpawnHook;
    }

    // The bind string a bind reply carries.
    static std::string BindStr(PyPacket* reply) { return TestPlayer::BindStr(reply); }
    // The answer of a call by the player (to the bound object of bindStr when service is
    // empty) as text: "error ..." for an error reply, "no reply" when none came.
    std::string CallText(const std::string& service, const char* method, PyTuple* args,
                         const std::string& bindStr = "", TestPlayer* caller = nullptr)
    {
        return (caller != nullptr ? caller : client)->CallText(service, method, args, bindStr);
    }
    std::string Result(const std::string& bindStr, const char* method, PyTuple* args)
    {
        return CallText("", method, args, bindStr);
    }

    // The payload's changes dict of an "OnItemChange" notification, as column -> old value.
    static std::map<int32_t, int32_t> Changes(const TestPlayer::Notification& n)
    {
        std::map<int32_t, int32_t> out;
        const PyDict* dict = n.payload->GetItem(1)->AsDict();
        for (const auto& e : *dict)
            out[e.first->AsInt()->value()] = e.second->AsInt()->value();
        return out;
    }
    // A field of the item row of an "OnItemChange" notification.
    static int32_t RowField(const TestPlayer::Notification& n, size_t column)
    {
        return n.payload->GetItem(0)->AsPackedRow()->GetField(column)->AsInt()->value();
    }

    // The message and an argument of a thrown user error.
    static std::string ErrorName(const PyException& e)
    {
        const UserError* err = static_cast<const UserError*>(e.get());
        return err->GetArgs()->GetItem(0)->AsString()->content();
    }
    static PyRep* ErrorArg(const PyException& e, const char* name)
    {
        const UserError* err = static_cast<const UserError*>(e.get());
        return err->FindKeyword("dict")->AsDict()->GetItemString(name);
    }

    std::unique_ptr<DgmTypeAttrMgr> cache;
    std::unique_ptr<ItemFactory> factory;
    std::unique_ptr<PyServiceMgr> services;
    EntityList entities;
    // The using client: the seed character, docked, with a movement engine; owned by entities.
    TestPlayer* client = nullptr;
};

#endif
