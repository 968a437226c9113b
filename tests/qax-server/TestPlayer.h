#ifndef QAX_TESTS_QAXSERVER_TESTPLAYER_H
#define QAX_TESTS_QAXSERVER_TESTPLAYER_H

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qax-common/network/QAXTCPServer.h"
#include "qax-common/python/PyPacket.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/PasswordModule.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/QAXServerConfig.h"
#include "qax-server/player/Player.h"
#include "qax-server/system/DestinyManager.h"
#include "support/PacketTrees.h"
#include "support/TestSupport.h"
#include "support/client/TestClient.h"

// A real Player (the game's Client) of the seed account "tester", logged in over a loopback connection of
// its own and served on the test's thread: nothing runs unless the test asks. What the
// server sends it arrives at peer. Tests reach a few protected members through it
// (session values, the destiny queue, the character), in place of character selection,
// which needs ships and booted solar systems.
class TestPlayer : public Player
{
public:
    // One notification the client sent; payload is the notification's arguments.
    struct Notification {
        std::string type;
        std::string idType;
        PyTuple* payload;
        bool seq;
    };

    // Logs in over a new connection; null (with a failed expectation) when the login
    // does not complete. The caller hands the player to an entity list, which owns it.
    static TestPlayer* LogIn(PyServiceMgr& services, const std::string& account = "tester")
    {
        std::string error;
        TestPlayer* player = TryLogIn(services, account, error);
        EXPECT_NE(nullptr, player) << error;
        return player;
    }
    // The same without the expectation: null, and error says why, when the login does not
    // complete (a refused login, say).
    static TestPlayer* TryLogIn(PyServiceMgr& services, const std::string& account, std::string& error)
    {
        QAXServerConfig::get()->files.imageDir = TestFileName(".images");
        QAXTCPServer listener;
        const uint16_t port = OpenOnFreePort(listener);
        EXPECT_NE(0, port);
        if (port == 0)
            return nullptr;
        std::unique_ptr<TestClient> peer(new TestClient);
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread login([&] {
            std::u16string name(account.begin(), account.end()), password(u"tester123");
            std::string hash;
            ok = PasswordModule::GeneratePassHash(name, password, hash) && peer->Connect(port) &&
                 peer->Handshake(account, hash);
            done = true;
        });
        TestPlayer* player = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (player == nullptr) {
                if (QAXTCPConnection* connection = listener.PopConnection())
                    player = new TestPlayer(services, &connection);
            } else {
                player->ProcessNet();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        login.join();
        if (!ok || player == nullptr) {
            error = peer->LastError();
            delete player;
            return nullptr;
        }
        player->peer = std::move(peer);
        return player;
    }

    ~TestPlayer() override { Clear(); }

    // The session of a character docked in stationID, sitting in shipID.
    void SetCharacter(uint32_t charID, uint32_t corpID, uint32_t stationID, uint32_t shipID)
    {
        SetSessionInt("charid", static_cast<int32_t>(charID));
        SetSessionInt("corpid", static_cast<int32_t>(corpID));
        SetSessionInt("stationid", static_cast<int32_t>(stationID));
        SetSessionInt("locationid", static_cast<int32_t>(stationID));
        SetSessionInt("shipid", static_cast<int32_t>(shipID));
    }
    void SetSessionLong(const char* name, int64_t value) { mSessionValues.SetLong(name, value); }
    void SetSessionString(const char* name, const std::string& value) { mSessionValues.SetString(name, value); }
    // Binds a loaded character to the client, as a selection would.
    void SetChar(RefPtr<Character> character) { mChar = character; }
    // Seats the client in a loaded ship without moving anything.
    void SetShip(const RefPtr<InventoryItem>& ship) { _SetSelf(ship); }
    // With a movement engine (in space) or without (docked).
    void SetInSpace(bool inSpace)
    {
        delete m_destiny;
        m_destiny = inSpace ? new DestinyManager(nullptr, nullptr) : nullptr;
    }
    const ClientSessionValues& session() const { return mSessionValues; }

    // The destiny events queued and not yet flushed (borrowed).
    std::vector<const PyTuple*> Events() const
    {
        std::vector<const PyTuple*> events;
        for (const PyRep* e : *mDestinyEventQueue)
            events.push_back(e->AsTuple());
        return events;
    }
    // Every notification sent since the last Clear, in order.
    std::vector<Notification>& Notifications()
    {
        // A marker of our own closes what has been sent so far.
        PyTuple* marker = new PyTuple(0);
        SendNotification("TestMarker", "none", &marker, false);
        while (std::unique_ptr<PyPacket> packet = peer->ReadPacket()) {
            if (packet->type != NOTIFICATION)
                continue;
            if (packet->dest.service == "TestMarker")
                return mNotifications;
            QAXNotificationStream noti;
            PyRep* payload = packet->payload;
            PyIncRef(payload);
            EXPECT_TRUE(noti.Decode(packet->type_string, packet->dest.service, payload));
            PyIncRef(noti.args);
            mNotifications.push_back(Notification{packet->dest.service, packet->dest.bcast_idtype, noti.args,
                                                  packet->named_payload != nullptr &&
                                                      packet->named_payload->GetItemString("sn") != nullptr});
        }
        ADD_FAILURE() << "the notification marker did not arrive: " << peer->LastError();
        return mNotifications;
    }
    // Forgets the queued events and the notifications sent so far.
    void Clear()
    {
        if (peer)
            Notifications();
        for (Notification& n : mNotifications)
            PyDecRef(n.payload);
        mNotifications.clear();
        PyDecRef(mDestinyEventQueue);
        mDestinyEventQueue = new PyList();
    }

    // A remote call over the connection, served as the main loop serves it (the client, then
    // the services' step) until its reply arrives (null when none comes); with an empty
    // service it goes to the bound object of bindStr. Takes args over.
    std::unique_ptr<PyPacket> Call(const std::string& service, const std::string& method, PyTuple* args,
                                   const std::string& bindStr = "")
    {
        return CallNamed(service, method, args, nullptr, bindStr);
    }
    // The same with named arguments (taken over; null: none).
    std::unique_ptr<PyPacket> CallNamed(const std::string& service, const std::string& method, PyTuple* args,
                                        PyDict* named, const std::string& bindStr = "")
    {
        const uint64_t callID = peer->SendCall(service, method, args, named, bindStr);
        EXPECT_NE(0u, callID);
        peer->SetTimeout(5);
        std::unique_ptr<PyPacket> reply;
        for (int pass = 0; pass < 400 && reply == nullptr; ++pass) {
            ProcessNet();
            mServices.Process();
            reply = peer->WaitForReply(callID);
        }
        peer->SetTimeout(TestClient::kDefaultTimeoutMs);
        return reply;
    }

    // The answer of a call as text: its value, "error <its texts>" for an error reply, "no
    // reply" when none came.
    std::string CallText(const std::string& service, const std::string& method, PyTuple* args,
                         const std::string& bindStr = "")
    {
        std::unique_ptr<PyPacket> reply = Call(service, method, args, bindStr);
        if (reply == nullptr)
            return "no reply";
        const bool ok = reply->type_string == "macho.CallRsp";
        PyRep* value = ok ? TestClient::CallResult(*reply) : TestClient::ErrorValue(*reply);
        const std::string text = ok ? qaxtest::Repr(value) : "error " + qaxtest::Texts(value);
        PyDecRef(value);
        return text;
    }
    // The bind string a bind reply carries, "" without one.
    static std::string BindStr(const PyPacket* reply)
    {
        if (reply == nullptr)
            return "";
        PyRep* value = TestClient::CallResult(*reply);
        const std::string text = qaxtest::Repr(value);
        PyDecRef(value);
        std::smatch m;
        return std::regex_search(text, m, std::regex("N=888444:[0-9]+")) ? m.str() : "";
    }

    std::unique_ptr<TestClient> peer;

private:
    TestPlayer(PyServiceMgr& services, QAXTCPConnection** connection) : Player(services, connection) {}

    std::vector<Notification> mNotifications;
};

#endif
