/*
 * Drives the running server over its TCP game port and compares each answer, rendered as text,
 * with the expected text. Some services are called by name. Others are first bound with
 * MachoBindObject, and later calls pass the returned bind string with an empty service name.
 * Character-dependent tests must select a character before anything else, because selection puts
 * it on the station's guest list. Database queries back up the answers where a call changes stored
 * rows. The trade tests build on the same fixture with a second account on its own connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "e2e/TesterSession.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

// The station and universe services of the real server, reached over the game port: by a
// logged-in account before it selects a character, and by characters docked in a station.
namespace {

using namespace qaxtest;

const int32_t kCharacter = 140000001;
const int32_t kStation = 60004420;

// A failing query is recorded as a non-fatal failure together with its SQL, so the calling test
// goes on and its own comparison then fails too.
std::string Value(const std::string& sql)
{
    std::string v;
    EXPECT_TRUE(TestDatabase::QueryValue(sql, v)) << sql;
    return v;
}

class UniverseTest : public TesterSessionTest
{
protected:
    // The bind string a bind of service answers, or "".
    std::string Bind(const std::string& service, PyRep* bindArgs) { return BindBy(client, service, bindArgs); }
    // The answer is searched as text for a quoted string starting with N=888444:, and the part
    // between the quotes is returned. With the opening quote at 10 and the text N=888444:5, the
    // closing quote is at 21, so 21 - 10 - 1 = 10 characters are taken from position 11. An answer
    // without such a string, such as a refusal, gives "", which callers must check before using
    // the result.
    static std::string BindBy(TestClient& by, const std::string& service, PyRep* bindArgs)
    {
        const std::string answer = CallBy(by, service, "MachoBindObject", T({bindArgs, N()}));
        const size_t at = answer.find("'N=888444:");
        return at == std::string::npos ? "" : answer.substr(at + 1, answer.find('\'', at + 1) - at - 1);
    }
};

TEST_F(UniverseTest, EveryServiceAnswersOverTheGamePort)
{
    // No character is selected in this test, which is why GetGuests answers an empty list here.
    // Several expected texts stop in the middle of a value, after enough of the answer to tell its
    // type and first field.
    ExpectAnswers({
        {"stationSvc", "GetSolarSystem", T({I(30001407)}), "Object('util.Row', {'header': ['solarSystemID', "},
        {"stationSvc", "GetStation", T({I(60004421)}), "Object('util.KeyVal', {'x': 90010000000."},
        {"stationSvc", "GetGuests", T({}), "[]"},
        {"map", "GetStationExtraInfo", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"map", "GetSolarSystemPseudoSecurities", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"map", "GetStuckSystems", T({}), "{}"},
        {"bookmark", "GetBookmarks", T({}), "None"},
        {"agentMgr", "GetAgents", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"missionMgr", "GetMyCourierMissions", T({}), "None"},
        {"standing2", "GetNPCNPCStandings", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"standing2", "GetSecurityRating", T({I(140000001)}), "0.000000"},
        {"facWarMgr", "GetFactionMilitiaCorporation", T({I(500002)}), "1000045"},
        {"posMgr", "GetControlTowerFuelRequirements", T({}), "Object('util.Rowset', {'header': ['controlTowerTypeID'"},
        {"tutorialSvc", "GetCategories", T({}), "Object('util.Rowset', {'header': ['categoryID'"},
        {"dungeon", "DEGetRooms", T({}), "None"},
        {"keeper", "GetLevelEditor", T({}), "SubStruct("},
        {"trademgr", "InitiateTrade", T({I(140000001)}), "None"},
        // Built, but no service answers this name.
        {"scenario", "ResetD", T({}), "error None"},
    });

    // A bound object is reached with an empty service name and its bind string as the last
    // argument. Each bind is asserted first, since an empty string would leave the next call
    // without a target.
    const std::string agent = Bind("agentMgr", I(3008002));
    ASSERT_NE("", agent);
    // Comparing the result of find with 0 requires the answer to begin with this text, whereas the
    // npos comparisons elsewhere accept it at any position.
    EXPECT_EQ(0u, Call("", "DoAction", T({I(1)}), agent).find("(('What do you want? Spit it out, stooge.', "));
    const std::string clones = Bind("jumpCloneSvc", N());
    ASSERT_NE("", clones);
    EXPECT_EQ("Object('util.KeyVal', {'clones': None, 'implants': None, 'timeLastJump': None})",
              Call("", "GetCloneState", T({}), clones));
    const std::string wars = Bind("warRegistry", T({I(1), I(2)}));
    ASSERT_NE("", wars);
    EXPECT_NE(std::string::npos, Call("", "GetWars", T({}), wars).find("'idName': 'warID', 'items': {}"));
    const std::string aggression = Bind("aggressionMgr", I(0));
    ASSERT_NE("", aggression);
    EXPECT_EQ("True", Call("", "CheckLootRightExceptions", T({I(1)}), aggression));
    EXPECT_TRUE(server.IsRunning());
}

TEST_F(UniverseTest, ADockedCharacterKeepsItsBookmarks)
{
    // Everything below depends on this call: the station bits, the guest list and the bookmarks
    // are those of the selected character.
    ASSERT_EQ("None", Call("charUnboundMgr", "SelectCharacterID", T({I(kCharacter), B(false), N()})));
    // hangarGraphicID, ownerID, stationID, serviceMask, stationTypeID of the station docked in.
    EXPECT_EQ("(3, 1000044, 60004420, 4177, 1529)", Call("stationSvc", "GetStationItemBits", T({})));
    // The same call answers [] for an account that has not selected a character, so this entry
    // comes from the selection above.
    EXPECT_EQ("[(140000001, 1000044, 0, 0)]", Call("stationSvc", "GetGuests", T({})));

    // The seed's bookmark is 0; a new one takes 1, at the station, memo joined.
    const std::string made = Call("bookmark", "BookmarkLocation", T({I(40088002), N(), S("Home "), W("world")}));
    EXPECT_EQ(0u, made.find("(1, None, 11, ")) << made;
    EXPECT_NE(std::string::npos, made.find(", 60004420)")) << made;
    // CONCAT folds three columns into one value, so a single query checks owner, memo and
    // location. The memo is "Home " followed by "world"; the space between the words comes from
    // the first part.
    EXPECT_EQ("140000001|Home world|60004420",
              Value("SELECT CONCAT(ownerID, '|', memo, '|', locationID) FROM bookmarks WHERE bookmarkID = 1"));
    // The new memo arrives in two parts, "Far " by position and "away" as the keyword note. The
    // empty string before the dictionary is the bind string, needed here only to reach the keyword
    // parameter.
    const std::string changed =
        Call("bookmark", "UpdateBookmark", T({I(1), N(), N(), W("Far ")}), "", D({{S("note"), W("away")}}));
    EXPECT_EQ(0u, changed.find("(1, None, 11, ")) << changed;
    // Both halves of the old memo are gone: had only one been replaced, "Home" or "world" would
    // still show.
    EXPECT_EQ("Far away", Value("SELECT memo FROM bookmarks WHERE bookmarkID = 1"));
    const std::string listed = Call("bookmark", "GetBookmarks", T({}));
    EXPECT_NE(std::string::npos, listed.find("u'Far away'")) << listed;
    // The list names the seed's bookmark 0 and the new bookmark 1, so the count of 0 below holds
    // only if both rows were deleted.
    EXPECT_EQ("None", Call("bookmark", "DeleteBookmarks", T({L({I(0), I(1)})})));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM bookmarks WHERE ownerID = 140000001"));

    const std::string standings = Call("standing2", "GetMyStandings", T({}));
    EXPECT_NE(std::string::npos, standings.find("'lines': [[1000044, 0.500000]]")) << standings;
    EXPECT_EQ(0u, Call("standing2", "GetCharStandings", T({})).find("Object('objectCaching.CachedMethodCallResult', "));
    EXPECT_TRUE(server.IsRunning());
}

// The seed's two players are in the game at once: each account logs in and selects its own
// character, and each finds both docked in the station.
TEST_F(UniverseTest, TheSeedsTwoPlayersPlayAtOnce)
{
    const int32_t kWingmate = 140000020;
    ASSERT_EQ("None", Call("charUnboundMgr", "SelectCharacterID", T({I(kCharacter), B(false), N()})));
    TestClient wingmate;
    // The && skips the handshake when the connection fails, and LastError then reports whichever
    // step went wrong.
    ASSERT_TRUE(wingmate.Connect(server.Port()) && wingmate.Handshake("wingmate", PasswordHash("wingmate", "tester123")))
        << wingmate.LastError();
    ASSERT_EQ("None", CallBy(wingmate, "charUnboundMgr", "SelectCharacterID", T({I(kWingmate), B(false), N()})));
    // One expected text serves both connections, so each player must see the other as well as
    // itself, in the same order.
    const std::string both = "[(140000001, 1000044, 0, 0), (140000020, 1000044, 0, 0)]";
    EXPECT_EQ(both, Call("stationSvc", "GetGuests", T({})));
    EXPECT_EQ(both, CallBy(wingmate, "stationSvc", "GetGuests", T({})));
    EXPECT_EQ("1", Value("SELECT online FROM character_ WHERE characterID = 140000020"));
    // The first connection must still answer after the second account has logged in and selected
    // its character.
    EXPECT_NE(nullptr, client.Ping()) << client.LastError();
}

// A second account's new character, docked in the seed character's station.
class TradeTest : public UniverseTest
{
protected:
    // The order matters: the seed character enters the game first, and the partner's account row
    // must exist before its handshake. The partner then creates a character and selects it, so
    // each test starts with both in the station.
    void SetUp() override
    {
        UniverseTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the steps below would run on a half-built session.
        if (HasFatalFailure())
            return;
        ASSERT_EQ("None", Call("charUnboundMgr", "SelectCharacterID", T({I(kCharacter), B(false), N()})));
        // The row's name and password must match the ones used in the handshake below, or the
        // login fails.
        ASSERT_TRUE(TestDatabase::Exec("INSERT INTO account (accountName, password, role)"
                                       " VALUES ('partner', 'partner123', 4611686018427387904)"));
        ASSERT_TRUE(partner.Connect(server.Port())) << partner.LastError();
        ASSERT_TRUE(partner.Handshake("partner", PasswordHash("partner", "partner123"))) << partner.LastError();
        const std::string id = CallBy(partner, "charUnboundMgr", "CreateCharacterWithDoll",
                                      T({W("Tomas Rell"), I(1), I(1), I(1), N(), N(), I(11)}));
        // std::stoi throws on text without leading digits, so an answer such as "error None" has
        // to stop the setup here with its text shown.
        ASSERT_TRUE(std::regex_match(id, std::regex("[0-9]+"))) << id;
        partnerID = std::stoi(id);
        ASSERT_EQ("None", CallBy(partner, "charUnboundMgr", "SelectCharacterID", T({I(partnerID), B(false), N()})));
    }

    // A member rather than a local of SetUp, so the connection, and with it the character's
    // presence, lasts into the test body.
    TestClient partner;
    // The server picks this ID at creation, so expected texts are put together from it at run
    // time.
    int32_t partnerID = 0;
};

TEST_F(TradeTest, TwoDockedCharactersOpenATrade)
{
    EXPECT_EQ("[(140000001, 1000044, 0, 0), (" + std::to_string(partnerID) + ", 1000044, 0, 0)]",
              Call("stationSvc", "GetGuests", T({})));

    const std::string moniker = Call("trademgr", "InitiateTrade", T({I(partnerID)}));
    // The two zeros may be written as 0 or 0L. The only capture is the digits of the last
    // parameter without their L suffix; its value differs from run to run and is needed again for
    // binding.
    const std::regex shape("Object\\('util\\.Moniker', \\('trademgr', 888444, \\(60004420, \\(140000001, " +
                           std::to_string(partnerID) + "\\), 0L?, 0L?, ([0-9]+)L\\), 0\\)\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(moniker, m, shape)) << moniker;
    const int64_t when = std::stoll(m[1]);
    // The parameters repeat those in the moniker, in the same order: station, pair of traders, two
    // zeros and the captured number. Being a lambda, it builds a fresh tree for each bind, so
    // neither bind depends on what happened to the other's argument.
    const auto params = [&] { return T({I(kStation), T({I(kCharacter), I(partnerID)}), Lg(0), Lg(0), Lg(when)}); };

    // Each trader binds the trade over its own connection and sees the empty trade.
    const std::string mine = Bind("trademgr", params());
    const std::string theirs = BindBy(partner, "trademgr", params());
    ASSERT_NE("", mine);
    ASSERT_NE("", theirs);
    // The row of a trade nobody has touched: state, money and items hold one zero per trader, and
    // the list of items is empty. Both sides must get this same text.
    const char* const kList = "Object('util.Row', {'header': ['tradeContainerID', 'traders', 'state', 'money', "
                              "'items'], 'line': [0, [0, 0], [0, 0], [0, 0], []]})";
    EXPECT_EQ(kList, Call("", "List", T({}), mine));
    EXPECT_EQ(kList, CallBy(partner, "", "List", T({}), theirs));
    // Refused: oneself, a character who is not online, and the partner once gone.
    EXPECT_NE(std::string::npos,
              RefusalBy(client, "trademgr", "InitiateTrade", T({I(kCharacter)})).find("trade with yourself"));
    EXPECT_NE(std::string::npos, RefusalBy(client, "trademgr", "InitiateTrade", T({I(140000099)})).find("not online"));
    partner.Close();
    std::string answer;
    // The server notices the closed connection in its own time, so the request is repeated until
    // it is refused. With 50 tries and 100 ms between them, the sleeping adds up to at most about
    // 5 seconds.
    for (int i = 0; i < 50 && answer.find("not online") == std::string::npos; ++i) {
        answer = RefusalBy(client, "trademgr", "InitiateTrade", T({I(partnerID)}));
        if (answer.find("not online") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(std::string::npos, answer.find("not online")) << answer;
    // The closed connection must also take the partner off the guest list, leaving the same single
    // entry as before it joined.
    EXPECT_EQ("[(140000001, 1000044, 0, 0)]", Call("stationSvc", "GetGuests", T({})));
    EXPECT_TRUE(server.IsRunning());
}

}  // namespace
