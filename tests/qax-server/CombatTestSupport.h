#ifndef QAX_TESTS_QAXSERVER_COMBATTESTSUPPORT_H
#define QAX_TESTS_QAXSERVER_COMBATTESTSUPPORT_H

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BootedSpaceTest.h"
#include "SpaceTestSupport.h"
#include "TestPlayer.h"
#include "qax-server/admin/CommandDispatcher.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/CharacterService.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/posmgr/Structure.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/ship/ShipEntity.h"
#include "qax-server/station/Station.h"
#include "qax-server/system/Damage.h"
#include "qax-server/system/SystemClasses.h"
#include "qax-server/system/SystemManager.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"

// Fixtures of the combat tests: the seed universe with every real item and entity class,
// booted systems, and the seed pilot selected in a real Player over loopback, docked or in
// space near the station of Aldermoor.
namespace combat {
const uint32_t kCharacter = 140000001;
const uint32_t kShip = 140000002;
const uint32_t kHullReinforcer = 140000003;  // in the station hangar
const uint32_t kClone = 140000005;
const uint32_t kAutocannon = 140000009;      // fitted in flag 27, online
const uint32_t kDrennite = 140000010;        // in the cargo hold
const uint32_t kStation = 60004420;
const uint32_t kSystem = 30001407;
const uint32_t kContainer = 140000100;       // in space near the station
const uint32_t kAccount = 1;
// A point in space 5 km from the station.
const GPoint kNearStation(120010000000.0, 0.0, 30005005000.0);
}  // namespace combat

// A stand-in attacker with an item of its own (for a kill credited to its owner) and a
// record of what it is told.
class Attacker : public DynamicSystemEntity
{
public:
    Attacker(uint32_t id, const GPoint& position, SystemManager* system, const RefPtr<InventoryItem>& item = {})
        : DynamicSystemEntity(nullptr, item), id(id), position(position), system(system)
    {
    }
    ~Attacker() override
    {
        m_targets.DoDestruction();
        Forget();
    }
    // Drops what it was told so far.
    void Forget()
    {
        for (PyTuple* t : updates)
            PyDecRef(t);
        for (PyTuple* t : events)
            PyDecRef(t);
        updates.clear();
        events.clear();
    }
    uint32_t GetID() const override { return id; }
    GPoint GetPosition() const override { return position; }
    const char* GetName() const override { return "Attacker"; }
    double GetRadius() const override { return 10.0; }
    SystemManager* System() const override { return system; }
    uint32_t GetCorporationID() const override { return 1; }
    uint32_t GetAllianceID() const override { return 0; }
    PyDict* MakeSlimItem() const override { return new PyDict(); }
    void QueueDestinyUpdate(PyTuple** update) override
    {
        updates.push_back(*update);
        *update = nullptr;
    }
    void QueueDestinyEvent(PyTuple** event) override
    {
        events.push_back(*event);
        *event = nullptr;
    }
    void TargetLost(SystemEntity* who) override { lost.push_back(who->GetID()); }

    // Locks who at once (the lock completes on the next pass).
    void Lock(SystemEntity* who)
    {
        ASSERT_TRUE(m_targets.StartTargeting(who, 0));
        SetMSClockForTesting(GetMSClock() + 1);
        m_targets.Process();
        ASSERT_NE(nullptr, m_targets.GetTarget(who->GetID()));
    }
    // Names of the recorded events and updates ("OnEffectHit", ...), in order.
    static std::vector<std::string> Names(const std::vector<PyTuple*>& tuples)
    {
        std::vector<std::string> names;
        for (const PyTuple* t : tuples)
            names.push_back(t->GetItem(0)->AsString()->content());
        return names;
    }

    const uint32_t id;
    GPoint position;
    SystemManager* const system;
    std::vector<PyTuple*> updates;
    std::vector<PyTuple*> events;
    std::vector<uint32_t> lost;
};

class CombatTest : public BootedSpaceTest
{
protected:
    void SetUp() override
    {
        SetMSClockForTesting(1000000);
        BootedSpaceTest::SetUp();
        if (HasFatalFailure())
            return;
        RegisterStructureClasses(SpaceClasses());
        RegisterShipClasses(factory->classes());
        RegisterShipEntityClasses(SpaceClasses());
        entities.UseSystemBooter(&BootSolarSystem);
        services->RegisterService(new CharacterService(services.get()));
        player = TestPlayer::LogIn(*services);
        ASSERT_NE(nullptr, player);
        Client* added = player;
        entities.Add(&added);
        ASSERT_TRUE(player->SelectCharacter(combat::kCharacter));
        system = GetBootedSystem(entities, combat::kSystem);
        ASSERT_NE(nullptr, system);
    }
    void TearDown() override
    {
        SetDamageRollForTesting(-1);
        attackers.clear();
        entities.DeleteClients();
        player = nullptr;
        entities.DeleteSystems();
        BootedSpaceTest::TearDown();
        commands.reset();
    }

    // The player undocks to a point near the station.
    void Undock()
    {
        player->MoveToLocation(combat::kSystem, combat::kNearStation);
        ASSERT_TRUE(player->IsInSpace());
        ASSERT_NE(nullptr, player->Destiny());
        player->Clear();
    }
    Attacker* NewAttacker(uint32_t id, const GPoint& position, const RefPtr<InventoryItem>& item = {})
    {
        attackers.emplace_back(new Attacker(id, position, system, item));
        return attackers.back().get();
    }
    // An attribute of a loaded item, as a double.
    double Attr(uint32_t itemID, uint32_t attributeID)
    {
        RefPtr<InventoryItem> item = factory->GetItem(itemID);
        return item && item->HasAttribute(attributeID) ? item->GetAttribute(attributeID).get_float() : -1.0;
    }
    void SetAttr(uint32_t itemID, uint32_t attributeID, double value)
    {
        RefPtr<InventoryItem> item = factory->GetItem(itemID);
        ASSERT_TRUE(item) << itemID;
        item->SetAttribute(attributeID, value, false);
    }
    static std::string Value(const std::string& sql)
    {
        std::string value;
        EXPECT_TRUE(TestDatabase::QueryValue(sql, value)) << sql;
        return value;
    }
    // A new bound object of the service for the player: its bind string, "" when none.
    std::string Bind(const char* service)
    {
        std::unique_ptr<PyPacket> reply = player->Call(service, "MachoBindObject", qaxtest::T({qaxtest::N(), qaxtest::N()}));
        PyRep* value = reply != nullptr ? TestClient::CallResult(*reply) : nullptr;
        const std::string text = qaxtest::Repr(value);
        PyDecRef(value);
        std::smatch m;
        return std::regex_search(text, m, std::regex("N=888444:[0-9]+")) ? m.str() : "";
    }
    // A GM command line of the player, with the role of a GM: its answer as text, or
    // "refused: " and the refusal's texts.
    std::string Slash(const std::string& line)
    {
        if (!commands) {
            commands.reset(new CommandDispatcher(*services));
            RegisterAllCommands(*commands);
        }
        player->SetSessionLong("role", kGMRole);
        try {
            PyResult answer = commands->Execute(player, line.c_str());
            return qaxtest::Repr(answer.get());
        } catch (PyException& e) {
            return "refused: " + qaxtest::Texts(e.get());
        }
    }
    // The notification texts ("CustomNotify" messages) the player was sent since the last Clear.
    std::vector<std::string> NotifyTexts()
    {
        std::vector<std::string> texts;
        for (const TestPlayer::Notification& n : player->Notifications()) {
            if (n.type != "OnRemoteMessage")
                continue;
            const PyDict* args = n.payload->GetItem(1)->AsDict();
            if (const PyRep* text = args->GetItemString("notify"))
                texts.push_back(text->AsString()->content());
        }
        return texts;
    }

    // The player, GM commands and every bit of the player role.
    static const int64_t kGMRole = 0x28;

    TestPlayer* player = nullptr;
    SystemManager* system = nullptr;
    std::vector<std::unique_ptr<Attacker>> attackers;
    std::unique_ptr<CommandDispatcher> commands;
};

#endif
