#ifndef QAX_TESTS_QAXSERVER_WHOLESERVERTEST_H
#define QAX_TESTS_QAXSERVER_WHOLESERVERTEST_H

#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "TestPlayer.h"
#include "common/database/dbcore.h"
#include "qax-server/admin/CommandDispatcher.h"
#include "qax-server/assembly/ServerAssembly.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/QAXServerConfig.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/SystemManager.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"

// The whole server in the test's process, as main puts it together (every class and
// service) over the seed, and the seed account's player, logged in over a connection of
// its own and served on the test's thread. A test selects the character and calls the
// services through the player, as the game client does; nothing else runs meanwhile, so
// what the database sees during a call is the call's own work.
class WholeServerTest : public DatabaseTest
{
protected:
    static constexpr int32_t kCharacter = 140000001;
    static constexpr int32_t kStation = 60004420;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(TestDatabase::LoadSeed());
        cache.reset(new DgmTypeAttrMgr);
        sDgmTypeAttrMgr = cache.get();
        factory.reset(new ItemFactory(entities));
        RegisterAllClasses(*factory, entities);
        services.reset(new PyServiceMgr(888444, &entities, factory.get()));
        commands.reset(new CommandDispatcher(*services));
        RegisterAllCommands(*commands);
        CreateServices(*services, *QAXServerConfig::get(), *commands);
        player = TestPlayer::LogIn(*services);
        ASSERT_NE(nullptr, player);
        Client* added = player;
        entities.Add(&added);
    }
    void TearDown() override
    {
        entities.DeleteClients();
        entities.DeleteSystems();
        SpaceClasses() = SpaceClassHooks();
        player = nullptr;
        commands.reset();
        services.reset();
        factory.reset();
        sDgmTypeAttrMgr = nullptr;
        cache.reset();
    }

    // The answer of a call (to the bound object of bindStr when service is empty) as
    // text: "error " and the thrown value's texts for an error reply; "no reply".
    std::string Call(const std::string& service, const std::string& method, PyTuple* args,
                     const std::string& bindStr = "", PyDict* named = nullptr)
    {
        double ms = 0.0;
        return TimedCall(service, method, args, bindStr, ms, named);
    }
    // The same; ms is the time the server's passes took until the reply went out.
    std::string TimedCall(const std::string& service, const std::string& method, PyTuple* args,
                          const std::string& bindStr, double& ms, PyDict* named = nullptr)
    {
        const uint64_t callID = player->peer->SendCall(service, method, args, named, bindStr);
        player->peer->SetTimeout(5);
        std::unique_ptr<PyPacket> reply;
        ms = 0.0;
        for (int pass = 0; pass < 2000 && reply == nullptr; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            player->ProcessNet();
            ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            reply = player->peer->WaitForReply(callID);
        }
        player->peer->SetTimeout(TestClient::kDefaultTimeoutMs);
        if (reply == nullptr)
            return "no reply";
        const bool ok = reply->type_string == "macho.CallRsp";
        PyRep* value = ok ? TestClient::CallResult(*reply) : TestClient::ErrorValue(*reply);
        const std::string text = ok ? qaxtest::Repr(value) : "error " + qaxtest::Texts(value);
        PyDecRef(value);
        return text;
    }
    // A new bound object of the service (bind argument taken over; null: None); its bind string.
    std::string Bind(const std::string& service, PyRep* bindArgs = nullptr)
    {
        return BindStr(Call(service, "MachoBindObject", qaxtest::T({bindArgs != nullptr ? bindArgs : qaxtest::N(),
                                                                    qaxtest::N()})));
    }
    static std::string BindStr(const std::string& answer) { return qaxtest::BindStrIn(answer); }
    // Selects the seed character, docked in its station.
    bool Select()
    {
        using namespace qaxtest;
        return Call("charUnboundMgr", "SelectCharacterID", T({I(kCharacter), B(false), N()})) == "None";
    }
    static std::string Value(const std::string& sql)
    {
        std::string v;
        EXPECT_TRUE(TestDatabase::QueryValue(sql, v)) << sql;
        return v;
    }
    // Statements the server has sent to the database so far.
    static uint64_t Statements() { return DBcore::get()->StatementsSent(); }

    EntityList entities;
    std::unique_ptr<DgmTypeAttrMgr> cache;
    std::unique_ptr<ItemFactory> factory;
    std::unique_ptr<PyServiceMgr> services;
    std::unique_ptr<CommandDispatcher> commands;
    TestPlayer* player = nullptr;
};

#endif
