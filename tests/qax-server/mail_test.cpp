/*
 * Drives the mail, name lookup, online status and voice calls as test players, and calls the chat
 * database class directly for storing mail and choosing channel ids. Many mail calls answer None
 * whether or not they did anything, so the tests read the qaxMail and qaxMailDetails tables
 * afterwards to see the effect. A mail is a row in qaxMail, whose channelID is the recipient's
 * character id, and a body in qaxMailDetails, joined by messageID. Notifications pile up on a
 * player until Mails empties them, so each check covers what came since the last one.
 */
#include "ChatTestSupport.h"

#include "common/database/dbtype.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-server/chat/LSCDB.h"
#include "qax-server/chat/LookupService.h"

namespace {

using namespace qaxtest;

class MailTest : public ChatTest
{
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // lines below could use services that were never made.
        if (HasFatalFailure())
            return;
        services->RegisterService(new LookupService(services.get()));
        services->RegisterService(new OnlineStatusService(services.get()));
        services->RegisterService(new VoiceMgrService(services.get()));
    }

    // The "OnMessage" payloads a player was sent.
    static std::vector<std::string> Mails(TestPlayer* who)
    {
        std::vector<std::string> out;
        for (const TestPlayer::Notification& n : who->Notifications())
            if (n.type == "OnMessage")
                out.push_back(n.idType + " " + Repr(n.payload));
        // Clears every notification, not just the mail ones counted above, so a test that needs
        // another type must read it before calling Mails.
        who->Clear();
        return out;
    }
    // The rows of a row set answer, each as text.
    static std::vector<std::string> Lines(const Answer& answer)
    {
        // An answer with no value or one that is no object gives an empty list, the same as a row
        // set without rows. Callers that must tell None from an empty result test for it first.
        std::vector<std::string> out;
        if (answer.value == nullptr || !answer.value->IsObject())
            return out;
        const PyRep* lines = answer.value->AsObject()->GetArgs()->AsDict()->GetItemString("lines");
        for (const PyRep* line : *lines->AsList())
            out.push_back(Repr(line));
        return out;
    }
    static PyTuple* Page(std::initializer_list<uint32_t> to, const char* subject, const char* body)
    {
        PyList* recipients = new PyList();
        for (uint32_t id : to)
            recipients->AddItemInt(static_cast<int32_t>(id));
        return T({recipients, W(subject), W(body)});
    }
    // The ids of a character's mails in ascending order, joined by commas. GROUP_CONCAT over no
    // rows yields NULL, so an empty mailbox reads "NULL"; with exactly one mail the text is a bare
    // id that std::stoi can take.
    static std::string Mailbox(uint32_t charID)
    {
        return Column("SELECT GROUP_CONCAT(messageID ORDER BY messageID) FROM qaxMail WHERE channelID = " +
                      std::to_string(charID));
    }
};

TEST_F(MailTest, PageStoresACopyPerRecipientAndNotifiesThoseOnline)
{
    TestPlayer* brin = Player(kBrin);
    ASSERT_NE(nullptr, brin);
    // Brin is connected and Drav is not, so one call covers both kinds of recipient. The quotes,
    // semicolon and apostrophe in the body must come back unchanged from the database further
    // down.
    EXPECT_EQ(
        "None",
        Ask(client, "Page", Page({kBrin, kDrav}, "Convoy", "Meet at the \"gate\" at 20:00; don't be late")).Text());
    const std::string brinMail = Mailbox(kBrin), dravMail = Mailbox(kDrav);
    ASSERT_NE("NULL", brinMail);
    ASSERT_NE("NULL", dravMail);
    EXPECT_NE(brinMail, dravMail);
    // One notification to the one online, naming both, with the last copy's id.
    const std::vector<std::string> mails = Mails(brin);
    ASSERT_EQ(1u, mails.size());
    // Finding the text at position 0 pins the start of the payload and leaves what follows the
    // subject open. Brin's notice carries Drav's message id because Drav is last in the recipient
    // list.
    EXPECT_EQ(0u, mails[0].find("*multicastID ([140000061, 140000063], " + dravMail + ", 140000001, 'Convoy', "));
    EXPECT_TRUE(Mails(client).empty());

    // The one offline finds it later.
    TestPlayer* drav = Player(kDrav, kOtherCorp, kOtherSystem);
    ASSERT_NE(nullptr, drav);
    const std::vector<std::string> headers = Lines(Ask(drav, "GetMyMessages", nullptr));
    ASSERT_EQ(1u, headers.size());
    SCOPED_TRACE(headers[0]);
    // The stored header shows the subject with a u prefix, unlike the notification above, so the
    // two expected texts differ on purpose.
    EXPECT_EQ(0u, headers[0].find("[140000063, " + dravMail + ", 140000001, u'Convoy', "));
    Answer details = Ask(drav, "GetMessageDetails", T({I(kDrav), I(std::stoi(dravMail))}));
    EXPECT_NE(std::string::npos, details.Text().find("'Meet at the \"gate\" at 20:00; don't be late'"));
    EXPECT_NE(std::string::npos, details.Text().find("[1, 'text/plain', 0]"));

    // Nobody and the same one twice: nothing, and two copies with one notice.
    EXPECT_EQ("None", Ask(client, "Page", Page({}, "x", "y")).Text());
    EXPECT_EQ("None", Ask(client, "Page", Page({kBrin, kBrin}, "twice", "y")).Text());
    // One copy from the Convoy page plus two from the page that names Brin twice make 3; the page
    // without recipients adds none.
    EXPECT_EQ("3", Column("SELECT COUNT(*) FROM qaxMail WHERE channelID = 140000061"));
    ASSERT_EQ(1u, Mails(brin).size());

    // A character mails itself.
    client->SendMailToSelf("Search results", "%d items in %s", 3, "Aldermoor");
    // The arguments are filled in before the mail is stored, and sender and mailbox are the same
    // character, 140000001.
    EXPECT_EQ("3 items in Aldermoor", Column("SELECT attachment FROM qaxMailDetails JOIN qaxMail USING (messageID)"
                                             " WHERE channelID = 140000001 AND subject = 'Search results'"));
}

TEST_F(MailTest, OnlyTheOwnMailboxIsReadMarkedOrDeleted)
{
    TestPlayer* brin = Player(kBrin);
    ASSERT_NE(nullptr, brin);
    ASSERT_EQ("None", Ask(client, "Page", Page({kBrin}, "Hi", "Body")).Text());
    const std::string id = Mailbox(kBrin);
    const int32_t messageID = std::stoi(id);

    // Arlen on Brin's mail: nothing is read, marked or deleted.
    EXPECT_EQ("None", Ask(client, "GetMessageDetails", T({I(kBrin), I(messageID)})).Text());
    // Two ways to reach for a foreign mail: the call before names Brin's mailbox, this one names
    // Arlen's own mailbox with the id of Brin's message. The mailbox and the message must belong
    // together, and the mailbox must be the caller's.
    EXPECT_EQ("None", Ask(client, "GetMessageDetails", T({I(kArlen), I(messageID)})).Text());
    // This call carries no mailbox id, so the messages can only be limited to the caller's own
    // through the calling player. The answer is None either way; the read column in the next check
    // tells the difference.
    EXPECT_EQ("None", Ask(client, "MarkMessagesRead", T({L({I(messageID)})})).Text());
    EXPECT_EQ("0", Column("SELECT `read` FROM qaxMail WHERE messageID = " + id));
    EXPECT_EQ("None", Ask(client, "DeleteMessages", T({I(kBrin), L({I(messageID)})})).Text());
    EXPECT_EQ("None", Ask(client, "DeleteMessages", T({I(kArlen), L({I(messageID)})})).Text());
    EXPECT_EQ(id, Mailbox(kBrin));
    // The body has its own table, so a refused delete must leave this row as well as the one in
    // qaxMail.
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM qaxMailDetails WHERE messageID = " + id));

    // Brin on its own mail.
    EXPECT_NE(std::string::npos, Ask(brin, "GetMessageDetails", T({I(kBrin), I(messageID)})).Text().find("'Body'"));
    EXPECT_EQ("None", Ask(brin, "MarkMessagesRead", T({L({I(messageID)})})).Text());
    EXPECT_EQ("1", Column("SELECT `read` FROM qaxMail WHERE messageID = " + id));
    EXPECT_EQ("None", Ask(brin, "DeleteMessages", T({I(kBrin), L({I(messageID)})})).Text());
    EXPECT_EQ("NULL", Mailbox(kBrin));
    // A delete by the owner has to take the body along, or rows that no mailbox refers to would
    // pile up.
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM qaxMailDetails WHERE messageID = " + id));
}

TEST_F(MailTest, OversizedMailIsRefusedAndNothingStored)
{
    // Subject and body are exactly at their limits here and must be accepted; the refusals below
    // each go over by a single character.
    const std::string body(LSCService::kMaxMailBodyLength, 'b');
    const std::string subject(LSCService::kMaxMailSubjectLength, 's');
    EXPECT_EQ("None", Ask(client, "Page", Page({kBrin}, subject.c_str(), body.c_str())).Text());
    EXPECT_EQ(
        body,
        Column("SELECT attachment FROM qaxMailDetails JOIN qaxMail USING (messageID) WHERE channelID = 140000061"));
    // Empties the mailbox so that "NULL" at the end proves that none of the refused pages stored a
    // row.
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM qaxMail WHERE channelID = 140000061"));

    EXPECT_TRUE(Ask(client, "Page", Page({kBrin}, subject.c_str(), (body + "b").c_str())).Says("Mail not sent"));
    EXPECT_TRUE(Ask(client, "Page", Page({kBrin}, (subject + "s").c_str(), "b")).Says("Mail not sent"));
    PyList* many = new PyList();
    // The <= makes this one recipient more than allowed. All entries are the same character, so
    // the limit counts list entries, not distinct recipients.
    for (uint32_t i = 0; i <= LSCService::kMaxMailRecipients; ++i)
        many->AddItemInt(static_cast<int32_t>(kBrin));
    EXPECT_TRUE(Ask(client, "Page", T({many, W("s"), W("b")})).Says("Mail not sent"));
    EXPECT_EQ("NULL", Mailbox(kBrin));
    // A mail to self over the limit is logged and dropped.
    client->SendMailToSelf("big", "%s", (body + "b").c_str());
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM qaxMail WHERE subject = 'big'"));
}

TEST_F(MailTest, AMailIsStoredWholeOrNotAtAll)
{
    LSCDB db;
    // With the details table renamed away, storing the body must fail. The result is kept in a
    // variable and checked only after the table has its name back, so a failed expectation cannot
    // leave the schema broken for later tests.
    ASSERT_TRUE(TestDatabase::Exec("RENAME TABLE qaxMailDetails TO qaxMailDetailsAway"));
    const uint32_t id = db.StoreMail(kArlen, kBrin, "lost", "body", 1);
    ASSERT_TRUE(TestDatabase::Exec("RENAME TABLE qaxMailDetailsAway TO qaxMailDetails"));
    EXPECT_EQ(0u, id);
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM qaxMail WHERE subject = 'lost'"));
    // The same call succeeds once the table is back, which shows that the 0 came from the missing
    // table and that the failure left the database connection usable.
    EXPECT_NE(0u, db.StoreMail(kArlen, kBrin, "kept", "body", 1));
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM qaxMail WHERE subject = 'kept'"));
}

TEST_F(MailTest, NewChannelIdsSkipStoredAndHeldOnes)
{
    // The wanted id is the lowest from 200000000 up that is neither stored nor held. In the last
    // case 200000000 and 200000001 are stored and 200000002 is held, so 200000003 is chosen
    // although 200000004 is held too. A stored 199999999 lies below the range and has no effect.
    const struct {
        const char* stored;
        std::set<uint32_t> held;
        uint32_t want;
    } cases[] = {
        {"", {}, 200000000},
        {"(199999999)", {}, 200000000},
        {"(200000000), (200000001), (200000003)", {}, 200000002},
        {"(200000000), (200000001)", {}, 200000002},
        {"", {200000000, 200000001}, 200000002},
        {"(200000000), (200000001)", {200000002, 200000004}, 200000003},
    };
    LSCDB db;
    for (const auto& c : cases) {
        ASSERT_TRUE(TestDatabase::Exec("DELETE FROM channels"));
        // An INSERT with nothing after VALUES is a syntax error, so a case without stored ids just
        // keeps the emptied table.
        if (*c.stored != '\0') {
            ASSERT_TRUE(TestDatabase::Exec(std::string("INSERT INTO channels (channelID) VALUES ") + c.stored));
        }
        EXPECT_EQ(c.want, db.GetNextAvailableChannelID(c.held)) << c.stored;
    }
}

TEST_F(MailTest, LookupsTakeQuotesPercentAndUnderscoreLiterally)
{
    // Were the text used in a LIKE, "Drav_1%" and "D%" would both find Drav_100%; they must find
    // nothing. An empty want means a row set without rows, while "None" is the answer to a
    // malformed pattern such as a lone "(".
    const struct {
        const char* method;
        const char* text;
        // For LookupCharacters, 1 compares the whole name literally, apart from the text __ALL__,
        // and 0 matches a regular expression anywhere in the name. LookupPlayerCharacters takes a
        // pattern even with 1, as "^Br.n" shows.
        int32_t option;
        const char* want;  // the names found, or "None"
    } cases[] = {
        {"LookupCharacters", "Cora O'Neil", 1, "Cora O'Neil"},
        {"LookupCharacters", "O'N", 0, "Cora O'Neil"},
        {"LookupCharacters", "Drav_100%", 1, "Drav_100%"},
        {"LookupCharacters", "Drav_1%", 1, ""},
        {"LookupCharacters", "D%", 1, ""},
        {"LookupCharacters", "^Drav", 0, "Drav_100%"},
        {"LookupCharacters", "x' OR '1'='1", 0, ""},
        {"LookupCharacters", "Brin\\", 0, "None"},
        {"LookupCharacters", "(", 0, "None"},
        {"LookupCharacters", "__ALL__", 1, "Arlen Voss,Tamsin Vael,Brin Talo,Cora O'Neil,Drav_100%"},
        {"LookupPlayerCharacters", "^Br.n", 1, "Brin Talo"},
        {"LookupOwners", "^Halvari", 0, "Halvari Ore Collective"},
        {"LookupCorporations", "Navigation", 0, "Brannholt Navigation Guild"},
        {"LookupStations", "'; DROP TABLE channels; --", 0, ""},
    };
    for (const auto& c : cases) {
        Answer a = Ask(client, c.method, T({W(c.text), I(c.option)}), nullptr, "lookupSvc");
        std::string names;
        if (a.value != nullptr && a.value->IsNone()) {
            names = "None";
        } else {
            for (const std::string& line : Lines(a)) {
                // The name is cut out between the first and the last quote of the row's text, so
                // the apostrophe inside Cora O'Neil stays part of it. This relies on the name
                // being the only quoted field.
                const size_t open = line.find('\''), close = line.rfind('\'');
                names += (names.empty() ? "" : ",") + line.substr(open + 1, close - open - 1);
            }
        }
        EXPECT_EQ(c.want, names) << c.method << " " << c.text;
    }
    // A search text that is no wide string, or too long, is refused.
    EXPECT_EQ("None", Ask(client, "LookupCharacters", T({S("Brin"), I(0)}), nullptr, "lookupSvc").Text());
    const std::string longText(LookupService::kMaxSearchLength + 1, 'a');
    EXPECT_EQ("None", Ask(client, "LookupCharacters", T({W(longText.c_str()), I(0)}), nullptr, "lookupSvc").Text());
    // The table named in the DROP TABLE search text above must still exist.
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
                          " AND TABLE_NAME = 'channels'"));
    // Known locations match the type too.
    EXPECT_EQ(
        1u, Lines(Ask(client, "LookupKnownLocationsByGroup", T({I(1373), W("^Arlen")}), nullptr, "lookupSvc")).size());
    // The pattern fits Arlen's full name, so it is the type 601 that has to keep the row out.
    EXPECT_EQ(
        0u,
        Lines(Ask(client, "LookupKnownLocationsByGroup", T({I(601), W("^Arlen Voss$")}), nullptr, "lookupSvc")).size());
}

TEST_F(MailTest, OnlineStatusAndVoiceAnswerFixedValues)
{
    DBRowDescriptor* header = new DBRowDescriptor();
    header->AddColumn("contactID", DBTYPE_I4);
    header->AddColumn("online", DBTYPE_I4);
    PyRep* expected = new CRowSet(&header);
    // The answer is compared as marshalled bytes, which covers the column names and types of an
    // empty row set as well.
    Buffer want;
    ASSERT_TRUE(Marshal(expected, want));
    PyDecRef(expected);
    // The second round shows that sending the answer once neither uses it up nor changes it.
    for (int round = 0; round < 2; ++round) {
        Answer state = Ask(client, "GetInitialState", nullptr, nullptr, "onlineStatus");
        Buffer got;
        ASSERT_FALSE(state.error);
        ASSERT_TRUE(Marshal(state.value, got));
        // The sizes are compared first because std::equal reads as many bytes from got as want
        // holds.
        EXPECT_TRUE(want.size() == got.size() && std::equal(want.data(), want.data() + want.size(), got.data()));
        EXPECT_EQ("0", Ask(client, "VoiceEnabled", nullptr, nullptr, "voiceMgr").Text());
    }
}

}  // namespace
