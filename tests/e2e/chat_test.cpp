#include <regex>
#include <string>
#include <vector>

#include "e2e/InGameTest.h"

// Chat of the real server over the game port: two characters in the seed station, the seed
// one a game master who moves away.
namespace {

using namespace qaxtest;

const int32_t kAldermoor = 30001407;
const int32_t kBrask = 30001408;

PyTuple* Local(int32_t systemID)
{
    return T({T({S("solarsystemid2"), I(systemID)})});
}

class ChatPlaceTest : public InGameTest
{
protected:
    void SetUp() override
    {
        InGameTest::SetUp();
        if (HasFatalFailure())
            return;
        // The seed account may run GM commands; a second account makes a character of its own.
        ASSERT_TRUE(TestDatabase::Exec("UPDATE account SET role = 4611686018427387944 WHERE accountID = 1;"
                                       "INSERT INTO account (accountName, password, role)"
                                       " VALUES ('partner', 'partner123', 4611686018427387904)"));
        Start();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Select());
        ASSERT_TRUE(partner.Connect(server.Port())) << partner.LastError();
        ASSERT_TRUE(partner.Handshake("partner", PasswordHash("partner", "partner123"))) << partner.LastError();
        partner.SetTimeout(10000);
        const std::string id = By(partner, "charUnboundMgr", "CreateCharacterWithDoll",
                                  T({W("Tomas Rell"), I(1), I(1), I(1), N(), N(), I(11)}));
        ASSERT_TRUE(std::regex_match(id, std::regex("[0-9]+"))) << id;
        partnerID = std::stoi(id);
        ASSERT_EQ("None", By(partner, "charUnboundMgr", "SelectCharacterID", T({I(partnerID), B(false), N()})));
    }

    // The answer of a call over a connection as text; "error " and its texts for a refusal.
    std::string By(TestClient& who, const std::string& service, const std::string& method, PyTuple* args)
    {
        const uint64_t id = who.SendCall(service, method, args);
        std::unique_ptr<PyPacket> rsp = id != 0 ? who.WaitForReply(id) : nullptr;
        if (rsp == nullptr)
            return "no reply";
        const bool ok = rsp->type == CALL_RSP;
        PyRep* value = ok ? TestClient::CallResult(*rsp) : TestClient::ErrorValue(*rsp);
        const std::string text = ok ? Repr(value) : "error " + Texts(value);
        PyDecRef(value);
        return text;
    }
    // The "OnLSC" notifications that arrive within ms: "method channel sender".
    static std::vector<std::string> Heard(TestClient& who, int ms)
    {
        std::vector<std::string> heard;
        who.SetTimeout(ms);
        while (std::unique_ptr<PyPacket> packet = who.ReadPacket()) {
            if (packet->type != NOTIFICATION || packet->dest.service != "OnLSC")
                continue;
            QAXNotificationStream noti;
            PyRep* payload = packet->payload;
            PyIncRef(payload);
            if (!noti.Decode(packet->type_string, packet->dest.service, payload))
                continue;
            const PyTuple* sender = noti.args->GetItem(3)->AsTuple();
            heard.push_back(noti.args->GetItem(2)->AsString()->content() + " " + Repr(noti.args->GetItem(0)) + " " +
                            Repr(sender->GetItem(2)->AsList()->GetItem(0)));
        }
        who.SetTimeout(10000);
        return heard;
    }

    TestClient partner;
    int32_t partnerID = 0;
};

TEST_F(ChatPlaceTest, AJumpLeavesTheOldLocal)
{
    const std::string local = "(('solarsystemid2', " + std::to_string(kAldermoor) + "))";
    ASSERT_NE(std::string::npos, Call("LSC", "JoinChannels", T({L({Local(kAldermoor)}), I(0)})).find(local));
    ASSERT_NE(std::string::npos, By(partner, "LSC", "JoinChannels", T({L({Local(kAldermoor)}), I(0)})).find(local));
    Drain(300);
    Heard(partner, 300);

    // To Brask: the partner hears the game master leave Aldermoor's local, which it may no
    // longer talk in; its stored membership goes.
    EXPECT_EQ("'Translocation successful.'", Call("slash", "SlashCmd", T({W("/tr me 30001408")})));
    const std::vector<std::string> heard = Heard(partner, 1000);
    EXPECT_EQ(std::vector<std::string>{"LeaveChannel " + local + " " + std::to_string(kCharacter)}, heard);
    EXPECT_NE(std::string::npos,
              Call("LSC", "SendMessage", T({Local(kAldermoor), W("still here?")})).find("not a member"));
    EXPECT_TRUE(Heard(partner, 300).empty());
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM channelChars WHERE charID = 140000001 AND channelID = 30001407"));

    // The new place's local is joined as before; the partner keeps its own.
    EXPECT_NE(std::string::npos, Call("LSC", "JoinChannels", T({L({Local(kBrask)}), I(0)})).find("30001408"));
    EXPECT_EQ("1", By(partner, "LSC", "SendMessage", T({Local(kAldermoor), W("gone")})));
}

}  // namespace
