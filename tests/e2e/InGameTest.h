#ifndef QAX_TESTS_E2E_INGAMETEST_H
#define QAX_TESTS_E2E_INGAMETEST_H

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ServerProcess.h"
#include "qax-common/packets/SessionChange.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

// A test of the game itself over the game port: the real server with the seed, the seed
// account's client, its calls to services and bound objects, and what the server sends it.
class InGameTest : public testing::Test
{
public:
    static constexpr int32_t kCharacter = 140000001;

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ServerProcess::LoadSeed(error)) << error;
    }
    // Starts the server and logs the seed account in (rows the test needs go in before).
    void Start()
    {
        ASSERT_TRUE(server.Start()) << server.Error();
        ASSERT_TRUE(client.Connect(server.Port())) << client.LastError();
        ASSERT_TRUE(client.Handshake("tester", PasswordHash("tester", "tester123"))) << client.LastError();
        client.SetTimeout(10000);
    }
    void TearDown() override
    {
        if (server.IsRunning()) {
            EXPECT_EQ(0, server.Stop()) << server.Output();
        }
    }

    static std::string Value(const std::string& sql)
    {
        std::string v;
        EXPECT_TRUE(TestDatabase::QueryValue(sql, v)) << sql;
        return v;
    }

    // The reply of a call to a service or (service empty) to a bound object: its value as
    // text, or "error " and the texts of the thrown value.
    std::string Call(const std::string& service, const std::string& method, PyTuple* args,
                     const std::string& bindStr = "", PyDict* named = nullptr)
    {
        const uint64_t id = client.SendCall(service, method, args, named, bindStr);
        EXPECT_NE(0u, id);
        std::unique_ptr<PyPacket> rsp = client.WaitForReply(id);
        if (rsp == nullptr)
            return "no reply";
        const bool ok = rsp->type == CALL_RSP;
        PyRep* value = ok ? TestClient::CallResult(*rsp) : TestClient::ErrorValue(*rsp);
        const std::string text = ok ? qaxtest::Repr(value) : "error " + qaxtest::Texts(value);
        PyDecRef(value);
        return text;
    }
    // A new bound object of the service (bind arguments taken over; null: None); its bind
    // string.
    std::string Bind(const std::string& service, PyRep* bindArgs = nullptr)
    {
        return BindStr(Call(service, "MachoBindObject",
                            qaxtest::T({bindArgs != nullptr ? bindArgs : qaxtest::N(), qaxtest::N()})));
    }
    // The bind string an answer carries, or "".
    static std::string BindStr(const std::string& answer) { return qaxtest::BindStrIn(answer); }
    // Selects the seed character (true when the call answers None).
    bool Select()
    {
        using namespace qaxtest;
        return Call("charUnboundMgr", "SelectCharacterID", T({I(kCharacter), B(false), N()})) == "None";
    }
    // What arrives within ms, one line per packet: "session <changed names>" or
    // "<notification> <destiny command names>".
    std::vector<std::string> Drain(int ms)
    {
        std::vector<std::string> lines;
        client.SetTimeout(ms);
        while (std::unique_ptr<PyPacket> packet = client.ReadPacket()) {
            if (packet->type == SESSIONCHANGENOTIFICATION) {
                SessionChangeNotification scn;
                std::string line = "session";
                if (scn.Decode(packet->payload))
                    for (const auto& change : *scn.changes)
                        line += " " + change.first->AsString()->content();
                lines.push_back(line);
                continue;
            }
            if (packet->type != NOTIFICATION)
                continue;
            std::string line = packet->dest.service;
            QAXNotificationStream noti;
            PyRep* payload = packet->payload;
            PyIncRef(payload);
            // Decode takes the payload over whatever it answers.
            if (noti.Decode(packet->type_string, packet->dest.service, payload) &&
                packet->dest.service == "DoDestinyUpdate") {
                for (const PyRep* update : *noti.args->GetItem(0)->AsList()) {
                    const PyTuple* command = update->AsTuple()->GetItem(1)->AsTuple();
                    line += " " + command->GetItem(0)->AsString()->content();
                    lastStamp = update->AsTuple()->GetItem(0)->AsInt()->value();
                    lastCommand = qaxtest::Repr(command);
                }
            } else if (noti.args != nullptr) {
                line += " " + qaxtest::Texts(noti.args);
            }
            lines.push_back(line);
        }
        client.SetTimeout(10000);
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    // Calls until the answer is no refusal, once a second for at most seconds; the answer.
    std::string Until(int seconds, const std::string& bindStr, const char* method, std::vector<int32_t> args)
    {
        std::string answer;
        for (int i = 0; i < seconds; ++i) {
            PyTuple* t = new PyTuple(args.size());
            for (size_t a = 0; a < args.size(); ++a)
                t->SetItem(a, new PyInt(args[a]));
            answer = Call("", method, t, bindStr);
            if (answer.compare(0, 6, "error ") != 0)
                return answer;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return answer;
    }

    ServerProcess server;
    TestClient client;
    int32_t lastStamp = 0;
    std::string lastCommand;
};

#endif
