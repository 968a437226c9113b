/*
 * Checks the in-game chat: first the letter translator on its own, then the chat service as
 * connected players call it. A test usually joins some players to channels, takes one step, and
 * compares the caller's answer with the events each player received, the stored rows and the
 * channels the service still holds. Reading a player's events also empties them, so the place of
 * each Events call decides which step a summary covers. The last test builds its own service
 * around a fake command dispatcher and a channel made by hand.
 */
#include "ChatTestSupport.h"

#include "common/time/Timer.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/chat/LSCChannel.h"
#include "qax-server/chat/MuffloTranslator.h"
#include "qax-server/core/CommandExecutor.h"
#include "qax-server/system/SystemManager.h"

namespace {

using namespace qaxtest;

std::string ToMufflo(const std::string& text)
{
    // The output starts out filled, so a translator that appended to it instead of replacing it
    // would fail, even for the empty text.
    std::string out = "stale";
    TranslateToMufflo(text, out);
    return out;
}

TEST(MuffloTranslator, EveryLetterAndEveryOtherByte)
{
    // a..z: the letter's number in base 3, digits spelled m, p, f.
    const char* const groups[26] = {"mmm", "mmp", "mmf", "mpm", "mpp", "mpf", "mfm", "mfp", "mff",
                                    "pmm", "pmp", "pmf", "ppm", "ppp", "ppf", "pfm", "pfp", "pff",
                                    "fmm", "fmp", "fmf", "fpm", "fpp", "fpf", "ffm", "ffp"};
    for (int n = 0; n < 26; ++n) {
        std::string capital = groups[n];
        // A capital letter raises just the first letter of its group, which is enough for the way
        // back to restore the case.
        capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
        EXPECT_EQ(groups[n], ToMufflo(std::string(1, static_cast<char>('a' + n)))) << n;
        EXPECT_EQ(capital, ToMufflo(std::string(1, static_cast<char>('A' + n)))) << n;
    }
    // Bytes that are no ASCII letters pass through unchanged, among them [, ` and {, which lie
    // right beside the letter ranges. In "été" the two bytes of each é stay and t, number 19 = 2*9
    // + 0*3 + 1, becomes "fmp".
    const struct {
        const char* text;
        const char* translated;
    } cases[] = {
        {"", ""},
        {"abc", "mmmmmpmmf"},
        {"Abc", "Mmmmmpmmf"},
        {"0 9,.!?-#", "0 9,.!?-#"},
        {"[\\]^_`{}~", "[\\]^_`{}~"},
        {"été ü", "éfmpé ü"},
        {"Hi 2U", "Mfpmff 2Fmf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.translated, ToMufflo(c.text)) << c.text;
        std::string back;
        // Translating back must restore the exact text, so each case is checked in both
        // directions.
        TranslateFromMufflo(c.translated, back);
        EXPECT_EQ(c.text, back) << c.text;
    }
}

// Answers and remembers every '#' line, or refuses it.
class FakeCommands : public CommandExecutor
{
public:
    // The text arrives with its '#' and is recorded before the refusal is decided, so a refused
    // line is on record too. A refusal is thrown, as the channel has to pass it on to the speaker.
    PyResult Execute(Client* caller, const char* text) override
    {
        lines.push_back(text);
        if (std::string(text) == "#bad")
            throw PyException(MakeCustomError("Unknown command '%s'", "bad"));
        return new PyString("done");
    }
    // The received texts in the order of the calls.
    std::vector<std::string> lines;
};

TEST_F(ChatTest, LocalChannelJoinTalkLeaveAndLogout)
{
    // Arlen is the fixture's client; further players are added by id and must be connected before
    // they can ask anything.
    TestPlayer* brin = Player(kBrin);
    ASSERT_NE(nullptr, brin);

    // The first join also joins the own channel; the reply shows the channel before the join.
    Answer joined = Ask(client, "JoinChannels", JoinArgs({Designator("solarsystemid2", kSystem)}));
    // The asked channel comes first, under the designator it was asked by, and the player's own
    // channel follows under its plain id.
    ASSERT_EQ((std::vector<std::string>{"(('solarsystemid2', 30001407))", "140000001"}), Joined(joined));
    const PyTuple* reply = joined.value->AsList()->GetItem(0)->AsTuple();
    // The third part of a reply holds the channel's row first and the member rows at index 2.
    const PyTuple* rows = reply->GetItem(2)->AsTuple();
    // The last number is 0 here, since the row was taken before the join. In the answer of
    // CreateChannel, taken after the join, the same place holds 1.
    EXPECT_NE(std::string::npos, Repr(rows->GetItem(0)).find("'Aldermoor', '', False, None, False, 1, 0, 0, False"));
    EXPECT_EQ(std::string::npos, Repr(rows->GetItem(2)).find("140000001"));
    // A summary gives the method and the member count of each event. There is one event for the
    // local channel and one for the own channel, each with Arlen as the single member.
    EXPECT_EQ("JoinChannel 1; JoinChannel 1", Summary(Events(client)));

    Answer second = Ask(brin, "JoinChannels", JoinArgs({I(kSystem)}));
    ASSERT_EQ(2u, Joined(second).size());
    // The member rows of Brin's reply hold Arlen, with the fixed type 1378.
    EXPECT_NE(std::string::npos, Repr(second.value->AsList()->GetItem(0)->AsTuple()->GetItem(2)->AsTuple()->GetItem(2))
                                     .find("[140000001, 'Arlen Voss', 1378]"));
    // Brin joined two channels, but Arlen hears of one: the join of Brin's own channel reaches
    // Brin alone.
    std::vector<Event> seen = Events(client);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("JoinChannel", seen[0].method);
    EXPECT_EQ(2, seen[0].memberCount);
    EXPECT_EQ(static_cast<int32_t>(kBrin), seen[0].senderID);
    EXPECT_EQ("solarsystemid2", seen[0].idType);
    EXPECT_EQ("JoinChannel 2; JoinChannel 1", Summary(Events(brin)));
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM channelChars WHERE charID = 140000061 AND channelID = 30001407"));

    // A line reaches every member once, counted members + 1.
    EXPECT_EQ("1", Ask(client, "SendMessage", T({Designator("solarsystemid2", kSystem), W("hello")})).Text());
    EXPECT_EQ("SendMessage 3 'hello'", Summary(Events(brin)));
    EXPECT_EQ("SendMessage 3 'hello'", Summary(Events(client)));

    // A leave by call counts the leaver and reaches it; its stored row goes.
    EXPECT_EQ("None", Ask(brin, "LeaveChannel", T({Designator("solarsystemid2", kSystem), I(0)})).Text());
    EXPECT_EQ("LeaveChannel 2", Summary(Events(client)));
    EXPECT_EQ("LeaveChannel 2", Summary(Events(brin)));
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM channelChars WHERE charID = 140000061 AND channelID = 30001407"));
    EXPECT_FALSE(chat->FindChannel(kSystem)->IsJoined(kBrin));

    // A client that goes away leaves every channel: the others see the count after it left.
    ASSERT_EQ(1u, Joined(Ask(brin, "JoinChannels", JoinArgs({I(kSystem)}))).size());
    // Reads away the event of Brin's return, so that the leave is the one event left to find
    // below.
    Events(client);
    // The game client goes away.
    brin->peer.reset();
    // The server notices the closed connection while processing, so this may take several passes.
    // It gives up after 1000 passes of 5 ms, about five seconds. From here on Brin is checked by
    // its id alone, as its client is being removed.
    for (int pass = 0; pass < 1000 && entities.GetClientCount() > 1; ++pass) {
        entities.Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(1u, entities.GetClientCount());
    seen = Events(client);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("LeaveChannel", seen[0].method);
    EXPECT_EQ(1, seen[0].memberCount);
    EXPECT_EQ(static_cast<int32_t>(kBrin), seen[0].senderID);
    EXPECT_FALSE(chat->FindChannel(kSystem)->IsJoined(kBrin));
    EXPECT_FALSE(chat->FindChannel(kBrin)->IsJoined(kBrin));
    // The stored rows stay for the next login.
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM channelChars WHERE charID = 140000061 AND channelID = 30001407"));
}

TEST_F(ChatTest, JoinFollowsPlaceCorporationAndOwnChannelRules)
{
    // An empty request still joins the own channel. The second call finds it joined already and
    // adds nothing.
    ASSERT_EQ(1u, Joined(Ask(client, "JoinChannels", JoinArgs({}))).size());
    EXPECT_EQ(0u, Joined(Ask(client, "JoinChannels", JoinArgs({}))).size());
    // Ids that are not Arlen's to join: nothing is joined and nothing is made.
    const uint32_t refused[] = {kOtherSystem, kOtherCorp, kBrin, 200000999, 5, 1, 20000207, 10000017};
    for (const uint32_t id : refused) {
        EXPECT_EQ(0u, Joined(Ask(client, "JoinChannels", JoinArgs({I(static_cast<int32_t>(id))}))).size()) << id;
        EXPECT_EQ(nullptr, chat->FindChannel(id)) << id;
    }
    const uint32_t allowed[] = {seed::kCorporation, kConstellation, kRegion};
    for (const uint32_t id : allowed)
        EXPECT_EQ(1u, Joined(Ask(client, "JoinChannels", JoinArgs({I(static_cast<int32_t>(id))}))).size()) << id;

    // The rookie channels take characters younger than 30 days.
    const uint64_t young = GetFileTimeNow() - 29ull * 24 * 3600 * 10000000;
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET createDateTime = " + std::to_string(young) +
                                   " WHERE characterID = 140000062"));
    TestPlayer* cora = Player(kCora);
    ASSERT_NE(nullptr, cora);
    EXPECT_EQ((std::vector<std::string>{"1", "140000062"}), Joined(Ask(cora, "JoinChannels", JoinArgs({I(1)}))));

    // A String item answers None and joins nothing, not even the own channel.
    TestPlayer* drav = Player(kDrav, kOtherCorp, kOtherSystem);
    ASSERT_NE(nullptr, drav);
    // One item of the wrong kind spoils the whole call; it is not skipped in favour of the rest.
    EXPECT_EQ("None", Ask(drav, "JoinChannels", JoinArgs({S("local")})).Text());
    EXPECT_EQ(nullptr, chat->FindChannel(kDrav));
}

TEST_F(ChatTest, ListingMakesThePlayersChannelsAndHidesPasswords)
{
    // Nothing was joined before this call, yet the answer holds the own, corporation, local,
    // constellation and region channels: listing makes those that are not there yet.
    Answer list = Ask(client, "GetChannels", nullptr);
    const std::string text = list.Text();
    EXPECT_NE(std::string::npos,
              text.find("[140000001, 1, 'Arlen Voss', '', '', False, '', True, 1, 0, 2950, False, 0]"));
    EXPECT_NE(std::string::npos, text.find("[1000044, 1, 'System Channels\\Corp', 'Brannholt Navigation Guild'"));
    EXPECT_NE(std::string::npos, text.find("[30001407, 1, 'System Channels\\Local', 'Aldermoor'"));
    EXPECT_NE(std::string::npos, text.find("[20000206, 1, 'System Channels\\Constellation', 'Aldermoor Cluster'"));
    EXPECT_NE(std::string::npos, text.find("[10000016, 1, 'System Channels\\Region', 'Brannholt Reach'"));

    // A booting solar system makes its local channel.
    SpaceClassHooks hooks;
    // Registration fills in the hook that is called for a system. Calling it by hand stands for
    // the boot of system 30001409, where no player has joined a channel.
    RegisterChatClasses(hooks);
    ASSERT_NE(nullptr, hooks.systemChannel);
    hooks.systemChannel(*services, 30001409);
    ASSERT_NE(nullptr, chat->FindChannel(30001409));
    EXPECT_EQ("Cindral", chat->FindChannel(30001409)->GetMOTD());
    EXPECT_EQ("(('solarsystemid2', 30001409))", Repr(PyRepHolder(chat->FindChannel(30001409)->EncodeID()).get()));
}

TEST_F(ChatTest, CreateConfigureAndDestroyWithTheirRefusals)
{
    TestPlayer* brin = Player(kBrin);
    TestPlayer* cora = Player(kCora);
    ASSERT_NE(nullptr, brin);
    ASSERT_NE(nullptr, cora);
    const std::string secret = "s3cr3t-Pw";

    // The whole exchange runs while log lines are collected, so that they can be searched for the
    // password afterwards. An ASSERT in here leaves just this lambda, and the test goes on after
    // it.
    std::vector<std::string> logged = Logged([&] {
        Answer made = Ask(client, "CreateChannel", T({W("Quiet Room")}), D({{S("create"), B(true)}}));
        ASSERT_FALSE(made.error);
        // Taken after the join: subscribed, the creator among the members, owned by it.
        EXPECT_NE(std::string::npos,
                  made.Text().find("[200000000, 140000001, 'Quiet Room', '', '', False, None, False, 1, 0, 1, False]"));
        EXPECT_NE(std::string::npos, made.Text().find("'Arlen Voss', 1378]"));
        EXPECT_EQ("140000001", Column("SELECT ownerID FROM channels WHERE channelID = 200000000"));
        EXPECT_EQ("1", Column("SELECT COUNT(*) FROM channelChars WHERE channelID = 200000000"));
        // The name is taken now.
        EXPECT_EQ("None", Ask(brin, "CreateChannel", T({S("quiet room")}), D({{S("create"), B(true)}})).Text());

        // Only the owner configures; the password is kept as a hash.
        EXPECT_TRUE(Ask(brin, "Configure", T({I(200000000)}), D({{S("motd"), W("mine")}})).Says("owner"));
        // Brin's refused call left the message of the day empty.
        EXPECT_EQ("", chat->FindChannel(200000000)->GetMOTD());
        // The channel has no password yet, and None as the old password says so. Setting a new one
        // requires the matching old one.
        EXPECT_FALSE(
            Ask(client, "Configure", T({I(200000000)}),
                D({{S("motd"), W("Be quiet")}, {S("oldPassword"), N()}, {S("newPassword"), W(secret.c_str())}}))
                .error);
        // The stored text names its hash scheme at the start and must not contain the password
        // itself anywhere.
        const std::string stored = Column("SELECT password FROM channels WHERE channelID = 200000000");
        EXPECT_EQ(0u, stored.find("pbkdf2-sha256$"));
        EXPECT_EQ(std::string::npos, stored.find(secret));
        EXPECT_EQ("Be quiet", Column("SELECT motd FROM channels WHERE channelID = 200000000"));
        // None stands for no password and no longer matches; a wrong argument changes nothing.
        EXPECT_EQ("None", Ask(client, "Configure", T({I(200000000)}),
                              D({{S("motd"), W("changed")}, {S("oldPassword"), N()}, {S("newPassword"), W("x")}}))
                              .Text());
        // A String where another kind is expected refuses the whole call, so the valid motd sent
        // along with it is not applied either.
        EXPECT_EQ("None",
                  Ask(client, "Configure", T({I(200000000)}), D({{S("motd"), W("changed")}, {S("memberless"), S("1")}}))
                      .Text());
        EXPECT_EQ("Be quiet", chat->FindChannel(200000000)->GetMOTD());

        // Joining needs the password, by id or by name.
        EXPECT_EQ(std::vector<std::string>{"140000061"}, Joined(Ask(brin, "JoinChannels", JoinArgs({I(200000000)}))));
        // A wrong password leaves nothing to report, as Brin's own channel is joined by now.
        EXPECT_EQ(0u,
                  Joined(Ask(brin, "JoinChannels", JoinArgs({I(200000000)}), D({{S("password"), W("nope")}}))).size());
        EXPECT_EQ(1u,
                  Joined(Ask(brin, "JoinChannels", JoinArgs({I(200000000)}), D({{S("password"), W(secret.c_str())}})))
                      .size());
        // By name the refusal is an error, unlike the shorter reply that JoinChannels gives. With
        // the right password the same call joins the existing channel instead of creating one.
        EXPECT_TRUE(
            Ask(cora, "CreateChannel", T({W("Quiet Room")}), D({{S("joinExisting"), B(true)}})).Says("may not join"));
        EXPECT_FALSE(Ask(cora, "CreateChannel", T({W("Quiet Room")}),
                         D({{S("joinExisting"), B(true)}, {S("password"), W(secret.c_str())}}))
                         .error);
        // Lists and join rows never carry it.
        EXPECT_NE(std::string::npos,
                  Ask(cora, "GetChannels", nullptr).Text().find("'Quiet Room', 'Be quiet', '', False, '', False"));
    });
    for (const std::string& line : logged)
        EXPECT_EQ(std::string::npos, line.find(secret)) << line;

    // Only the owner (or an operator) destroys; every member is told, and the stored rows go.
    Events(client);
    Events(brin);
    EXPECT_TRUE(Ask(brin, "DestroyChannel", T({I(200000000)})).Says("owner"));
    ASSERT_NE(nullptr, chat->FindChannel(200000000));
    EXPECT_EQ("None", Ask(client, "DestroyChannel", T({I(200000000)})).Text());
    EXPECT_EQ(nullptr, chat->FindChannel(200000000));
    EXPECT_EQ("DestroyChannel 0", Summary(Events(brin)));
    EXPECT_EQ("DestroyChannel 0", Summary(Events(client)));
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM channels WHERE channelID = 200000000"));
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM channelChars WHERE channelID = 200000000"));
    // A client keeps plain pointers to its channels, so a destroyed channel has to be taken off
    // each member's list or the pointer would dangle.
    for (LSCChannel* channel : brin->GetChannels())
        EXPECT_NE(200000000u, channel->GetChannelID());

    // An operator may destroy the local channel; the next join makes it anew.
    ASSERT_EQ(1u, Joined(Ask(brin, "JoinChannels", JoinArgs({I(kSystem)}))).size());
    EXPECT_TRUE(Ask(brin, "DestroyChannel", T({I(kSystem)})).Says("owner"));
    // The right comes from the role in the session and not from membership: Cora never joined this
    // local channel.
    cora->SetSessionLong("role", static_cast<int64_t>(LSCService::kOperatorRole));
    EXPECT_EQ("None", Ask(cora, "DestroyChannel", T({I(kSystem)})).Text());
    EXPECT_EQ(nullptr, chat->FindChannel(kSystem));
    // One channel is reported: the destruction ended Brin's membership, so this is a real join and
    // not a repeat.
    EXPECT_EQ(1u, Joined(Ask(brin, "JoinChannels", JoinArgs({I(kSystem)}))).size());
}

TEST_F(ChatTest, MembersAndCountsOnlyOfChannelsTheCallerMayJoin)
{
    TestPlayer* drav = Player(kDrav, kOtherCorp, kOtherSystem);
    ASSERT_NE(nullptr, drav);
    // Drav in its local and corporation channels; Arlen in its local and a password channel of its own.
    ASSERT_EQ(3u, Joined(Ask(drav, "JoinChannels", JoinArgs({I(kOtherSystem), I(kOtherCorp)}))).size());
    ASSERT_FALSE(Ask(drav, "CreateChannel", T({W("Open Room")}), D({{S("create"), B(true)}})).error);
    ASSERT_EQ(2u, Joined(Ask(client, "JoinChannels", JoinArgs({I(kSystem)}))).size());
    ASSERT_FALSE(Ask(client, "CreateChannel", T({W("Locked Room")}), D({{S("create"), B(true)}})).error);
    // Ids are handed out in order of creation, and Open Room was made first.
    const uint32_t open = 200000000, locked = 200000001;
    // Setting the password after the creation is what closes the room to Drav, who could have
    // joined it before.
    ASSERT_FALSE(Ask(client, "Configure", T({I(locked)}), D({{S("oldPassword"), N()}, {S("newPassword"), W("pw")}}))
                     .error);

    // Not a member and not free to join: no member list.
    const struct {
        TestPlayer* who;
        uint32_t channel;
        bool answered;
    } members[] = {
        {client, kOtherSystem, false}, {client, kOtherCorp, false}, {client, kDrav, false}, {client, open, true},
        {client, kSystem, true},       {client, locked, true},      {drav, locked, false},  {drav, kSystem, false},
        {drav, kArlen, false},         {drav, kOtherCorp, true},
    };
    for (const auto& m : members) {
        Answer answer = Ask(m.who, "GetMembers", T({I(static_cast<int32_t>(m.channel))}));
        // An answered request carries a rowset; a refusal is recognised by its absence, whatever
        // its text.
        EXPECT_EQ(m.answered, answer.Text().find("util.Rowset") != std::string::npos)
            << m.who->GetCharacterID() << " " << m.channel << ": " << answer.Text();
    }

    // The lists leave out the same channels, and with them their counts.
    const std::string mine = Ask(client, "GetChannels", nullptr).Text();
    for (const char* row : {"[200000000, 140000063, 'Open Room'", "[200000001, 140000001, 'Locked Room'",
                            "[30001407, 1, 'System Channels\\Local'"})
        EXPECT_NE(std::string::npos, mine.find(row)) << row << " in " << mine;
    // The pattern begins with the bracket that opens a row, so the same number elsewhere in a row,
    // as owner for instance, does not match. Drav's id does appear as owner of Open Room.
    for (const char* row : {"[30001408, ", "[1000045, ", "[140000063, "})
        EXPECT_EQ(std::string::npos, mine.find(row)) << row << " in " << mine;
    const std::string theirs = Ask(drav, "GetChannels", nullptr).Text();
    for (const char* row : {"[30001407, ", "[1000044, ", "[140000001, ", "'Locked Room'"})
        EXPECT_EQ(std::string::npos, theirs.find(row)) << row << " in " << theirs;
    EXPECT_NE(std::string::npos, theirs.find("[30001408, 1, 'System Channels\\Local'")) << theirs;
}

TEST_F(ChatTest, ConfigureKeepsChannelNamesUnique)
{
    TestPlayer* brin = Player(kBrin);
    ASSERT_NE(nullptr, brin);
    ASSERT_FALSE(Ask(client, "CreateChannel", T({W("Quiet Room")}), D({{S("create"), B(true)}})).error);
    ASSERT_FALSE(Ask(brin, "CreateChannel", T({W("Other Room")}), D({{S("create"), B(true)}})).error);
    // Puts both names into one string in a fixed order, so one comparison shows that neither
    // channel was renamed.
    const char* const names = "SELECT GROUP_CONCAT(displayName ORDER BY channelID) FROM channels";
    ASSERT_EQ("Quiet Room,Other Room", Column(names));

    // Another channel's name, in any case, is refused and nothing changes.
    Answer taken = Ask(brin, "Configure", T({I(200000001)}), D({{S("displayName"), W("QUIET room")}, {S("motd"), W("x")}}));
    EXPECT_TRUE(taken.Says("exists already")) << taken.Text();
    EXPECT_EQ("Quiet Room,Other Room", Column(names));
    EXPECT_EQ("Other Room", chat->FindChannel(200000001)->GetDisplayName());
    EXPECT_EQ("", chat->FindChannel(200000001)->GetMOTD());
    // Its own name in other letters, or a free one, is taken.
    EXPECT_FALSE(Ask(brin, "Configure", T({I(200000001)}), D({{S("displayName"), W("OTHER ROOM")}})).error);
    EXPECT_FALSE(Ask(brin, "Configure", T({I(200000001)}), D({{S("displayName"), W("Loud Room")}})).error);
    EXPECT_EQ("Quiet Room,Loud Room", Column(names));
}

TEST_F(ChatTest, TemporaryChannelsAndIdsNeverReused)
{
    TestPlayer* brin = Player(kBrin);
    TestPlayer* cora = Player(kCora);
    ASSERT_NE(nullptr, brin);
    ASSERT_NE(nullptr, cora);
    ASSERT_FALSE(Ask(client, "CreateChannel", T({W("Fleet")}), D({{S("temporary"), B(true)}})).error);
    // Kept for the whole test: later comparisons with this pointer show that the service still
    // holds the same object and did not make a new one.
    LSCChannel* fleet = chat->FindChannel(200000000);
    ASSERT_NE(nullptr, fleet);
    EXPECT_EQ("1", Column("SELECT temporary FROM channels WHERE channelID = 200000000"));
    // The temporary channel itself is stored, but its members are not.
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM channelChars WHERE channelID = 200000000"));
    ASSERT_EQ(2u, Joined(Ask(brin, "JoinChannels", JoinArgs({I(200000000)}))).size());

    // Only the leaving last member takes the stored row along.
    Ask(client, "LeaveChannel", T({I(200000000), I(0)}));
    // Cora is no member. The call answers None like a real leave, and it must not count as the
    // last one leaving.
    EXPECT_EQ("None", Ask(cora, "LeaveChannel", T({I(200000000), I(0)})).Text());
    EXPECT_EQ("1", Column("SELECT COUNT(*) FROM channels WHERE channelID = 200000000"));
    // The id may also come wrapped in a tuple, and it leads to the same channel.
    Ask(brin, "LeaveChannel", T({T({I(200000000)}), I(0)}));
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM channels WHERE channelID = 200000000"));
    // The row is gone but the object is kept, now without members. The id is therefore still in
    // use, even though the database no longer shows it.
    ASSERT_EQ(fleet, chat->FindChannel(200000000));
    EXPECT_EQ(0u, fleet->GetMemberCount());

    // The emptied channel is still held: a new one takes the next id.
    Answer made = Ask(client, "CreateChannel", T({W("Wing")}), D({{S("create"), B(true)}}));
    // An id chosen from the stored rows alone would be 200000000 again and would clash with the
    // held channel.
    EXPECT_NE(std::string::npos, made.Text().find("[200000001, 140000001, 'Wing'"));
    EXPECT_EQ(fleet, chat->FindChannel(200000000));
    EXPECT_EQ("Wing", Column("SELECT displayName FROM channels WHERE channelID = 200000001"));
    // And a held channel can still be rejoined.
    EXPECT_EQ(1u, Joined(Ask(brin, "JoinChannels", JoinArgs({I(200000000)}))).size());
}

TEST_F(ChatTest, LinesNeedMembershipAndKeepTheirLimit)
{
    TestPlayer* brin = Player(kBrin);
    TestPlayer* cora = Player(kCora);
    ASSERT_NE(nullptr, brin);
    ASSERT_NE(nullptr, cora);
    ASSERT_EQ(2u, Joined(Ask(client, "JoinChannels", JoinArgs({I(kSystem)}))).size());
    ASSERT_EQ(2u, Joined(Ask(brin, "JoinChannels", JoinArgs({I(kSystem)}))).size());
    Events(client);
    Events(brin);

    EXPECT_TRUE(Ask(cora, "SendMessage", T({I(kSystem), W("psst")})).Says("not a member"));
    // Exactly the limit, which must pass. The line with one more character is refused with an
    // error and reaches nobody, so Brin has a single event below.
    const std::string longest(LSCService::kMaxMessageLength, 'x');
    EXPECT_TRUE(Ask(client, "SendMessage", T({I(kSystem), W((longest + "y").c_str())})).Says("at most 1000"));
    EXPECT_EQ("1", Ask(client, "SendMessage", T({I(kSystem), W(longest.c_str())})).Text());
    EXPECT_EQ(1u, Events(brin).size());
    // Characters, not bytes, are counted.
    const std::string wide = std::string(LSCService::kMaxMessageLength / 2, 'a') + [] {
        std::string s;
        for (uint32_t i = 0; i < LSCService::kMaxMessageLength / 2; ++i)
            s += "\xc3\xa9";
        return s;
    }();
    EXPECT_EQ("1", Ask(client, "SendMessage", T({I(kSystem), W(wide.c_str())})).Text());
    EXPECT_EQ(1u, Events(brin).size());
    // (id, text) with a third item, a plain string, and an unheld channel: None.
    EXPECT_EQ("None", Ask(client, "SendMessage", T({I(kSystem), W("a"), I(1)})).Text());
    EXPECT_EQ("None", Ask(client, "SendMessage", T({I(kSystem), S("a")})).Text());
    EXPECT_EQ("None", Ask(client, "SendMessage", T({Designator("solarsystemid2", 30001409), W("a")})).Text());

    // Without GM commands a '#' line is an unknown command, and nobody hears it.
    EXPECT_TRUE(Ask(client, "SendMessage", T({I(kSystem), W("#spawn 123")})).Says("Unknown command 'spawn'"));
    EXPECT_EQ("", Summary(Events(brin)));
    // Arlen has heard its own two long lines by now. They are read away here so that the summaries
    // below start empty.
    Events(client);

    // The translator: members whose flag is off hear the speaker's rewritten line.
    client->EnableMuffloTranslator();
    EXPECT_EQ("1", Ask(client, "SendMessage", T({I(kSystem), W("abc")})).Text());
    EXPECT_EQ("SendMessage 2 'mmmmmpmmf'", Summary(Events(brin)));
    EXPECT_EQ("SendMessage 2 'abc'", Summary(Events(client)));
    client->DisableMuffloTranslator();
    // Now the listener's flag is on and the speaker's is off, so there is nothing to rewrite and
    // both hear the same line.
    brin->EnableMuffloTranslator();
    EXPECT_EQ("1", Ask(client, "SendMessage", T({I(kSystem), W("abc")})).Text());
    EXPECT_EQ("SendMessage 2 'abc'", Summary(Events(brin)));
    EXPECT_EQ("SendMessage 2 'abc'", Summary(Events(client)));
}

TEST_F(ChatTest, CommandLinesGoToTheDispatcherAndBackToTheSpeakerOnly)
{
    TestPlayer* brin = Player(kBrin);
    ASSERT_NE(nullptr, brin);
    // Declared in the order of dependence: the channel points to the service and the service to
    // the dispatcher. Locals are destroyed in reverse, so none of them outlives what it points to.
    FakeCommands commands;
    LSCService withCommands(services.get(), &commands);
    LSCChannel channel(&withCommands, 200000500, LSCChannel::normal, kArlen, "Ops", "", "", false, "", false, 1, 0,
                       2950);
    channel.JoinChannel(client);
    channel.JoinChannel(brin);
    Events(client);
    Events(brin);

    // The dispatcher gets the whole line, '#' included. The speaker sees the typed line come back
    // with a member count of 0, and Brin hears nothing.
    channel.SendMessage(client, "#giveskill 3300 5");
    EXPECT_EQ(std::vector<std::string>{"#giveskill 3300 5"}, commands.lines);
    EXPECT_EQ("SendMessage 0 '#giveskill 3300 5'", Summary(Events(client)));
    EXPECT_EQ("", Summary(Events(brin)));
    // The refusal passes through SendMessage to the caller, and the line is not shown to the
    // speaker either.
    EXPECT_THROW(channel.SendMessage(client, "#bad"), PyException);
    EXPECT_EQ("", Summary(Events(client)));

    // Self mode: only the speaker hears it, from the system sender.
    channel.SendMessage(client, "note to self", true);
    std::vector<Event> seen = Events(client);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(1, seen[0].memberCount);
    EXPECT_EQ(1, seen[0].senderID);
    EXPECT_EQ("", Summary(Events(brin)));
    // The channel is a local object, while both clients live on and keep pointers to the channels
    // they are in. They have to leave before it goes out of scope.
    channel.LeaveChannel(client);
    channel.LeaveChannel(brin);
}

}  // namespace
