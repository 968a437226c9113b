/*
 * Sets up chat tests in which several logged-in players call the chat service and read what it
 * sends them. SetUp copies the seed character into three more, registers the service and places
 * the first player; a test adds others with Player. Ask then sends a call and wraps its reply in
 * an Answer, while Events turns the notifications a player has received into plain records and
 * forgets them. The remaining helpers build call arguments and reduce answers, events and database
 * values to text that is easy to compare.
 */
#ifndef QAX_TESTS_QAXSERVER_CHATTESTSUPPORT_H
#define QAX_TESTS_QAXSERVER_CHATTESTSUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "SeedDatabase.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-server/character/Character.h"
#include "qax-server/chat/LSCService.h"
#include "support/PacketTrees.h"

// The chat service over the game port: players of characters of their own
// (copies of the seed character), each in a system, a corporation and a place.
class ChatTest : public ItemTest
{
protected:
    // The seed character and two more of the same corporation, docked in Aldermoor.
    static const uint32_t kArlen = 140000001;
    // The last two digits name the account: 61 here, so Player logs in as pilot61. New ids must
    // stay within the ranges that SetUp deletes and need an account there too.
    static const uint32_t kBrin = 140000061;
    static const uint32_t kCora = 140000062;
    // Of another corporation, in Brask.
    static const uint32_t kDrav = 140000063;
    static const uint32_t kSystem = 30001407;
    static const uint32_t kOtherSystem = 30001408;
    // Place gives this constellation and region to every player, whatever the system, so players
    // in different systems still share both.
    static const uint32_t kConstellation = 20000206;
    static const uint32_t kRegion = 10000016;
    static const uint32_t kOtherCorp = 1000045;

    void SetUp() override
    {
        ItemTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be checked here before factory is used.
        if (HasFatalFailure())
            return;
        RegisterCharacterClasses(factory->classes());
        // The copies made below reuse these ids, so rows left by an earlier test go first. Mail
        // message 1 is kept.
        ASSERT_TRUE(TestDatabase::Exec(
            "DELETE FROM channels; DELETE FROM channelChars; DELETE FROM qaxMailDetails WHERE messageID > 1;"
            "DELETE FROM qaxMail WHERE messageID > 1;"
            "DELETE FROM character_ WHERE characterID BETWEEN 140000061 AND 140000069;"
            "DELETE FROM entity WHERE itemID BETWEEN 140000061 AND 140000069;"
            "DELETE FROM account WHERE accountID BETWEEN 61 AND 69;"));
        // Each character logs in with an account of its own (pilot61 for 140000061, ...).
        for (const uint32_t account : {61, 62, 63})
            ASSERT_TRUE(TestDatabase::Exec(CopyRowSql("account", "accountID", 1,
                                                      "accountID = " + std::to_string(account) +
                                                          ", accountName = 'pilot" + std::to_string(account) +
                                                          "', password = 'tester123', hash = NULL, online = 0")));
        // The names hold characters that matter in SQL: a quote in one, and the LIKE wildcards _
        // and % in another.
        CopyCharacter(kBrin, "Brin Talo", seed::kCorporation, kSystem);
        CopyCharacter(kCora, "Cora O'Neil", seed::kCorporation, kSystem);
        CopyCharacter(kDrav, "Drav_100%", kOtherCorp, kOtherSystem);
        chat = new LSCService(services.get(), nullptr);
        services->lsc_service = chat;
        services->RegisterService(chat);
        Place(client, kArlen, seed::kCorporation, kSystem);
        // Drops what the set-up itself caused, so a test starts with no notifications.
        client->Clear();
    }

    // A character row and item like the seed character's.
    static void CopyCharacter(uint32_t id, const char* name, uint32_t corp, uint32_t system)
    {
        // Both rows take the same id. The corporation and system go into the character row only;
        // the session gets its own values in Place, so the two calls should be given the same
        // ones.
        const std::string i = std::to_string(id);
        ASSERT_TRUE(TestDatabase::Exec(
            CopyRowSql("character_", "characterID", 140000001,
                       "characterID = " + i + ", corporationID = " + std::to_string(corp) +
                           ", solarSystemID = " + std::to_string(system)) +
            CopyRowSql("entity", "itemID", 140000001, "itemID = " + i + ", itemName = '" + Quoted(name) + "'")));
    }
    static std::string Quoted(const std::string& text)
    {
        // Doubles each single quote for use inside an SQL literal: O'Neil becomes O''Neil.
        std::string out;
        for (char c : text)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return out;
    }

    // Gives a player a character of its own in a place of the seed map.
    void Place(TestPlayer* who, uint32_t charID, uint32_t corp, uint32_t system)
    {
        who->SetCharacter(charID, corp, seed::kStation, seed::kShip);
        who->SetSessionInt("solarsystemid2", static_cast<int32_t>(system));
        who->SetSessionInt("constellationid", static_cast<int32_t>(kConstellation));
        who->SetSessionInt("regionid", static_cast<int32_t>(kRegion));
        // The character must already have its rows in the database. If it can't be loaded, the
        // player keeps the session values set above but gets no character or charname.
        RefPtr<Character> character = factory->GetCharacter(charID);
        ASSERT_TRUE(character);
        who->SetChar(character);
        who->SetSessionString("charname", character->itemName());
    }
    // Logs in and places another player. The corporation and system default to those of the seed
    // character, so kDrav needs kOtherCorp and kOtherSystem passed. Returns null, with a test
    // failure, when the login fails.
    TestPlayer* Player(uint32_t charID, uint32_t corp = seed::kCorporation, uint32_t system = kSystem)
    {
        TestPlayer* who = NewPlayer("pilot" + std::to_string(charID % 100));
        EXPECT_NE(nullptr, who);
        if (who != nullptr) {
            Place(who, charID, corp, system);
            who->Clear();
        }
        return who;
    }

    /* Calls and what they answer. */
    struct Answer {
        bool error = false;
        // The result or the thrown value (one reference), or null without a reply.
        PyRep* value = nullptr;
        Answer() = default;
        // The destructor gives up one reference, so a copy would release it twice. A move empties
        // its source instead.
        Answer(const Answer&) = delete;
        Answer(Answer&& o) noexcept : error(o.error), value(o.value) { o.value = nullptr; }
        ~Answer() { PyDecRef(value); }
        std::string Text() const { return error ? "error" : qaxtest::Repr(value); }
        // Whether the thrown value carries text.
        bool Says(const std::string& text) const
        {
            // Searches the marshalled bytes, so the text is found however deep it lies in the
            // thrown value. False for a call that succeeded.
            Buffer bytes;
            return error && value != nullptr && Marshal(value, bytes) &&
                   std::string(bytes.data(), bytes.data() + bytes.size()).find(text) != std::string::npos;
        }
    };
    // With an empty service the call goes to the bound object of bindStr.
    static Answer Ask(TestPlayer* who, const char* method, PyTuple* args, PyDict* named = nullptr,
                      const char* service = "LSC", const std::string& bindStr = "")
    {
        Answer answer;
        std::unique_ptr<PyPacket> reply =
            who->CallNamed(service, method, args != nullptr ? args : new PyTuple(0), named, bindStr);
        EXPECT_NE(nullptr, reply) << method;
        // Without a reply the test has already failed, but it goes on with a null value and error
        // still false.
        if (reply == nullptr)
            return answer;
        // Any packet type other than a call response counts as an error.
        answer.error = reply->type_string != "macho.CallRsp";
        answer.value = answer.error ? TestClient::ErrorValue(*reply) : TestClient::CallResult(*reply);
        return answer;
    }

    /* "OnLSC" notifications a player was sent (forgotten once read). */
    struct Event {
        std::string method;
        int32_t memberCount;
        int32_t senderID;
        std::string message;
        std::string idType;
        std::string channel;
    };
    // Reads the notifications in the order they are held. The final Clear also drops those of
    // other types, so check these before calling this.
    static std::vector<Event> Events(TestPlayer* who)
    {
        std::vector<Event> out;
        for (const TestPlayer::Notification& n : who->Notifications()) {
            if (n.type != "OnLSC")
                continue;
            Event e;
            e.channel = qaxtest::Repr(n.payload->GetItem(0));
            e.memberCount = n.payload->GetItem(1)->AsInt()->value();
            e.method = n.payload->GetItem(2)->AsString()->content();
            const PyRep* sender = n.payload->GetItem(3);
            // The sender's id is the first entry of the list in third place of the sender tuple; 0
            // stands for a sender that is not a tuple.
            e.senderID = sender->IsTuple() ? sender->AsTuple()->GetItem(2)->AsList()->GetItem(0)->AsInt()->value() : 0;
            const PyTuple* args = n.payload->GetItem(4)->AsTuple();
            // Only the first argument is kept, and it has to be a string; an event without
            // arguments gets an empty message.
            e.message = args->empty() ? "" : args->GetItem(0)->AsString()->content();
            e.idType = n.idType;
            out.push_back(e);
        }
        who->Clear();
        return out;
    }
    // Joins the events as method, member count and quoted message, if there is one: "JoinChannel
    // 2; SendMessage 2 'hi'".
    static std::string Summary(const std::vector<Event>& events)
    {
        std::string s;
        for (const Event& e : events)
            s += (s.empty() ? "" : "; ") + e.method + " " + std::to_string(e.memberCount) +
                 (e.message.empty() ? "" : " '" + e.message + "'");
        return s;
    }

    // A channel designator of a system channel.
    static PyRep* Designator(const char* type, uint32_t id)
    {
        using namespace qaxtest;
        // A tuple whose single element is the (type, id) pair, not the bare pair.
        return T({T({S(type), I(static_cast<int32_t>(id))})});
    }
    static PyTuple* JoinArgs(std::initializer_list<PyRep*> channels)
    {
        using namespace qaxtest;
        PyList* list = new PyList();
        for (PyRep* c : channels)
            list->AddItem(c);
        return T({list, I(0)});
    }
    // The ids a JoinChannels answered (in its order).
    static std::vector<std::string> Joined(const Answer& answer)
    {
        // An answer that is not a list gives no ids, so an empty result alone does not tell a
        // refused call from an empty one.
        std::vector<std::string> ids;
        if (answer.value == nullptr || !answer.value->IsList())
            return ids;
        for (const PyRep* reply : *answer.value->AsList())
            ids.push_back(qaxtest::Repr(reply->AsTuple()->GetItem(0)));
        return ids;
    }

    static std::string Column(const std::string& sql)
    {
        std::string v;
        // Turns a missing value into text, so that a comparison fails with a readable message and
        // a test can also expect "no row".
        return TestDatabase::QueryValue(sql, v) ? v : "no row";
    }

    // Null until SetUp has registered the service.
    LSCService* chat = nullptr;
};

#endif
