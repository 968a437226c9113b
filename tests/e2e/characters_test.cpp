/*
 * Runs a real server process for each case and plays a new account against it over the game port,
 * then reads the database and the image port to see what the calls did. The fixture adds the
 * account to the seed, starts the server and logs in; the cases then send calls through Call, or
 * through its wrappers that turn an answer or a refusal into text. The first case follows one
 * character from an empty list through creation to deletion, so its steps depend on their order.
 * The second brackets refused calls between two snapshots of row counts, and the third compares
 * whole answers with a table.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/ServerProcess.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

// The character screen of a fresh account against the real server: the list, the creation
// tables, name checks, the portrait upload, creation with a doll, selection data and
// deletion, over the game port; the rows creation writes, read from the database.
namespace {

using namespace qaxtest;

// A character of the seed that belongs to another account than the one logged in here, used to
// show what the caller may not read or delete.
const uint32_t kSeedCharacter = 140000001;
// The tests turn this into a std::string without giving a length, so it must hold no zero byte.
// The space after \xE0 also matters: a hex escape runs on over every hex digit that follows, and
// the next letter is an "a".
const char* const kPortrait = "\xFF\xD8\xFF\xE0 a fresh pilot's portrait";

// Answers the single value of a query as text. A failed query is recorded together with its SQL
// but does not end the test, because googletest's ASSERT macros cannot be used in a function that
// returns a value.
std::string Value(const std::string& sql)
{
    std::string v;
    EXPECT_TRUE(TestDatabase::QueryValue(sql, v)) << sql;
    return v;
}

// Rows a refused call must leave as they are.
std::string Snapshot()
{
    // Joins four table counts and one corporation's member count into a single string, so that one
    // comparison covers them all. Corporation 1000044 is the one a character created with Doll's
    // values joins. CONCAT answers NULL as soon as one part is NULL, so the corporation's row has
    // to exist.
    return Value("SELECT CONCAT((SELECT COUNT(*) FROM entity), '/', (SELECT COUNT(*) FROM character_), '/',"
                 " (SELECT COUNT(*) FROM entity_attributes), '/', (SELECT COUNT(*) FROM chrEmployment), '/',"
                 " (SELECT memberCount FROM corporation WHERE corporationID = 1000044))");
}

// 9999 stands for "no rowset at all". With 0 instead, a failed call would pass wherever a test
// expects an empty list.
size_t RowCount(const PyRep* rowset)
{
    return rowset != nullptr && rowset->IsObjectEx() ? rowset->AsObjectEx()->list().size() : 9999;
}

// Call is the base of the helpers: Text and Create expect a result, Refusal expects an error
// reply. They record failures without ending the test, so a test that needs a value to go on
// asserts it itself.
class CharacterScreenTest : public testing::Test
{
protected:
    // The order is fixed: the account can only be inserted once the seed is loaded, and the
    // handshake needs both the account and a running server. A failed ASSERT leaves SetUp, and
    // googletest then skips the test body.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ServerProcess::LoadSeed(error)) << error;
        // The password stored here and the one hashed for the handshake below have to stay the
        // same.
        ASSERT_TRUE(TestDatabase::Exec("INSERT INTO account (accountName, password, role)"
                                       " VALUES ('fresh', 'fresh123', 4611686018427387904)"));
        // The insert names no accountID, so it is read back. std::stoul throws on text without a
        // number, which ends SetUp here if the row is missing.
        accountID = static_cast<uint32_t>(std::stoul(Value("SELECT accountID FROM account WHERE accountName = 'fresh'")));
        ASSERT_TRUE(server.Start()) << server.Error();
        ASSERT_TRUE(client.Connect(server.Port())) << client.LastError();
        ASSERT_TRUE(client.Handshake("fresh", PasswordHash("fresh", "fresh123"))) << client.LastError();
    }
    // googletest calls this even after a failed SetUp, when the server may never have come up,
    // hence the check. Exit code 0 means that SIGTERM led to an orderly end; a process killed by a
    // signal gives 128 plus its number.
    void TearDown() override
    {
        if (server.IsRunning()) {
            EXPECT_EQ(0, server.Stop()) << server.Output();
        }
    }

    // The call's result (a new reference; null after an error reply, which error then holds).
    PyRep* Call(const std::string& service, const std::string& method, PyTuple* args = nullptr,
                std::string* error = nullptr)
    {
        // A null args is sent as an empty tuple, which lets the callers leave it out.
        std::unique_ptr<PyPacket> rsp = client.Call(service, method, args != nullptr ? args : new PyTuple(0));
        EXPECT_TRUE(rsp != nullptr) << service << "::" << method << ": " << client.LastError();
        if (rsp == nullptr)
            return nullptr;
        if (rsp->type != CALL_RSP) {
            PyRep* thrown = TestClient::ErrorValue(*rsp);
            // An error reply fails the test unless the caller passed a string to receive it; that
            // pointer is how Refusal announces that it expects one.
            EXPECT_NE(nullptr, error) << service << "::" << method << " refused: " << Repr(thrown);
            if (error != nullptr)
                *error = Texts(thrown);
            // The value is released only after its texts have been copied out.
            PyDecRef(thrown);
            return nullptr;
        }
        return TestClient::CallResult(*rsp);
    }
    // The result in Repr's notation, so that tests can compare it with literals such as "None" or
    // "True". The text is taken before the reference is given up.
    std::string Text(const std::string& service, const std::string& method, PyTuple* args = nullptr)
    {
        PyRep* r = Call(service, method, args);
        const std::string text = Repr(r);
        PyDecRef(r);
        return text;
    }
    // Answers the texts of the error reply. If the call succeeds or gets no reply, a failure is
    // recorded and the string stays empty, so the caller's search for a fragment of the message
    // fails as well.
    std::string Refusal(const std::string& service, const std::string& method, PyTuple* args)
    {
        std::string error;
        PyRep* r = Call(service, method, args, &error);
        EXPECT_EQ(nullptr, r) << Repr(r);
        PyDecRef(r);
        return error;
    }
    // The arguments of CreateCharacterWithDoll. The final 11 is what the first test expects back
    // as career, speciality and school; bloodline 1 is the valid choice, and another number such
    // as 99 is for the failing case.
    static PyTuple* Doll(const char* name, int32_t bloodline = 1)
    {
        return T({W(name), I(bloodline), I(1), I(1), N(), N(), I(11)});
    }
    // Creates a character through "charUnboundMgr" and answers its id (0 on failure).
    uint32_t Create(const char* name)
    {
        // A None result is not null but is no integer either, so it becomes 0 just as an error
        // reply does. The number is copied before the reference is released.
        PyRep* id = Call("charUnboundMgr", "CreateCharacterWithDoll", Doll(name));
        const uint32_t charID = id != nullptr && id->IsInt() ? static_cast<uint32_t>(id->AsInt()->value()) : 0;
        PyDecRef(id);
        return charID;
    }

    ServerProcess server;
    TestClient client;
    // Set by SetUp; the expected character row and the expected answer of "Ping" are built from
    // it.
    uint32_t accountID = 0;
};

// The name and the list serve as markers along the way: "Mira Kessel" is free, then taken, then
// free again, while the list goes from 0 rows to 1 and back to 0.
TEST_F(CharacterScreenTest, CreatesReadsAndDeletesACharacter)
{
    // An empty screen, the creation tables' hints, and the names.
    PyRep* list = Call("charUnboundMgr", "GetCharactersToSelect");
    EXPECT_EQ(0u, RowCount(list));
    PyDecRef(list);
    PyRep* hints = Call("charUnboundMgr", "GetCharCreationInfo");
    ASSERT_TRUE(hints != nullptr && hints->IsDict());
    EXPECT_EQ(17u, hints->AsDict()->size());
    PyDecRef(hints);
    hints = Call("charUnboundMgr", "GetCharNewExtraCreationInfo");
    ASSERT_TRUE(hints != nullptr && hints->IsDict());
    EXPECT_EQ(5u, hints->AsDict()->size());
    PyDecRef(hints);
    // One name that is free, one that a seed character holds, and an empty one.
    EXPECT_EQ("True", Text("charUnboundMgr", "ValidateNameEx", T({W("Mira Kessel")})));
    EXPECT_EQ("False", Text("charUnboundMgr", "ValidateNameEx", T({W("Arlen Voss")})));
    EXPECT_EQ("False", Text("character", "ValidateName", T({W("")})));

    // The portrait, then the character with its possessions.
    EXPECT_EQ("True", Text("photoUploadSvc", "Upload", T({new PyString(std::string(kPortrait))})));
    // The upload has to come first: creation takes over the portrait uploaded before it, and a
    // character created without one has none, as the next test shows.
    const uint32_t id = Create("Mira Kessel");
    ASSERT_NE(0u, id);
    const std::string charID = std::to_string(id);
    // Kept for the check after the deletion. It does not count the character's own row, whose
    // ownerID is 1, so that row is checked separately.
    const std::string owned = "SELECT COUNT(*) FROM entity WHERE ownerID = " + charID;

    EXPECT_EQ("Mira Kessel|1373|1|57", Value("SELECT CONCAT(itemName, '|', typeID, '|', ownerID, '|', flag)"
                                            " FROM entity WHERE itemID = " + charID));
    // The character's locationID is its ship, so the join goes from the character's row to the row
    // it is located in. The ship in turn lies in station 60004420.
    EXPECT_EQ("Mira Kessel's Ship|601|60004420|4",
              Value("SELECT CONCAT(s.itemName, '|', s.typeID, '|', s.locationID, '|', s.flag) FROM entity c"
                    " JOIN entity s ON s.itemID = c.locationID WHERE c.itemID = " + charID));
    // Each entry is type:flag:customInfo in order of creation id, so "2046:4:" ends in a colon
    // because its customInfo is empty. GROUP_CONCAT drops a row with a NULL part, so a NULL
    // customInfo would make the entry vanish.
    EXPECT_EQ("2046:4:,34:4:,164:400:active",
              Value("SELECT GROUP_CONCAT(typeID, ':', flag, ':', customInfo ORDER BY itemID) FROM entity"
                    " WHERE ownerID = " + charID + " AND locationID = 60004420 AND typeID <> 601"));
    // Race 1's skills at their levels and points; the bloodline's attributes plus the ancestry's.
    EXPECT_EQ("3300:1:250,3327:2:2828",
              Value("SELECT GROUP_CONCAT(e.typeID, ':', l.valueInt, ':', FLOOR(p.valueFloat) ORDER BY e.typeID)"
                    " FROM entity e JOIN entity_attributes l ON l.itemID = e.itemID AND l.attributeID = 280"
                    " JOIN entity_attributes p ON p.itemID = e.itemID AND p.attributeID = 276"
                    " WHERE e.locationID = " + charID + " AND e.flag = 7"));
    // The expected sums come from the tables themselves. Their order, charisma, intelligence,
    // memory, perception, willpower, has to match attributeIDs 164 to 168, and the commas match
    // GROUP_CONCAT's default separator.
    EXPECT_EQ(Value("SELECT CONCAT(b.charisma + a.charisma, ',', b.intelligence + a.intelligence, ',',"
                    " b.memory + a.memory, ',', b.perception + a.perception, ',', b.willpower + a.willpower)"
                    " FROM chrBloodlines b, chrAncestries a WHERE b.bloodlineID = 1 AND a.ancestryID = 1"),
              Value("SELECT GROUP_CONCAT(valueInt ORDER BY attributeID) FROM entity_attributes WHERE itemID = " +
                    charID + " AND attributeID BETWEEN 164 AND 168"));
    EXPECT_EQ(std::to_string(accountID) + "|1|11|11|11|1000044|60004420|30001407|No Title|6665999872",
              Value("SELECT CONCAT(accountID, '|', gender, '|', careerID, '|', careerSpecialityID, '|', schoolID, '|',"
                    " corporationID, '|', stationID, '|', solarSystemID, '|', title, '|', balance) FROM character_"
                    " WHERE characterID = " + charID));
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM chrEmployment WHERE characterID = " + charID));

    // The portrait is served on the image port.
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + std::string(kPortrait),
              HttpRequest(server.Port() + 1, "GET /Character/" + charID + "_128.jpg HTTP/1.0\r\n\r\n"));

    // The screen shows it; another account's character is not the caller's to see.
    list = Call("character", "GetCharactersToSelect");
    EXPECT_EQ(1u, RowCount(list));
    PyDecRef(list);
    PyRep* info = Call("charUnboundMgr", "GetCharacterToSelect", T({I(static_cast<int32_t>(id))}));
    EXPECT_EQ(1u, RowCount(info));
    PyDecRef(info);
    EXPECT_EQ("None", Text("charUnboundMgr", "GetCharacterToSelect", T({I(kSeedCharacter)})));
    const std::string publicInfo = Text("charMgr", "GetPublicInfo", T({I(static_cast<int32_t>(id))}));
    EXPECT_NE(std::string::npos, publicInfo.find("'characterName': u'Mira Kessel'")) << publicInfo;
    EXPECT_EQ("False", Text("charUnboundMgr", "ValidateNameEx", T({W("Mira Kessel")})));

    // Deleting another account's character does nothing; deleting one's own takes everything.
    const std::string seedRows = Value("SELECT COUNT(*) FROM entity WHERE ownerID = 140000001");
    EXPECT_EQ("None", Text("character", "PrepareCharacterForDelete", T({I(kSeedCharacter)})));
    EXPECT_EQ(seedRows, Value("SELECT COUNT(*) FROM entity WHERE ownerID = 140000001"));
    // Read while the new character is still a member, so the deletion must lower it by exactly
    // one.
    const std::string members = Value("SELECT memberCount FROM corporation WHERE corporationID = 1000044");
    // One's own character is gone as soon as this call returns, and the answer is a long instead
    // of None. The checks below read the tables directly afterwards.
    PyRep* when = Call("character", "PrepareCharacterForDelete", T({I(static_cast<int32_t>(id))}));
    ASSERT_NE(nullptr, when);
    EXPECT_TRUE(when->IsLong());
    PyDecRef(when);
    EXPECT_EQ("0", Value(owned));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID = " + charID));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM character_ WHERE characterID = " + charID));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM chrEmployment WHERE characterID = " + charID));
    EXPECT_EQ(std::to_string(std::stoi(members) - 1),
              Value("SELECT memberCount FROM corporation WHERE corporationID = 1000044"));
    list = Call("charUnboundMgr", "GetCharactersToSelect");
    EXPECT_EQ(0u, RowCount(list));
    PyDecRef(list);
    // The name is free again, for either service.
    EXPECT_EQ("True", Text("charUnboundMgr", "ValidateNameEx", T({W("Mira Kessel")})));
    EXPECT_EQ("True", Text("character", "ValidateNameEx", T({W("Mira Kessel")})));
}

// One snapshot before and one after cover the whole run of refused calls; the messages are matched
// by fragments only.
TEST_F(CharacterScreenTest, RefusedCreationsLeaveTheDatabaseAsItWas)
{
    const std::string before = Snapshot();
    // Taken (by another account's character), empty, too long: refused with a reason.
    EXPECT_NE(std::string::npos,
              Refusal("charUnboundMgr", "CreateCharacterWithDoll", Doll("Arlen Voss")).find("already taken"));
    EXPECT_NE(std::string::npos, Refusal("charUnboundMgr", "CreateCharacterWithDoll", Doll("")).find("1 to 248"));
    EXPECT_NE(std::string::npos,
              Refusal("character", "CreateCharacter2", T({W(""), I(1), I(1), I(1), D({})})).find("1 to 248"));
    // The two sides of the limit: 248 characters pass and 249 fail. The longest name is only
    // validated, never created, so it does not disturb the snapshot.
    const std::string longest(248, 'x'), tooLong(249, 'x');
    EXPECT_EQ("True", Text("charUnboundMgr", "ValidateNameEx", T({W(longest.c_str())})));
    EXPECT_EQ("False", Text("charUnboundMgr", "ValidateNameEx", T({W(tooLong.c_str())})));
    EXPECT_NE(std::string::npos,
              Refusal("charUnboundMgr", "CreateCharacterWithDoll", Doll(tooLong.c_str())).find("1 to 248"));
    // A bloodline without a character type answers None.
    EXPECT_EQ("None", Text("charUnboundMgr", "CreateCharacterWithDoll", Doll("Nobody Here", 99)));
    // A portrait above the limit is refused and keeps none.
    const std::string big(1024 * 1024 + 1, 'p');
    // The upload is 1024 * 1024 + 1 = 1048577 bytes, one more than the limit the message names. An
    // argument that is no string, as in the next call, gets None rather than an error.
    EXPECT_NE(std::string::npos, Refusal("photoUploadSvc", "Upload", T({new PyString(big)})).find("at most 1048576"));
    EXPECT_EQ("None", Text("photoUploadSvc", "Upload", T({I(5)})));
    EXPECT_EQ(before, Snapshot());

    // A creation without an upload has no portrait; the same name a second time is refused.
    const uint32_t id = Create("Tomas Rell");
    ASSERT_NE(0u, id);
    // Finding the text at position 0 means the response starts with it: a redirect in place of the
    // 200 an uploaded portrait gets. It also shows that the refused upload above was not kept for
    // this character.
    EXPECT_EQ(0u, HttpRequest(server.Port() + 1, "GET /Character/" + std::to_string(id) + "_512.jpg HTTP/1.0\r\n\r\n")
                      .find("HTTP/1.0 301"));
    // The creation has changed the counts, so the second refusal needs a snapshot of its own.
    const std::string after = Snapshot();
    EXPECT_NE(std::string::npos,
              Refusal("character", "CreateCharacter2", T({W("Tomas Rell"), I(1), I(1), I(1), D({})}))
                  .find("already taken"));
    EXPECT_EQ(after, Snapshot());
}

TEST_F(CharacterScreenTest, StubCallsAnswerTheirFixedValues)
{
    // A null args stands for a call without arguments. The answer is a std::string because the one
    // for "Ping" is only known at run time.
    struct Stub {
        const char* service;
        const char* method;
        PyTuple* args;
        std::string answer;
    };
    const std::string account = std::to_string(accountID);
    // Answers are compared in full, so an empty rowset still fixes the names and order of its
    // columns.
    const Stub stubs[] = {
        {"charUnboundMgr", "GetCharacterInfo", nullptr, "None"},
        {"charUnboundMgr", "IsUserReceivingCharacter", nullptr, "False"},
        {"charUnboundMgr", "DeleteCharacter", nullptr, "None"},
        {"charUnboundMgr", "PrepareCharacterForDelete", nullptr, "None"},
        {"charUnboundMgr", "CancelCharacterDeletePrepare", nullptr, "None"},
        {"character", "GetCharNewExtraCreationInfo", nullptr, "{}"},
        {"character", "LogStartOfCharacterCreation", nullptr, "None"},
        {"character", "CancelCharacterDeletePrepare", T({I(5)}), "None"},
        {"character", "Ping", nullptr, account},
        {"character", "GetRecentShipKillsAndLosses", nullptr,
         "Object('util.Rowset', {'header': ['killID', 'solarSystemID', 'victimCharacterID', 'victimCorporationID',"
         " 'victimAllianceID', 'victimFactionID', 'victimShipTypeID', 'finalCharacterID', 'finalCorporationID',"
         " 'finalAllianceID', 'finalFactionID', 'finalShipTypeID', 'finalWeaponTypeID', 'killBlob', 'killTime',"
         " 'victimDamageTaken', 'finalSecurityStatus', 'finalDamageDone', 'moonID'], 'RowClass': Token:util.Row,"
         " 'lines': []})"},
        {"charMgr", "GetTopBounties", nullptr,
         "Object('util.Rowset', {'header': ['characterID', 'ownerName', 'bounty', 'online'],"
         " 'RowClass': Token:util.Row, 'lines': []})"},
        {"charMgr", "GetOwnerNoteLabels", nullptr, "ObjectEx"},
        {"charMgr", "GetContactList", nullptr, "Object('util.KeyVal', {'addresses': ObjectEx, 'blocked': ObjectEx})"},
        {"certificateMgr", "GetMyCertificates", nullptr,
         "Object('util.Rowset', {'header': ['certificateID', 'grantDate', 'visiblityFlags'],"
         " 'RowClass': Token:util.Row, 'lines': []})"},
        {"certificateMgr", "GrantCertificate", T({I(5)}), "None"},
        {"certificateMgr", "BatchCertificateGrant", T({L({I(5), I(7)})}), "[]"},
        {"certificateMgr", "BatchCertificateUpdate", T({D({{I(7), I(1)}, {I(5), I(0)}})}), "None"},
        {"paperDollServer", "GetPaperDollData", T({I(1)}), "None"},
        {"paperDollServer", "ConvertAndSavePaperDoll", nullptr, "None"},
        {"paperDollServer", "UpdateExistingCharacterFull", nullptr, "None"},
        {"paperDollServer", "UpdateExistingCharacterLimited", nullptr, "None"},
        {"paperDollServer", "GetPaperDollPortraitDataFor", T({I(1)}), "None"},
    };
    for (const Stub& s : stubs)
        EXPECT_EQ(s.answer, Text(s.service, s.method, s.args)) << s.service << "::" << s.method;

    // The skill manager's bound object: its fixed answers, and None for what needs a character.
    const std::string bind = Text("skillMgr", "MachoBindObject", T({N(), N()}));
    // The bound object's id is cut out of the answer's text, from "N=888444:" up to the closing
    // quote; "'N=888444:7'" would give N=888444:7. The ASSERT has to come before substr, which
    // throws on a start of npos.
    const size_t at = bind.find("N=888444:");
    ASSERT_NE(std::string::npos, at) << bind;
    const std::string bound = bind.substr(at, bind.find('\'', at) - at);
    // These go straight to CallBound, where nothing replaces a null args, so calls without
    // arguments carry an explicit empty tuple.
    const struct {
        const char* method;
        PyTuple* args;
        std::string answer;
    } boundStubs[] = {
        {"CharStartTrainingSkillByTypeID", T({I(3300)}), "None"},
        {"CharAddImplant", T({I(1)}), "None"},
        {"RemoveImplantFromCharacter", T({I(1)}), "None"},
        {"GetSkillHistory", T({}),
         "Object('util.Rowset', {'header': ['logDateTime', 'eventID', 'skillTypeID', 'relativePoints',"
         " 'absolutePoints'], 'RowClass': Token:util.Row, 'lines': []})"},
        {"GetSkillQueueAndFreePoints", T({}), "None"},
        {"GetEndOfTraining", T({}), "None"},
        {"SaveSkillQueue", T({L({})}), "None"},
    };
    for (const auto& s : boundStubs) {
        std::unique_ptr<PyPacket> rsp = client.CallBound(bound, s.method, s.args);
        ASSERT_TRUE(rsp != nullptr && rsp->type == CALL_RSP) << s.method;
        PyRep* value = TestClient::CallResult(*rsp);
        EXPECT_EQ(s.answer, Repr(value)) << s.method;
        PyDecRef(value);
    }

    // Lists above their bounds are refused whole.
    PyList* ids = new PyList();
    // 1001 entries exceed both limits tested below, 250 and 1000, the latter by one. They all
    // repeat one id, so the limits must apply to the list's length and not to the number of
    // different ids.
    for (int i = 0; i < 1001; ++i)
        ids->AddItem(I(kSeedCharacter));
    // The same list goes into two argument tuples, so it needs a reference for each; otherwise the
    // second call could use a list already freed with the first.
    PyIncRef(ids);
    EXPECT_NE(std::string::npos,
              Refusal("character", "GetCharacterAppearanceList", T({ids})).find("At most 250 characters at a time."));
    EXPECT_NE(std::string::npos,
              Refusal("certificateMgr", "BatchCertificateGrant", T({ids})).find("At most 1000 certificates"));

    // The cached certificate tables.
    for (const char* method : {"GetCertificateCategories", "GetCertificateClasses",
                               "GetAllShipCertificateRecommendations"})
        EXPECT_EQ(0u, Text("certificateMgr", method).find("Object('objectCaching.CachedMethodCallResult'")) << method;
}

}  // namespace
