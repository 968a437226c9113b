// Corporations over the game port: founding, applications and membership, updates, the logo,
// offices and clones, and the read-only services; every refusal changes nothing.

#include <algorithm>
#include <string>
#include <vector>

#include "ChatTestSupport.h"
#include "common/database/dbcore.h"
#include "qax-server/corporation/CorpRegistryService.h"
#include "qax-server/corporation/CorpStationMgrService.h"
#include "qax-server/corporation/CorporationService.h"

using namespace qaxtest;

namespace {

// The seeded founder starts with 5000000, so one founding leaves 5000000 - 1599800 = 3400200, the
// figure expected in memory, in the character row and in the journal.
const uint32_t kStartupCost = 1599800;
// Taken from the corporation's own balance, not from the character who changes the logo, so the
// logo test sets that balance directly.
const uint32_t kLogoCost = 100;
const uint32_t kOfficeCost = 10000;  // of the seed station
const uint32_t kCloneType = 9942;
const uint32_t kClonePrice = 28000;
// The decimal text of 2^56 - 127, that is bit 0 and bits 7 to 55. It is kept as text because it is
// compared with what the database returns; the same mask in memory is compared with
// CorpRegistryBound::kFounderRoles.
const char* const kFounderMask = "72057594037927809";

}  // namespace

// Fixture for calls made by seeded players against a real test database. A test binds a service to
// get a bind string, sends calls on that string, then compares three places that must agree: the
// stored rows, the in-memory character and session, and the packets each player received. Refusals
// are checked by taking State() before and after the call. Clear() and Received() both consume
// packets, so their place between calls decides which notices a later check sees.
class CorporationTest : public ChatTest
{
protected:
    void SetUp() override
    {
        // The base set-up creates the services registry and the default client, so it has to run
        // before anything is registered here.
        ChatTest::SetUp();
        // A failed ASSERT in the base set-up returns from that function alone. Without this check
        // the registrations below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        // Calls find a service by its name, so each one a test addresses has to be registered
        // before the first call, including those used just by the read-only test.
        services->RegisterService(new CorpRegistryService(services.get()));
        services->RegisterService(new CorpStationMgrService(services.get()));
        services->RegisterService(new CorporationService(services.get()));
        services->RegisterService(new CorpMgrService(services.get()));
        services->RegisterService(new LPService(services.get()));
    }

    // Calls MachoBindObject on a named service and takes the bind string out of the reply. The
    // string belongs to the player who asked, which is why the tests bind once for each player and
    // not once for all.
    std::string Bind(TestPlayer* who, const char* service, PyRep* bindArgs)
    {
        return BindStr(who->Call(service, "MachoBindObject", T({bindArgs, N()})).get());
    }
    // The registry is bound with None, because it works for the caller's corporation; the station
    // manager below is bound with a station id.
    std::string Registry(TestPlayer* who) { return Bind(who, "corpRegistry", N()); }
    std::string StationMgr(TestPlayer* who) { return Bind(who, "corpStationMgr", I(seed::kStation)); }
    // Sends a method to a bound object: the service name is left empty and the bind string says
    // where the call goes.
    static Answer On(TestPlayer* who, const std::string& bindStr, const char* method, PyTuple* args)
    {
        return Ask(who, method, args, nullptr, "", bindStr);
    }

    // The twelve positional arguments of AddCorporation: name, ticker, description, url, tax rate,
    // three shapes, three colours and a last one left None. The defaults mix integers (415 and 7)
    // with None, a real 1.5 and the string "x", so one founding shows which logo parts are stored
    // and which become NULL. The quotes and percent sign in the description test how text gets
    // into the SQL.
    static PyTuple* Founding(const char* name, const char* ticker, PyRep* shape1 = I(415), PyRep* color2 = S("x"))
    {
        return T({W(name), W(ticker), W("Fair 'trade' 100%"), W("http://ohs.example"), R(0.1), shape1, N(), R(1.5),
                  I(7), color2, N(), N()});
    }
    // Founds a corporation for the player (a refusal fails the test); its id.
    uint32_t Found(TestPlayer* who, const char* name = "O'Hara \\ Sons", const char* ticker = "OHS")
    {
        // The player is bound anew on each call, so a second founding by the same player works on
        // a fresh registry object.
        Answer answer = On(who, Registry(who), "AddCorporation", Founding(name, ticker));
        EXPECT_FALSE(answer.error);
        // EXPECT is used because a function returning a value cannot use ASSERT. A refusal or an
        // answer that is no integer gives id 0, which then fails the range check below, and the
        // test goes on with 0.
        const uint32_t id = answer.value != nullptr && answer.value->IsInt() ? answer.value->AsInt()->value() : 0;
        EXPECT_GE(id, 98000000u) << answer.Text();
        // Drops the notices of the founding, so that a test's next Received() starts with what its
        // own calls cause.
        who->Clear();
        return id;
    }
    // Writes the balance straight to the row. This works as a set-up step because the services
    // take a corporation's balance from the database, as the logo and office tests show.
    static void SetCorporationBalance(uint32_t corporationID, double balance)
    {
        // ASSERT needs a function returning void, and on failure it leaves this helper, not the
        // test that called it.
        ASSERT_TRUE(TestDatabase::Exec("UPDATE corporation SET balance = " + std::to_string(balance) +
                                       " WHERE corporationID = " + std::to_string(corporationID)));
    }

    // What a player was sent since the last look, in order: notifications as "type idType",
    // other packets by their type.
    static std::vector<std::string> Received(TestPlayer* who)
    {
        // A notification of our own is sent last and serves as an end mark: packets arrive in the
        // order sent, so everything read before it was sent earlier. This avoids waiting on a
        // timeout to learn that nothing more is coming, and lets an empty result mean that nothing
        // was sent.
        PyTuple* marker = new PyTuple(0);
        who->SendNotification("TestMarker", "none", &marker, false);
        std::vector<std::string> out;
        while (std::unique_ptr<PyPacket> packet = who->peer->ReadPacket()) {
            // Packets that are not notifications, such as a session change, have no notification
            // name and are listed by their type string. Keeping them in the same list lets a test
            // check their order against the notices.
            if (packet->type != NOTIFICATION) {
                out.push_back(packet->type_string);
                continue;
            }
            if (packet->dest.service == "TestMarker")
                return out;
            out.push_back(packet->dest.service + " " + packet->dest.bcast_idtype);
        }
        // Reached when reading ends without the marker. The list may then be incomplete, so the
        // test is failed even if the caller's comparison happens to match.
        ADD_FAILURE() << "the marker did not arrive";
        return out;
    }
    // Whether a unique key of the table refuses the statement.
    static bool Duplicate(const std::string& sql)
    {
        DBErrorInfo err;
        // 1062 is MySQL's duplicate entry error, so a statement failing for another reason, such
        // as a missing column, does not count. The SQL is passed as an argument to "%s", so
        // percent signs in it are not read as format directives.
        return !DBcore::get()->RunStatement(err, "%s", sql.c_str()) && err.GetErrNo() == 1062;
    }
    static std::vector<std::string> V(std::initializer_list<const char*> items)
    {
        return std::vector<std::string>(items.begin(), items.end());
    }

    // Everything a corporation call may change, as one text.
    static std::string State()
    {
        // Row counts catch added or removed rows, and the grouped lists catch changed values in
        // rows that stay. CONCAT_WS leaves out NULL values, so a column going from NULL to a value
        // makes its list longer. A test that needs to protect a further column has to add it here,
        // or a change to it goes unnoticed.
        return Column(
            "SELECT CONCAT_WS('|', (SELECT COUNT(*) FROM corporation), (SELECT COUNT(*) FROM qaxStaticOwners),"
            " (SELECT COUNT(*) FROM channels), (SELECT COUNT(*) FROM market_journal),"
            " (SELECT COUNT(*) FROM chrEmployment), (SELECT COUNT(*) FROM crpOffices), (SELECT COUNT(*) FROM entity),"
            " (SELECT GROUP_CONCAT(CONCAT_WS(',', characterID, balance, corporationID, corpRole, rolesAtOther)"
            "   ORDER BY characterID) FROM character_),"
            " (SELECT GROUP_CONCAT(CONCAT_WS(',', corporationID, memberCount, balance, description, url, taxRate,"
            "   shape1, color1, division1) ORDER BY corporationID) FROM corporation),"
            " (SELECT GROUP_CONCAT(CONCAT_WS(',', corporationID, characterID, status, applicationText))"
            "   FROM chrApplications),"
            " (SELECT GROUP_CONCAT(CONCAT_WS(',', itemID, typeID, itemName)) FROM entity WHERE flag = 400))");
    }
};

TEST_F(CorporationTest, FoundingTakesTheFeeWritesEveryRowAndMakesTheFounderItsCEO)
{
    TestPlayer* brin = Player(kBrin);
    // Drav belongs to another corporation and system and is put in another station, so it stands
    // for those who should hear nothing of the founding.
    TestPlayer* drav = Player(kDrav, kOtherCorp, kOtherSystem);
    drav->SetSessionInt("locationid", 60004421);
    // Read before the founding, because the check below expects the old corporation to end with
    // exactly one member fewer than this.
    const std::string oldCount = Column("SELECT memberCount FROM corporation WHERE corporationID = 1000044");

    const std::string reg = Registry(client);
    // Binding comes first and Clear after it, so the packets compared below are those of
    // AddCorporation alone.
    client->Clear();
    Answer answer = On(client, reg, "AddCorporation", Founding("O'Hara \\ Sons", "OHS"));
    ASSERT_FALSE(answer.error) << answer.Text();
    const uint32_t corp = answer.value->AsInt()->value();
    // Checked as fatal, since the id is used in nearly every query below and a wrong one would
    // make them all fail without telling why.
    ASSERT_GE(corp, 98000000u);
    const std::string id = std::to_string(corp);

    // The fee, in memory and stored, booked in the journal.
    EXPECT_EQ(5000000.0 - kStartupCost, client->GetBalance());
    // Compared as text: 5000000 - 1599800 is stored as 3400200. Memory and row are checked apart
    // because a fee taken in one place alone would show up after the next login.
    EXPECT_EQ("3400200", Column("SELECT balance FROM character_ WHERE characterID = 140000001"));
    EXPECT_EQ("39|-1599800|3400200|Creating new corporation: O'Hara \\ Sons",
              Column("SELECT CONCAT_WS('|', refTypeID, amount, balance, reason) FROM market_journal"
                     " WHERE characterID = 140000001 AND refTypeID = 39"));
    // The row: texts exactly, the founder's race, integer logo parts stored and any other NULL.
    EXPECT_EQ("O'Hara \\ Sons|OHS|Fair 'trade' 100%|140000001|140000001|60004420|1|1|1|415|NULL|7|NULL|NULL|2|10",
              Column("SELECT CONCAT_WS('|', corporationName, tickerName, description, creatorID, ceoID, stationID,"
                     " raceID, allowedMemberRaceIDs, memberCount, IFNULL(shape1, 'NULL'), IFNULL(shape3, 'NULL'),"
                     " IFNULL(color1, 'NULL'), IFNULL(color2, 'NULL'), IFNULL(color3, 'NULL'), corporationType,"
                     " memberLimit) FROM corporation WHERE corporationID = " + id));
    // The new corporation also needs a row among the static owners under the same id, with
    // backslash and quote kept as typed.
    EXPECT_EQ("O'Hara \\ Sons", Column("SELECT ownerName FROM qaxStaticOwners WHERE ownerID = " + id));
    EXPECT_EQ("O'Hara \\ Sons MOTD|" + id + "|OHS|127|1",
              Column("SELECT CONCAT_WS('|', motd, ownerID, comparisonKey, cspa, mode) FROM channels"
                     " WHERE channelID = " + id));
    // The founder moved: counts, employment, the CEO's masks (stored, in memory, in the session).
    EXPECT_EQ(std::to_string(std::stoi(oldCount) - 1),
              Column("SELECT memberCount FROM corporation WHERE corporationID = 1000044"));
    // The employment record is a separate row, which the corporation ID on the character does not
    // prove.
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM chrEmployment WHERE characterID = 140000001 AND corporationID = " + id));
    EXPECT_EQ(std::string(kFounderMask) + "," + kFounderMask,
              Column("SELECT CONCAT_WS(',', corpRole, rolesAtOther) FROM character_ WHERE characterID = 140000001"));
    EXPECT_EQ(CorpRegistryBound::kFounderRoles, client->GetChar()->corpRole());
    EXPECT_EQ(corp, client->GetChar()->corporationID());
    // The headquarters in memory is the station where the corporation was founded.
    EXPECT_EQ(seed::kStation, client->GetChar()->corporationHQ());
    EXPECT_EQ(corp, client->GetCorporationID());
    // Session roles are signed 64-bit values while the constant is unsigned, hence the cast.
    EXPECT_EQ(static_cast<int64_t>(CorpRegistryBound::kFounderRoles), client->GetCorpRole());

    // Everybody in the founder's station hears of it twice, before the founder's session changes.
    EXPECT_EQ(V({"OnAccountChange cash", "OnCorporationChanged clientID", "OnCorporationChanged stationid",
                 "macho.SessionChangeNotification"}),
              Received(client));
    // Brin gets two notices where the founder gets four packets: the wallet change and the session
    // change go to the founder alone.
    std::vector<TestPlayer::Notification>& heard = brin->Notifications();
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ("stationid", heard[1].idType);
    // Changes are sent as pairs of old and new value. The old value is None throughout, as the
    // corporation did not exist, and memberCount is 0 although the stored row ends with 1: the
    // founder is counted after this notice is made up.
    const std::string change = Repr(heard[0].payload);
    for (const char* part : {"'corporationName': (None, 'O'Hara \\ Sons')", "'memberCount': (None, 0)",
                             "'shape1': (None, 415)", "'color2': (None, None)", "'division1': (None, None)"})
        EXPECT_NE(std::string::npos, change.find(part)) << part << " in " << change;
    EXPECT_TRUE(Received(drav).empty());

    // Its chat channel is the members', a corporation channel (a join also joins the caller's
    // own channel).
    const std::string channel = "(('corpid', " + id + "))";
    // Counts the channel in the answer and does not compare the whole list, since the caller's own
    // channel is in there as well.
    const std::vector<std::string> founder = Joined(Ask(client, "JoinChannels", JoinArgs({I(corp)})));
    EXPECT_EQ(1, std::count(founder.begin(), founder.end(), channel)) << testing::PrintToString(founder);
    // Brin knows the channel's id and still may not enter it as a corporation channel: membership
    // decides, not the number asked for.
    const std::vector<std::string> other = Joined(Ask(brin, "JoinChannels", JoinArgs({I(corp)})));
    EXPECT_EQ(0, std::count(other.begin(), other.end(), channel));
}

TEST_F(CorporationTest, AFounderWithExactlyTheFeeEndsWithNothing)
{
    // AddBalance takes a difference, so the amount here is 1599800 - 5000000 = -3400200. This is
    // the limit of the fee check: a balance equal to the fee is enough, and one credit less is
    // refused in the next test.
    ASSERT_TRUE(client->AddBalance(kStartupCost - client->GetBalance()));
    Found(client);
    EXPECT_EQ(0.0, client->GetBalance());
    EXPECT_EQ("0", Column("SELECT balance FROM character_ WHERE characterID = 140000001"));
}

TEST_F(CorporationTest, RefusedFoundingsChangeNothing)
{
    // The corporation id the next founding takes already has a chat channel: a late step fails.
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO channels (channelID, ownerID, displayName) SELECT AUTO_INCREMENT, 1, 'taken'"
        " FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'corporation'"));
    // One bound object serves all the cases below, so a refusal must also leave that object
    // usable.
    const std::string reg = Registry(client);
    // The balance is part of each case because a case sets the wallet to exactly that amount first
    // and expects to find it unchanged afterwards.
    struct Case {
        const char* what;
        PyTuple* args;
        double balance;
    };
    // 101 characters, one more than the longest name accepted; the division names further down are
    // tested at the same length.
    const std::string longName(101, 'N');
    // The order matters for the first two. The taken channel id is the next one the table will
    // hand out, so the short wallet must be refused without using up an id; otherwise the late
    // failure would get a free id and the founding would succeed.
    const Case cases[] = {
        {"one credit short", Founding("Short", "SHT"), kStartupCost - 1.0},
        {"a late step fails", Founding("Late", "LTE"), 5000000},
        {"bad arguments", T({W("Bad"), W("BAD")}), 5000000},
        {"a tax that is no number", T({W("NaN"), W("NAN"), W(""), W(""), R(std::nan("")), N(), N(), N(), N(), N(),
                                       N(), N()}),
         5000000},
        {"no ticker", Founding("No Ticker", ""), 5000000},
        {"a name too long", Founding(longName.c_str(), "LONG"), 5000000},
        {"a ticker too long", Founding("Long Ticker", "TICKERTOO"), 5000000},
        // Names and tickers are unique, case and blanks ignored.
        {"a name taken", Founding("brannholt  navigation GUILD", "NEW"), 5000000},
        {"a name taken without blanks", Founding("BrannholtNavigationGuild", "NEW"), 5000000},
        {"a ticker taken", Founding("New Name", "b ng"), 5000000},
    };
    for (const Case& c : cases) {
        // Brings the wallet to the case's amount from whatever the last case left, for example
        // from 1599799 up to 5000000 by adding 3400201.
        ASSERT_TRUE(client->AddBalance(c.balance - client->GetBalance()));
        client->Clear();
        const std::string before = State();
        // A refusal is an ordinary answer of 0, not an error. For the late failure the rows
        // written before the failing step must be taken back too, and comparing State() shows
        // that.
        EXPECT_EQ("0", On(client, reg, "AddCorporation", c.args).Text()) << c.what;
        EXPECT_EQ(before, State()) << c.what;
        EXPECT_EQ(c.balance, client->GetBalance()) << c.what;
        EXPECT_EQ(seed::kCorporation, client->GetCorporationID()) << c.what;
        EXPECT_EQ(seed::kCorporation, client->GetChar()->corporationID()) << c.what;
        // A refusal may send a message to the player or nothing at all; both pass. Any other
        // packet, such as a wallet or session change, would tell the client of something that was
        // undone.
        for (const std::string& r : Received(client))
            EXPECT_EQ(0u, r.find("OnRemoteMessage")) << c.what << ": " << r;
    }
    // The table holds the rule as well.
    EXPECT_TRUE(Duplicate("INSERT INTO corporation (corporationName, tickerName)"
                          " VALUES ('BRANNHOLT Navigation Guild', 'ZZZ')"));
    // The ticker differs from the stored one just by case and a trailing blank, so the key has to
    // ignore both.
    EXPECT_TRUE(Duplicate("INSERT INTO corporation (corporationName, tickerName) VALUES ('Zed', 'bng ')"));
}

TEST_F(CorporationTest, AnApplicantIsAcceptedAndLeavesItsCorporation)
{
    TestPlayer* brin = Player(kBrin);
    TestPlayer* cora = Player(kCora);
    // Brin is put in the old corporation's channel now so that leaving it on acceptance can be
    // checked. The two channels are the corporation's and Brin's own.
    ASSERT_EQ(2u, Joined(Ask(brin, "JoinChannels", JoinArgs({I(seed::kCorporation)}))).size());
    const uint32_t corp = Found(client);
    const std::string id = std::to_string(corp);
    const std::string reg = Registry(client);
    const std::string brinReg = Registry(brin);
    const std::string coraReg = Registry(cora);
    // The foundings and bindings above have sent packets to Brin, who stands in the founder's
    // station.
    brin->Clear();

    // Brin applies: the row, the notices, the CEO's mail.
    EXPECT_EQ("None", On(brin, brinReg, "InsertApplication", T({I(corp), S("Let me 'in', 100%")})).Text());
    EXPECT_EQ("0|Let me 'in', 100%",
              Column("SELECT CONCAT_WS('|', status, applicationText) FROM chrApplications WHERE characterID = 140000061"));
    // The applicant hears of the application once; the CEO gets the same notice and a mail
    // besides.
    EXPECT_EQ(V({"OnCorporationApplicationChanged clientID"}), Received(brin));
    EXPECT_EQ(V({"OnCorporationApplicationChanged clientID", "OnMessage *multicastID"}), Received(client));
    // Mail is found by the CEO's character id, which serves as the mail channel. The application
    // text becomes the body, with its quotes and percent sign intact.
    EXPECT_EQ("New application from Brin Talo|Let me 'in', 100%",
              Column("SELECT CONCAT_WS('|', subject, attachment) FROM qaxMail JOIN qaxMailDetails USING (messageID)"
                     " WHERE channelID = 140000001 AND senderID = 140000061"));
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM qaxMail WHERE channelID = 140000001 AND senderID = 140000061"));
    // A second application to the same corporation, or one to no corporation, is refused.
    EXPECT_EQ("None", On(brin, brinReg, "InsertApplication", T({I(corp), S("again")})).Text());
    EXPECT_EQ("None", On(brin, brinReg, "InsertApplication", T({I(98999999), S("nobody")})).Text());
    // InsertApplication answers None both when it accepts and when it refuses, so the row count is
    // what shows that the two further applications were not stored.
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM chrApplications"));

    // Its own text changes; its status stays whatever it asks.
    EXPECT_EQ("None", On(brin, brinReg, "UpdateApplication", T({I(corp), S("Please"), I(2), N()})).Text());
    // The applicant asked for status 2, which is what the row holds after a real acceptance below.
    // Keeping 0 here means that an applicant cannot accept itself by editing its application.
    EXPECT_EQ("0|Please",
              Column("SELECT CONCAT_WS('|', status, applicationText) FROM chrApplications WHERE characterID = 140000061"));
    brin->Clear();
    client->Clear();

    // Only the CEO answers it; only the applicant or that CEO deletes it.
    const std::string before = State();
    // Two kinds of outsider are tried: the applicant answering its own application, and a third
    // character who is neither applicant nor CEO.
    EXPECT_EQ("None", On(brin, brinReg, "UpdateApplicationOffer", T({I(kBrin), S(""), I(6), N()})).Text());
    EXPECT_EQ("None", On(cora, coraReg, "UpdateApplicationOffer", T({I(kBrin), S(""), I(6), N()})).Text());
    EXPECT_EQ("0", On(cora, coraReg, "DeleteApplication", T({I(corp), I(kBrin)})).Text());
    EXPECT_EQ(before, State());
    // State() covers the database; this also makes sure that the running session was not moved.
    EXPECT_EQ(seed::kCorporation, brin->GetCorporationID());

    // Refused, then accepted.
    EXPECT_EQ("1", On(client, reg, "UpdateApplicationOffer", T({I(kBrin), S(""), I(4), N()})).Text());
    // A refusal stores 4 as sent, together with the character who gave the answer. The applicant
    // stays where it is and can still be accepted later.
    EXPECT_EQ("4|140000001",
              Column("SELECT CONCAT_WS('|', status, lastCorpUpdaterID) FROM chrApplications WHERE characterID = 140000061"));
    EXPECT_EQ(V({"OnCorporationApplicationChanged *corpid&corprole"}), Received(brin));
    // A status of 99 is answered with 1 too, and the acceptance that follows still goes through.
    EXPECT_EQ("1", On(client, reg, "UpdateApplicationOffer", T({I(kBrin), S(""), I(99), N()})).Text());
    const std::string oldCount = Column("SELECT memberCount FROM corporation WHERE corporationID = 1000044");
    // Both queues are emptied just before the acceptance, because the exact order of its packets
    // is compared below.
    client->Clear();
    brin->Clear();
    EXPECT_EQ("1", On(client, reg, "UpdateApplicationOffer", T({I(kBrin), S(""), I(6), N()})).Text());

    // The number sent and the number stored differ: the CEO sends 6 and the row then holds 2.
    EXPECT_EQ("2", Column("SELECT status FROM chrApplications WHERE characterID = 140000061"));
    // Both role masks are set to 0, so rights from the old corporation do not carry over into the
    // new one.
    EXPECT_EQ(id + "|0|0", Column("SELECT CONCAT_WS('|', corporationID, corpRole, rolesAtOther) FROM character_"
                                  " WHERE characterID = 140000061"));
    EXPECT_EQ("2", Column("SELECT memberCount FROM corporation WHERE corporationID = " + id));
    EXPECT_EQ(std::to_string(std::stoi(oldCount) - 1),
              Column("SELECT memberCount FROM corporation WHERE corporationID = 1000044"));
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM chrEmployment WHERE characterID = 140000061 AND corporationID = " + id));
    // The character object and the session are checked beside the row, since later calls read
    // these and would otherwise treat Brin as a member of the old corporation.
    EXPECT_EQ(corp, brin->GetChar()->corporationID());
    EXPECT_EQ(corp, brin->GetCorporationID());
    EXPECT_EQ(0, brin->GetCorpRole());
    // It leaves the old corporation's chat channel as its session changes.
    EXPECT_EQ(V({"OnCorporationApplicationChanged *corpid&corprole", "OnCorporationMemberChanged corpid",
                 "OnCorporationMemberChanged corpid", "OnCorporationMemberChanged corpid", "OnLSC corpid",
                 "macho.SessionChangeNotification"}),
              Received(brin));
    // The notices show what clients were told; this asks the channel itself whether Brin is gone.
    EXPECT_FALSE(chat->FindChannel(seed::kCorporation)->IsJoined(kBrin));
    EXPECT_EQ(V({"OnCorporationApplicationChanged *corpid&corprole", "OnObjectPublicAttributesUpdated objectID",
                 "OnCorporationMemberChanged corpid", "OnCorporationMemberChanged corpid",
                 "OnCorporationMemberChanged corpid"}),
              Received(client));

    // Accepting again changes nothing; neither does the CEO leaving a corporation with members.
    const std::string member = State();
    // A repeated acceptance answers None where the first answered 1. Were it carried out again,
    // the member count would go from 2 to 3 and a second employment row would appear.
    EXPECT_EQ("None", On(client, reg, "UpdateApplicationOffer", T({I(kBrin), S(""), I(6), N()})).Text());
    // The CEO still has enough money for a second founding (3400200 against 1599800), so the
    // refusal comes from the remaining member and not from the wallet.
    EXPECT_EQ("0", On(client, reg, "AddCorporation", Founding("Second", "SEC")).Text());
    EXPECT_EQ(member, State());
    EXPECT_EQ(corp, client->GetCorporationID());

    // The applicant deletes its application; a missing one answers 0.
    EXPECT_EQ("1", On(brin, brinReg, "DeleteApplication", T({I(corp), I(kBrin)})).Text());
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM chrApplications"));
    // The same call twice: 1 when a row was deleted, 0 when none was left.
    EXPECT_EQ("0", On(brin, brinReg, "DeleteApplication", T({I(corp), I(kBrin)})).Text());
}

TEST_F(CorporationTest, ChatMembershipFollowsTheCorporation)
{
    TestPlayer* brin = Player(kBrin);
    ASSERT_NE(nullptr, brin);
    // Three channels are the guild's, the local one and the client's own; Brin, who asks for one
    // channel, gets two.
    ASSERT_EQ(3u, Joined(Ask(client, "JoinChannels", JoinArgs({I(seed::kCorporation), I(kSystem)}))).size());
    ASSERT_EQ(2u, Joined(Ask(brin, "JoinChannels", JoinArgs({I(seed::kCorporation)}))).size());
    // Takes away the events of the joins, so the list read after the founding holds just what the
    // founding caused.
    Events(brin);

    // Founding takes Arlen out of the guild: Brin hears it leave the guild's channel, where
    // Arlen can no longer talk; the local channel stays.
    const uint32_t corp = Found(client);
    const std::vector<Event> heard = Events(brin);
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ("LeaveChannel", heard[0].method);
    EXPECT_EQ("(('corpid', 1000044))", heard[0].channel);
    // Sender ids in events are signed, so the constant is cast to match.
    EXPECT_EQ(static_cast<int32_t>(kArlen), heard[0].senderID);
    EXPECT_TRUE(Ask(client, "SendMessage", T({Designator("corpid", seed::kCorporation), W("hello?")}))
                    .Says("not a member"));
    // The refusal is told to the sender alone; no part of the message reaches those still in the
    // channel.
    EXPECT_EQ("", Summary(Events(brin)));
    EXPECT_TRUE(chat->FindChannel(kSystem)->IsJoined(kArlen));
    // The stored channel membership has to go as well as the one in memory.
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM channelChars WHERE charID = 140000001 AND channelID = 1000044"));

    // The new corporation's channel is joined as before, a corporation channel although no
    // listing made it first.
    const std::string mine = "(('corpid', " + std::to_string(corp) + "))";
    // The whole answer is compared, so a second entry, such as the guild's channel joined again,
    // would fail here.
    EXPECT_EQ(std::vector<std::string>{mine}, Joined(Ask(client, "JoinChannels", JoinArgs({Designator("corpid", corp)}))));
    const std::vector<Event> joined = Events(client);
    ASSERT_EQ(1u, joined.size());
    // The id type is what makes clients treat it as a corporation channel; the number alone would
    // not say so.
    EXPECT_EQ("corpid", joined[0].idType);
    EXPECT_EQ(mine, joined[0].channel);
}

TEST_F(CorporationTest, TheLastMemberLeavingClosesTheCorporation)
{
    TestPlayer* brin = Player(kBrin);
    ASSERT_NE(nullptr, brin);
    const uint32_t first = Found(client);
    const std::string id = std::to_string(first);
    // The start of one query, completed with a corporation id. It reads deleted flag, CEO and
    // member count together, because closing a corporation has to change all three.
    const char* const head = "SELECT CONCAT_WS('|', deleted, ceoID, memberCount) FROM corporation WHERE corporationID = ";
    ASSERT_EQ("0|140000001|1", Column(head + id));

    // Its only member founds another: the first is closed, with no CEO, and takes no applications.
    const uint32_t second = Found(client, "Second Sons", "SEC");
    EXPECT_EQ("1|0|0", Column(head + id));
    EXPECT_EQ("0|140000001|1", Column(head + std::to_string(second)));
    const std::string before = State();
    // The closed corporation keeps its row, so the id still exists; the application has to be
    // refused because of the deleted flag, not because the row is missing.
    EXPECT_EQ("None", On(brin, Registry(brin), "InsertApplication", T({I(first), S("anyone?")})).Text());
    EXPECT_EQ(before, State());
}

TEST_F(CorporationTest, AnApplicationNoticeOfALongNameIsCutToFit)
{
    // A name of 240 two-byte characters: the subject would be 261 characters long.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE entity SET itemName = REPEAT('\xc3\xa9', 240) WHERE itemID = 140000061"));
    // The player is created after the name was changed in the database, so the long name is the
    // one the notice is made from.
    TestPlayer* brin = Player(kBrin);
    ASSERT_NE(nullptr, brin);
    const uint32_t corp = Found(client);
    EXPECT_EQ("None", On(brin, Registry(brin), "InsertApplication", T({I(corp), S("hello")})).Text());
    // "New application from " has 21 characters, and 21 + 240 = 261 is six over the limit of 255,
    // so 234 characters of the name remain. The limit counts characters: cutting at 255 bytes
    // would leave far fewer of these two-byte letters and could split one in half.
    EXPECT_EQ("255|1",
              Column("SELECT CONCAT_WS('|', CHAR_LENGTH(subject), subject = CONCAT('New application from ',"
                     " REPEAT('\xc3\xa9', 234))) FROM qaxMail WHERE channelID = 140000001 AND senderID = 140000061"));
    // The cut changes the subject alone; both notices still go out.
    EXPECT_EQ(V({"OnCorporationApplicationChanged clientID", "OnMessage *multicastID"}), Received(client));
}

TEST_F(CorporationTest, AnOfflineApplicantIsRefused)
{
    TestPlayer* brin = Player(kBrin);
    ASSERT_NE(nullptr, brin);
    const uint32_t corp = Found(client);
    const std::string reg = Registry(client);
    ASSERT_EQ("None", On(brin, Registry(brin), "InsertApplication", T({I(corp), S("let me in")})).Text());
    // Brin's game client goes away.
    brin->peer.reset();
    // The server notices the closed connection while processing its clients, so it is run until
    // one client is left. The limit of 1000 passes of 5 ms each, at least 5 seconds, keeps a
    // failure from hanging the test.
    for (int pass = 0; pass < 1000 && entities.GetClientCount() > 1; ++pass) {
        entities.Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(1u, entities.GetClientCount());
    // Drops whatever the departure sent to the client, so that the notice of the answer stands
    // alone below.
    client->Clear();

    // The applicant is looked up by id in the table and need not have a session; the CEO is still
    // answered 1 and the row updated.
    EXPECT_EQ("1", On(client, reg, "UpdateApplicationOffer", T({I(kBrin), S(""), I(4), N()})).Text());
    EXPECT_EQ("4|140000001",
              Column("SELECT CONCAT_WS('|', status, lastCorpUpdaterID) FROM chrApplications WHERE characterID = 140000061"));
    EXPECT_EQ(V({"OnCorporationApplicationChanged *corpid&corprole"}), Received(client));
}

TEST_F(CorporationTest, ManagersUpdateTheCorporationAndItsDivisions)
{
    TestPlayer* brin = Player(kBrin);
    const uint32_t corp = Found(client);
    const std::string id = std::to_string(corp);
    const std::string reg = Registry(client);
    const std::string brinReg = Registry(brin);

    PyTuple* update = T({S("It's 100% \\ ours"), S("http://ohs.example/about"), R(0.1256)});
    EXPECT_EQ("None", On(client, reg, "UpdateCorporation", update).Text());
    // The rate is stored with three decimals, so 0.1256 becomes 0.126.
    EXPECT_EQ("It's 100% \\ ours|http://ohs.example/about|0.126",
              Column("SELECT CONCAT_WS('|', description, url, taxRate) FROM corporation WHERE corporationID = " + id));
    std::vector<TestPlayer::Notification>& changed = client->Notifications();
    ASSERT_EQ(1u, changed.size());
    EXPECT_EQ("OnCorporationChanged", changed[0].type);
    // The notice lists just the changed columns as pairs of old and new value. Its new tax rate is
    // the number sent, 0.1256, and not the rounded one in the row.
    EXPECT_EQ("(" + id + ", {'description': ('Fair 'trade' 100%', 'It's 100% \\ ours'), 'url':"
                         " ('http://ohs.example', 'http://ohs.example/about'), 'taxRate': (0.100000, 0.125600)})",
              Repr(changed[0].payload));
    client->Clear();
    // The stored values again: no change, nothing sent.
    EXPECT_EQ("None", On(client, reg, "UpdateCorporation", T({S("It's 100% \\ ours"), S("http://ohs.example/about"),
                                                              R(0.126)}))
                          .Text());
    // The rate sent was 0.126, as stored. An update equal to the row must not bother the members
    // with a notice.
    EXPECT_TRUE(Received(client).empty());

    // A member of another corporation, and a member without the director role, change nothing.
    EXPECT_EQ("None", On(brin, brinReg, "UpdateCorporation", T({S("Mine"), S(""), R(0.5)})).Text());
    // Brin is moved by hand in the row and in the session, without an application, which makes a
    // member with no director role.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET corporationID = " + id + " WHERE characterID = 140000061"));
    brin->SetSessionInt("corpid", static_cast<int32_t>(corp));
    const std::string member = State();
    EXPECT_EQ("None", On(brin, brinReg, "UpdateCorporation", T({S("Mine"), S(""), R(0.5)})).Text());
    EXPECT_EQ("None", On(brin, brinReg, "UpdateDivisionNames",
                         T({S("a"), S("b"), S("c"), S("d"), S("e"), S("f"), S("g")}))
                          .Text());
    // Both updates answered None, as a successful one does, so the snapshot is the proof of the
    // refusal.
    EXPECT_EQ(member, State());

    // A director may; two division names in one statement, three notices.
    brin->SetSessionLong("corprole", static_cast<int64_t>(CorpRegistryBound::kRoleDirector));
    client->Clear();
    EXPECT_EQ("None", On(brin, brinReg, "UpdateDivisionNames",
                         T({S("Haulers"), S(""), S(""), S(""), S(""), S(""), S("The 'Back' Office")}))
                          .Text());
    // Divisions 2 to 6 were sent as empty texts and had no names, so they count as unchanged;
    // divisions 1 and 7 are written.
    EXPECT_EQ("Haulers||The 'Back' Office",
              Column("SELECT CONCAT_WS('|', division1, IFNULL(division2, ''), division7) FROM corporation"
                     " WHERE corporationID = " + id));
    EXPECT_EQ(V({"OnCorporationChanged corpid", "OnCorporationChanged clientID", "OnCorporationChanged clientID"}),
              Received(client));
    // A division name over the limit is refused whole.
    const std::string divisions = State();
    const std::string longName(101, 'd');
    // The first name, "x", is valid and stands before the long one. It must not be stored either,
    // so all names have to be checked before the first is written.
    EXPECT_EQ("None", On(brin, brinReg, "UpdateDivisionNames",
                         T({S("x"), S(longName.c_str()), S(""), S(""), S(""), S(""), S("")}))
                          .Text());
    EXPECT_EQ(divisions, State());
}

TEST_F(CorporationTest, TheLogoIsPaidFromTheCorporationsWallet)
{
    const uint32_t corp = Found(client);
    const std::string id = std::to_string(corp);
    const std::string reg = Registry(client);
    // Three shapes, then three colours, then one left None, the same order in which AddCorporation
    // takes them.
    PyTuple* logo = T({I(416), I(0), I(0), I(7), I(8), I(0), N()});

    // Short of the fee: told, nothing changes.
    SetCorporationBalance(corp, kLogoCost - 1);
    const std::string before = State();
    EXPECT_EQ("None", On(client, reg, "UpdateLogo", logo).Text());
    EXPECT_EQ(before, State());
    // The caller gets a message and no account or corporation notice, so its client keeps showing
    // the old logo and balance.
    EXPECT_EQ(V({"OnRemoteMessage charid"}), Received(client));

    // Exactly the fee: paid, booked, changed, the row answered.
    SetCorporationBalance(corp, kLogoCost);
    Answer answer = On(client, reg, "UpdateLogo", T({I(416), I(0), I(0), I(7), I(8), I(0), N()}));
    EXPECT_NE(std::string::npos, answer.Text().find("util.Row")) << answer.Text();
    // With exactly 100 in the wallet the fee is taken and 0 is left, so the check accepts a
    // balance equal to the price.
    EXPECT_EQ("0|416|7|8", Column("SELECT CONCAT_WS('|', balance, shape1, color1, color2) FROM corporation"
                                  " WHERE corporationID = " + id));
    // The journal keeps corporations and characters in the same column, so the corporation's id is
    // looked up as characterID.
    EXPECT_EQ("40|-100|0|Changing own corporation logo.",
              Column("SELECT CONCAT_WS('|', refTypeID, amount, balance, reason) FROM market_journal"
                     " WHERE characterID = " + id));
    EXPECT_EQ(V({"OnAccountChange *corpid&corpAccountKey", "OnCorporationChanged corpid"}), Received(client));
}

TEST_F(CorporationTest, TheCEORentsAnOfficeAtTheStationsPrice)
{
    TestPlayer* brin = Player(kBrin);
    const uint32_t corp = Found(client);
    const std::string id = std::to_string(corp);
    const std::string mgr = StationMgr(client);
    // This quote is the price the rental must charge later, whatever amount the client passes to
    // RentOffice.
    EXPECT_EQ(std::to_string(kOfficeCost), On(client, mgr, "GetQuoteForRentingAnOffice", T({})).Text());

    // Refused: short of the rent, by a character that is no CEO, outside a station.
    SetCorporationBalance(corp, kOfficeCost - 1);
    const std::string poor = State();
    // The balance is 9999 against a rent of 10000.
    EXPECT_EQ("0", On(client, mgr, "RentOffice", T({I(kOfficeCost)})).Text());
    EXPECT_EQ(poor, State());
    SetCorporationBalance(corp, 25000);
    const std::string rich = State();
    // Brin offers a rent of 1 at the right station and is refused for not being CEO; the balance
    // of 25000 would have covered the rent.
    EXPECT_EQ("0", On(brin, StationMgr(brin), "RentOffice", T({I(1)})).Text());
    client->SetSessionInt("stationid", 0);
    // The manager object is still bound to the station, so this shows that the caller's present
    // station is checked too and not just the binding.
    EXPECT_EQ("0", On(client, mgr, "RentOffice", T({I(kOfficeCost)})).Text());
    EXPECT_EQ(rich, State());
    client->SetSessionInt("stationid", static_cast<int32_t>(seed::kStation));
    // The answer is not looked at. The call and the Clear after it come between the session
    // changes and the rental, so that packets from those changes do not end up in the list
    // compared below.
    On(client, mgr, "GetNumberOfUnrentedOffices", T({}));
    client->Clear();

    // Whatever the client says the rent is, the station's price is paid.
    Answer answer = On(client, mgr, "RentOffice", T({I(1)}));
    ASSERT_FALSE(answer.error);
    const std::string office = answer.Text();
    // The answer is the new office's item id. The item is owned by the corporation and located in
    // the station.
    EXPECT_EQ(office + "|27|" + id + "|60004420|0|1",
              Column("SELECT CONCAT_WS('|', itemID, typeID, ownerID, locationID, flag, singleton) FROM entity"
                     " WHERE itemID = " + office));
    // The rental is a second row beside the item, tied to it by itemID. The folder id here is the
    // station id plus 6000000.
    EXPECT_EQ(id + "|60004420|1932|66004420",
              Column("SELECT CONCAT_WS('|', corporationID, stationID, typeID, officeFolderID) FROM crpOffices"
                     " WHERE itemID = " + office));
    // 25000 - 10000 = 15000: the client had named a rent of 1.
    EXPECT_EQ("15000", Column("SELECT balance FROM corporation WHERE corporationID = " + id));
    EXPECT_EQ("13|1000|-10000|15000|Renting office for 30 days",
              Column("SELECT CONCAT_WS('|', refTypeID, accountKey, amount, balance, reason) FROM market_journal"
                     " WHERE characterID = " + id));
    // The order runs from money to item to office to bill, and the mail comes last.
    EXPECT_EQ(V({"OnObjectPublicAttributesUpdated objectID", "OnAccountChange *corpid&corpAccountKey",
                 "OnItemChange *stationid&corpid", "OnOfficeRentalChanged stationid", "OnBillReceived *corpid&corprole",
                 "OnMessage *multicastID"}),
              Received(client));
    EXPECT_EQ("Bill issued|3004001",
              Column("SELECT CONCAT_WS('|', subject, senderID) FROM qaxMail WHERE channelID = 140000001"
                     " AND subject = 'Bill issued'"));
    // The bill it names: the office's rent, owed to the station's owner and paid.
    EXPECT_EQ("2|" + id + "|1000044|10000|1|" + office + "|60004420",
              Column("SELECT CONCAT_WS('|', billTypeID, debtorID, creditorID, amount, paid, externalID, externalID2)"
                     " FROM billspayable WHERE debtorID = " + id));

    // A station rents one office to a corporation.
    const std::string rented = State();
    // The 15000 left would pay for another office, so this refusal is due to the office already
    // rented here.
    EXPECT_EQ("0", On(client, mgr, "RentOffice", T({I(kOfficeCost)})).Text());
    EXPECT_EQ(rented, State());
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM billspayable"));
    EXPECT_EQ(V({"OnRemoteMessage charid"}), Received(client));
    // The table keeps the rule too, so a second rental cannot be stored even if the check in the
    // service is passed.
    EXPECT_TRUE(Duplicate("INSERT INTO crpOffices (corporationID, stationID, itemID, officeFolderID)"
                          " VALUES (" + id + ", 60004420, 1, 66004420)"));

    // The office list: one office, fetched from its bound list.
    const std::string reg = Registry(client);
    Answer offices = On(client, reg, "GetOffices", T({}));
    EXPECT_NE(std::string::npos, offices.Text().find("util.SparseRowset")) << offices.Text();
    // The call is repeated with Call instead of On, because the bind string has to be taken from
    // the raw reply and Answer gives its text.
    const std::string list = BindStr(client->Call("", "GetOffices", T({}), reg).get());
    ASSERT_FALSE(list.empty());
    // Fetch takes a start and a count. Start 0 gives the one office, start 1 lies just past the
    // end and gives an empty list, and a negative start is refused with None.
    EXPECT_EQ("[(" + office + ", [60004420, 1932, " + office + ", 66004420])]",
              On(client, list, "Fetch", T({I(0), I(10)})).Text());
    EXPECT_EQ("[]", On(client, list, "Fetch", T({I(1), I(10)})).Text());
    EXPECT_EQ("None", On(client, list, "Fetch", T({I(-1), I(10)})).Text());
    // The station lists the office.
    const std::string info = On(client, mgr, "GetCorporateStationInfo", T({})).Text();
    EXPECT_NE(std::string::npos, info.find("[" + id + ", " + office + ", 66004420]")) << info;
}

TEST_F(CorporationTest, ACloneIsPaidBeforeItChanges)
{
    const std::string mgr = StationMgr(client);
    // The clone is loaded before the change, so the last check can tell whether the object already
    // in memory was updated and not just its row.
    RefPtr<InventoryItem> clone = factory->GetItem(seed::kClone);
    ASSERT_TRUE(clone);
    ASSERT_EQ(164u, clone->typeID());

    // Refused: a type that is no clone, a wallet short of the price.
    const std::string before = State();
    // SetCloneTypeID answers None whether it works or not, so wallet and rows have to show the
    // difference.
    EXPECT_EQ("None", On(client, mgr, "SetCloneTypeID", T({I(601)})).Text());
    EXPECT_EQ(before, State());
    // Leaves 27999, one short of the price; adding 1 further down makes it exactly 28000, which is
    // enough and ends at 0.
    ASSERT_TRUE(client->AddBalance(kClonePrice - 1 - client->GetBalance()));
    const std::string poor = State();
    EXPECT_EQ("None", On(client, mgr, "SetCloneTypeID", T({I(kCloneType)})).Text());
    EXPECT_EQ(poor, State());

    ASSERT_TRUE(client->AddBalance(1));
    EXPECT_EQ("None", On(client, mgr, "SetCloneTypeID", T({I(kCloneType)})).Text());
    EXPECT_EQ(0.0, client->GetBalance());
    // The item's name changes along with its type, so the two have to be written together.
    EXPECT_EQ("9942|Improved Clone", Column("SELECT CONCAT_WS('|', typeID, itemName) FROM entity WHERE itemID = 140000005"));
    // The loaded clone follows its row.
    RefPtr<InventoryItem> changed = factory->GetItem(seed::kClone);
    ASSERT_TRUE(changed);
    // If this still gave 164, the running server would go on using the old clone until it loaded
    // the item again.
    EXPECT_EQ(kCloneType, changed->typeID());
}

TEST_F(CorporationTest, ReadOnlyAnswers)
{
    // Faction lists hold all of a faction's rows wherever they stand in the table.
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO mapSolarSystems (solarSystemID, regionID, constellationID, solarSystemName, factionID)"
        " VALUES (30001400, 10000016, 20000206, 'Early', 500002), (30001499, 10000016, 20000206, 'Late', 500001)"));
    // The added rows lie on both sides of the seeded systems: 30001400 belongs to 500002 and comes
    // before them, 30001499 belongs to 500001 and comes after. Lists built as if the rows came
    // grouped by faction could lose or misplace one.
    Answer factions = Ask(client, "GetFactionInfo", T({}), nullptr, "corporationSvc");
    const std::string text = factions.Text();
    for (const char* part : {"{500001: [30001407, 30001408, 30001499], 500002: [30001400]}",
                             "1000044: 500001", "{500001: 1, 500002: 1, 500003: 1, 500004: 0}"})
        EXPECT_NE(std::string::npos, text.find(part)) << part << " in " << text;

    // Calls whose whole answer is a fixed text, kept in a table so that another needs one more
    // line.
    struct Fixed {
        const char* service;
        const char* method;
        PyTuple* args;
        const char* answer;
    };
    const std::string reg = Registry(client);
    // The bad inputs are a text where a character id is due, a corporation that does not exist, a
    // station id given as text, and 1 << 40, which does not fit in 32 bits and would become 0 if
    // it were cut down. None of them may raise an error.
    const Fixed fixed[] = {
        {"LPSvc", "GetLPForCharacterCorp", T({I(5)}), "0"},
        {"LPSvc", "GetLPsForCharacter", T({}), "[]"},
        {"corporationSvc", "GetEmploymentRecord", T({S("me")}), "None"},
        {"corporationSvc", "GetRecruitmentAdsByCriteria", T({I(1)}), "None"},
        {"corpmgr", "GetPublicInfo", T({I(98999999)}), "None"},
        {"corpStationMgr", "MachoBindObject", T({S("60004420"), N()}), "None"},
        {"corpStationMgr", "MachoBindObject", T({Lg(1LL << 40), N()}), "None"},
    };
    for (const Fixed& f : fixed)
        EXPECT_EQ(f.answer, Ask(client, f.method, f.args, nullptr, f.service).Text()) << f.method;
    // The counterpart to the None above: with a proper character id the record names the seeded
    // corporation.
    EXPECT_NE(std::string::npos,
              Ask(client, "GetEmploymentRecord", T({I(140000001)}), nullptr, "corporationSvc").Text().find("1000044"));
    EXPECT_NE(std::string::npos,
              Ask(client, "GetMedalsReceived", T({I(7)}), nullptr, "corporationSvc").Text().find("'', 'issuerID'"));
    EXPECT_EQ("None", On(client, reg, "GetCorporations", T({I(98999999)})).Text());
    EXPECT_NE(std::string::npos, On(client, reg, "GetCorporation", T({})).Text().find("Brannholt Navigation Guild"));

    struct Ticker {
        const char* name;
        const char* ticker;
    };
    // A suggestion is made of the capital letters A to Z in the name. "Acme Brass Collective"
    // gives ABC, a name without capitals gives an empty ticker, and the two-byte Ä is passed over,
    // leaving just the O.
    const Ticker tickers[] = {{"Acme Brass Collective", "ABC"}, {"small letters", ""}, {"\xc3\x84rger Ostfront", "O"}};
    for (const Ticker& t : tickers)
        EXPECT_EQ(std::string("[Object('util.KeyVal', {'tickerName': '") + t.ticker + "'})]",
                  On(client, reg, "GetSuggestedTickerNames", T({S(t.name)})).Text())
            << t.name;

    // An owner both in the item table and among the static owners is listed once, by its static name.
    ASSERT_TRUE(
        TestDatabase::Exec("UPDATE qaxStaticOwners SET ownerName = 'Guild of Brannholt' WHERE ownerID = 1000044"));
    // The static name is changed so that the two sources differ; otherwise a list taking the wrong
    // one would look the same.
    const std::string owners = On(client, reg, "GetQaxOwners", T({})).Text();
    EXPECT_NE(std::string::npos, owners.find("Guild of Brannholt")) << owners;
    EXPECT_EQ(std::string::npos, owners.find("Brannholt Navigation Guild")) << owners;
    // A corporation without offices still gets its list object.
    const std::string none = On(client, reg, "GetOffices", T({})).Text();
    EXPECT_NE(std::string::npos, none.find("{'realRowCount': 0}")) << none;
    // The last seven characters hold the row count of the list object, 0 here. The client gets an
    // object it can ask for rows, not None.
    EXPECT_EQ(")), 0))", none.substr(none.size() - 7)) << none;

    const std::string mgr = StationMgr(client);
    const std::string info = On(client, mgr, "GetCorporateStationInfo", T({})).Text();
    EXPECT_NE(std::string::npos, info.find("Varo Kettle")) << info;
    // A station with no corporation and no office: three rowsets without lines.
    const std::string nowhere = Bind(client, "corpStationMgr", I(60009999));
    const std::string empty = On(client, nowhere, "GetCorporateStationInfo", T({})).Text();
    size_t rowsets = 0;
    // Counts how often the text of an empty rowset occurs, going on one character past each find.
    for (size_t at = empty.find("'lines': []"); at != std::string::npos; at = empty.find("'lines': []", at + 1))
        ++rowsets;
    EXPECT_EQ(3u, rowsets) << empty;
    // A rowset without lines still carries its column names, which the client needs in order to
    // read it.
    EXPECT_NE(std::string::npos, empty.find("['corporationID', 'itemID', 'officeFolderID']")) << empty;
    EXPECT_EQ("1", On(client, mgr, "GetNumberOfUnrentedOffices", T({})).Text());
    // The session now names another station while the manager stays bound to the seed station. The
    // quote is still 10000 and not an error or 0.
    client->SetSessionInt("stationid", 60009999);
    EXPECT_EQ("10000", On(client, mgr, "GetQuoteForRentingAnOffice", T({})).Text());
}
