/*
 * Pins the visible behaviour of the packet message classes: the exact log text of a failed decode,
 * the fields such a decode leaves behind, the shape that encoding builds, the dump lines and what
 * a copy shares. Most tests build a small value tree, run it through a message class, and compare
 * log lines captured by Logged or the Repr text of the result. Trees are reference counted by
 * hand. Decode given a plain pointer leaves the input with the test, which must release it, while
 * Decode given a pointer's address consumes it. The expected strings are compared in full, so
 * rewording a message in a packet class breaks tests here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qax-common/packets/Account.h"
#include "qax-common/packets/AssortedService.h"
#include "qax-common/packets/Authentication.h"
#include "qax-common/packets/Bind.h"
#include "qax-common/packets/Handshake.h"
#include "qax-common/packets/Inventory.h"
#include "qax-common/packets/ObjectCache.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/SessionChange.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/packets/Skill.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// Nested values that have no field name are reported with a number that follows their place in the
// layout. The util_Rowset rows show string_1, dict2, list_3 and token_4 in that order, so changing
// a layout can change the names expected here. Named fields are reported by field name even when
// the dict key differs: the entry under 'payload' in macho_WrongMachoNode is reported as nodeID.
TEST(MessageClasses, FailureTexts)
{
    // Every decode runs while this array is initialised, before the first comparison. The rows
    // also pin which error wins: a util_Rowset with a bad header element and no 'lines' entry
    // reports the element, because entries that are present are checked before missing ones.
    // Positions in messages count from 0 and are not keys, so {5: 1, 7: None} reports Value 1.
    // Types are matched strictly: a Long is refused for an int, and an Integer for a boolean or a
    // real.
    const struct {
        std::string got, want;
    } cases[] = {
        {DecodeFailure<NetCommand_QC>(I(1)), "Decode NetCommand_QC failed: tuple0 is the wrong type: Integer"},
        {DecodeFailure<VersionExchangeClient>(T({I(1), I(2), I(3), R(4), I(5), S("v"), N()})),
         "Decode VersionExchangeClient failed: tuple0 is the wrong size: expected 6, but got 7"},
        {DecodeFailure<VersionExchangeClient>(T({I(1), I(2), I(3), I(6), I(5), S("v")})),
         "Decode VersionExchangeClient failed: version_number is not a real: Integer"},
        {DecodeFailure<CallMarkMessagesRead>(T({I(5)})), "Decode CallMarkMessagesRead failed: list1 is not a list: Integer"},
        {DecodeFailure<CallMarkMessagesRead>(T({L({I(1), I(2)})})),
         "Decode CallMarkMessagesRead failed: list1 is the wrong size: expected 1, but got 2"},
        {DecodeFailure<util_Row>(T({})), "Decode util_Row failed: obj_0 is the wrong type: Tuple"},
        {DecodeFailure<NetCommand_QC>(T({N(), S("qc")})), "Decode NetCommand_QC failed: expected string_1 to be 'QC', but it's 'qc'"},
        {DecodeFailure<NetCommand_QC>(T({N(), I(5)})), "Decode NetCommand_QC failed: string_1 is not a string: Integer"},
        {DecodeFailure<NetCommand_QC>(T({S("QC"), N()})), "Decode NetCommand_QC failed: expecting a None but got a String"},
        {DecodeFailure<NetCommand_VK>(T({N(), S("VK")})),
         "Decode NetCommand_VK failed: tuple0 is the wrong size: expected 3, but got 2"},
        {DecodeFailure<util_Rowset>(Obj("util.Rowset", D({{S("header"), L({})}, {S("RowClass"), S("util.Row")}}))),
         "Decode util_Rowset failed: token_4 is not a token: String"},
        {DecodeFailure<util_Rowset>(Obj("util.Rowset", D({{S("header"), L({})}, {S("RowClass"), Tk("x")}}))),
         "Decode util_Rowset failed: expected token_4 to be 'util.Row', but it's 'x'"},
        {DecodeFailure<util_Rowset>(Obj("util.Rowset", D({{S("header"), L({})}, {S("RowClass"), Tk("util.Row")}}))),
         "Decode util_Rowset failed: Missing dict entry 'lines' in dict2"},
        {DecodeFailure<util_Rowset>(Obj("util.Rowset", D({{S("header"), L({I(3)})}}))),
         "Decode util_Rowset failed: Element 0 in list list_3 is not a string: Integer"},
        {DecodeFailure<util_Rowset>(Obj("util.Row", D({}))),
         "Decode util_Rowset failed: expected string_1 to be 'util.Rowset', but it's 'util.Row'"},
        {DecodeFailure<RspGetCharCreationInfo>(T({I(5)})), "Decode RspGetCharCreationInfo failed: ss_1 is not a substream: Integer"},
        {DecodeFailure<RspGetCharCreationInfo>(T({new PySubStream(new PyBuffer(3, 0xAB))})),
         "Decode RspGetCharCreationInfo failed: Unable to decode ss_1"},
        {DecodeFailure<RspGetCharCreationInfo>(T({SS(D({{I(7), N()}}))})),
         "Decode RspGetCharCreationInfo failed: Key 0 in dict dict_2 is not a string: Integer"},
        {DecodeFailure<ServerNotification>(T({T({I(0), SS(T({L({}), S("m"), T({}), D({{I(1), N()}})}))}), N()})),
         "Decode ServerNotification failed: Key 0 in dict dict_4 is not a string: Integer"},
        {DecodeFailure<ServerNotification>(T({T({I(0), SS(T({L({}), S("m"), T({}), D({})}))}), I(1)})),
         "Decode ServerNotification failed: expecting a None but got a Integer"},
        {DecodeFailure<util_IndexRowset>(Obj("util.IndexRowset", D({{S("header"), L({})}, {S("RowClass"), Tk("util.Row")},
                                                                    {S("idName"), S("id")}, {S("items"), D({{S("k"), N()}})}}))),
         "Decode util_IndexRowset failed: Key 0 in dict dict_5 is not an integer: String"},
        {DecodeFailure<BoundObject>(I(1)), "Decode BoundObject failed: ss_0 is not a substruct: Integer"},
        {DecodeFailure<CryptoAPIRequestParams>(L({})), "Decode CryptoAPIRequestParams failed: dict0 is the wrong type: List"},
        {DecodeFailure<CryptoAPIRequestParams>(D({{I(1), I(1)}})),
         "Decode CryptoAPIRequestParams failed: a key in dict0 is the wrong type: Integer"},
        {DecodeFailure<macho_WrongMachoNode>(Obj("macho.WrongMachoNode", D({{S("payload"), I(1)}, {S("extra"), I(2)}}))),
         "Decode macho_WrongMachoNode failed: Unknown key string 'extra' in dict2"},
        {DecodeFailure<macho_WrongMachoNode>(Obj("macho.WrongMachoNode", D({{S("payload"), S("x")}}))),
         "Decode macho_WrongMachoNode failed: nodeID is not an int: String"},
        {DecodeFailure<CryptoAPIRequestParams>(D({{S("signing_hashmethod"), S("x")}, {S("crypting_sessionkeylength"), I(1)},
                                                  {S("crypting_securityprovidertype"), S("p")}})),
         "Decode CryptoAPIRequestParams failed: Missing dict entry 'crypting_sessionkey' in dict0"},
        {DecodeFailure<Call_SingleIntegerArg>(T({Lg(5)})), "Decode Call_SingleIntegerArg failed: arg is not an int: Long"},
        {DecodeFailure<CallSelectCharacterID>(T({I(5), S("yes"), N()})),
         "Decode CallSelectCharacterID failed: loadTutorialDungeon is not a boolean: String"},
        {DecodeFailure<Call_SingleBoolArg>(T({I(1)})), "Decode Call_SingleBoolArg failed: arg is not a boolean: Integer"},
        {DecodeFailure<Call_SingleStringArg>(T({W("x")})), "Decode Call_SingleStringArg failed: arg is not a string: WString"},
        {DecodeFailure<CallCreateCharacter2>(T({S("n"), I(1), I(1), I(1), D({})})),
         "Decode CallCreateCharacter2 failed: name is not a wide string: String"},
        {DecodeFailure<Call_SaveSkillQueue>(T({I(5)})), "Decode Call_SaveSkillQueue failed: queue is not a list: Integer"},
        {DecodeFailure<CallMachoBindObject_call>(T({S("m"), L({}), D({})})),
         "Decode CallMachoBindObject_call failed: arguments is not a tuple: List"},
        {DecodeFailure<CryptoRequestPacket>(T({S("placebo"), I(1)})),
         "Decode CryptoRequestPacket failed: keyParams is not a dict: Integer"},
        {DecodeFailure<NotifyOnAggressionChange>(T({I(0), D({{S("a"), I(1)}})})),
         "Decode NotifyOnAggressionChange failed: Key 0 in dict dict_1 is not an integer: String"},
        {DecodeFailure<Call_BatchCertificateUpdate>(T({D({{I(5), I(1)}, {I(7), N()}})})),
         "Decode Call_BatchCertificateUpdate failed: Value 1 in dict dict_1 is not Int: None"},
        {DecodeFailure<Call_BatchCertificateUpdate>(T({D({{S("5"), I(1)}})})),
         "Decode Call_BatchCertificateUpdate failed: Key 0 in dict dict_1 is not Int: String"},
        {DecodeFailure<RspGetCashBalance>(T({SS(I(5))})), "Decode RspGetCashBalance failed: credits is not a real: Integer"},
        {DecodeFailure<objectCaching_CachedObject>(
             Obj("objectCaching.CachedObject", T({T({Lg(1), I(2)}), N(), I(1), I(0), I(7), I(0), N()}))),
         "Decode objectCaching_CachedObject failed: pickle is not a buffer: Integer"},
        {DecodeFailure<CryptoChallengePacket>(T({S("c"), D({{S("user_password"), S("secret")}})})),
         "Decode CryptoChallengePacket failed: user_password is the wrong type: String"},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run shows every text
    // that differs.
    for (const auto& c : cases)
        EXPECT_EQ(c.want, c.got);
}

// When a nested message fails, it logs its own reason first, and the enclosing message then adds
// which member it could not decode. Both lines are needed to trace a failure from the outer packet
// down to the bad value.
TEST(MessageClasses, ElementFailureLogsBothLines)
{
    // The substream itself is valid; only the object type inside is wrong, util.Row where
    // util.Rowset is required. This gets the decode past the outer checks and into the nested
    // class.
    PyRep* in = T({SS(Obj("util.Row", D({})))});
    const auto lines = Logged([&] {
        RspGetCharactersToSelect r;
        EXPECT_FALSE(r.Decode(in));
    });
    // Decode only borrowed the tree, so it is released here. Doing so before the ASSERT matters,
    // because a failed ASSERT returns from the test at once.
    PyDecRef(in);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("Decode util_Rowset failed: expected string_1 to be 'util.Rowset', but it's 'util.Row'", lines[0]);
    EXPECT_EQ("Decode RspGetCharactersToSelect failed: unable to decode element chars", lines[1]);
}

TEST(MessageClasses, PartialDecodeKeepsWhatWasStored)
{
    Call_SingleIntList c;
    // The string in the middle stops the decode after 1 has been stored and before 3 is reached.
    PyTuple* in = T({L({I(1), S("x"), I(3)})});
    // The cast selects the borrowing form, which keeps the tuple alive for the consuming call
    // further down.
    Logged([&] { EXPECT_FALSE(c.Decode(reinterpret_cast<PyRep*>(in))); });
    // A failed decode does not roll back, so callers must not treat the fields as untouched after
    // a false result.
    EXPECT_EQ(std::vector<int32_t>({1}), c.ints);
    // The consuming forms release the input and null the caller's pointer whatever the result.
    EXPECT_FALSE(c.Decode(&in));
    EXPECT_EQ(nullptr, in);
    PyRep* ok = T({L({I(4), I(5)})});
    EXPECT_TRUE(c.Decode(&ok));
    EXPECT_EQ(nullptr, ok);
    // A new decode replaces the list instead of appending to it: the 1 left by the failed attempts
    // is gone.
    EXPECT_EQ(std::vector<int32_t>({4, 5}), c.ints);

    // A shared member is null after a failed decode; destroying releases nothing twice.
    Call_SaveSkillQueue q;
    // This first decode must succeed so that queue holds a list; otherwise the null check below
    // would prove nothing about the failed decode clearing it.
    PyRep* good = T({L({I(1)})});
    EXPECT_TRUE(q.Decode(good));
    PyRep* bad = T({I(5)});
    Logged([&] { EXPECT_FALSE(q.Decode(bad)); });
    EXPECT_EQ(nullptr, q.queue);
    PyDecRef(good);
    PyDecRef(bad);
}

TEST(MessageClasses, OptionalMarkers)
{
    // None and a number are both accepted for quantity. A fresh object encodes 0, but decoding (9,
    // None) stores 1 and still encodes None again, so the value read from the field is not what
    // goes back out.
    Call_Add_2 a;
    PyTuple* out = a.Encode();
    EXPECT_EQ("(0, 0)", Repr(out));
    PyDecRef(out);
    PyRep* in = T({I(9), N()});
    EXPECT_TRUE(a.Decode(&in));
    EXPECT_EQ(1, a.quantity);
    out = a.Encode();
    EXPECT_EQ("(9, None)", Repr(out));
    PyDecRef(out);

    // The None entries read as 0 in the field yet encode as None, while the last entry, a real 0,
    // stays 0. The date arrives as a plain integer and leaves as a long, hence -5L, so a round
    // trip keeps the value but not the type.
    Call_GetJournal j;
    PyRep* jin = T({I(1), I(-5), N(), N(), N(), I(0)});
    EXPECT_TRUE(j.Decode(&jin));
    EXPECT_EQ(-5, j.fromDate);
    EXPECT_EQ(0, j.refTypeID);
    out = j.Encode();
    EXPECT_EQ("(1, -5L, None, None, None, 0)", Repr(out));
    PyDecRef(out);

    // Only two of the four values are set; the other two encode as None without being touched. The
    // outer parentheses are a one-element tuple around the four.
    NotifyOnCharNowInStation n;
    n.charID = 5;
    n.corpID = 7;
    out = n.Encode();
    EXPECT_EQ("((5, 7, None, None))", Repr(out));
    PyDecRef(out);
}

// Encoding an object whose pointer members are still null does not fail. It logs a warning for the
// member and puts an empty value or None in its place, so the result keeps its full shape.
TEST(MessageClasses, EncodeWarningsAndShapes)
{
    SessionChangeNotification scn;
    PyTuple* out = nullptr;
    auto lines = Logged([&] { out = scn.Encode(); });
    EXPECT_EQ(std::vector<std::string>{"Encode SessionChangeNotification: changes is NULL! hacking in an empty dict."}, lines);
    EXPECT_EQ("((0, {}), [])", Repr(out));
    PyDecRef(out);

    // The warnings come in element order. The last element, the dict, is also empty but causes no
    // warning.
    ServerNotification sn;
    lines = Logged([&] { out = sn.Encode(); });
    EXPECT_EQ((std::vector<std::string>{"Encode ServerNotification: elements is NULL! hacking in an empty list.",
                                        "Encode ServerNotification: arguments is NULL! hacking in an empty tuple."}),
              lines);
    EXPECT_EQ("((0, SubStream(([], '', (), {}))), None)", Repr(out));
    PyDecRef(out);

    CryptoServerHandshake hs;
    lines = Logged([&] { PyDecRef(hs.Encode()); });
    // Guards the index below. Only the first warning is compared, so further ones do not matter to
    // this test.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Encode CryptoServerHandshake: func_marshaled_code is NULL! hacking in a PyNone", lines[0]);

    objectCaching_CachedObject co;
    // The result is released inside the lambda because only the log matters here. The search that
    // follows accepts the pickle warning at any position among the others.
    lines = Logged([&] { PyDecRef(co.Encode()); });
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "Encode objectCaching_CachedObject: pickle is NULL! hacking in an empty buffer."));

    // Only the service and method are set; the two leading strings come from the class itself.
    MethodCallID id;
    id.service = "config";
    id.method = "GetUnits";
    out = id.Encode();
    EXPECT_EQ("('Method Call', 'server', ('config', 'GetUnits'))", Repr(out));
    PyDecRef(out);

    util_IndexRowset ir;
    ir.header = {"a"};
    ir.idName = "a";
    // The map entry takes over this reference, so the test never releases the value itself.
    ir.items[3] = I(1);
    PyObject* o = ir.Encode();
    EXPECT_EQ("Object('util.IndexRowset', {'header': ['a'], 'RowClass': Token:util.Row, 'idName': 'a', 'items': {3: 1}})",
              Repr(o));
    // Decoding what was just encoded checks that both directions agree on the layout, including
    // the integer key 3. The object is borrowed and released afterwards.
    util_IndexRowset back;
    EXPECT_TRUE(back.Decode(o));
    EXPECT_EQ(1u, back.items.size());
    PyDecRef(o);
}

TEST(MessageClasses, DumpLines)
{
    // The log type is switched on only around the dumps and off again before the comparison, so
    // later tests do not run with it enabled.
    LogTypeEnable(COLLECT__PACKET_DUMP);
    Call_SingleIntList c;
    c.ints = {-1, 2};
    Call_SingleIntegerArg a;
    // A single integer argument is dumped as unsigned 32-bit, so -1 appears as 4294967295 (2^32 -
    // 1). The list dump prints its elements signed, so the same value appears there as -1.
    a.arg = -1;
    NetCommand_VK vk;
    // The expected dump has only the class name and the fixed 'VK' string, so the key set here
    // must not show up in the log.
    vk.vipKey = "topsecret";
    const auto lines = Logged([&] {
        c.Dump(COLLECT__PACKET_DUMP, "> ");
        a.Dump(COLLECT__PACKET_DUMP, "> ");
        vk.Dump(COLLECT__PACKET_DUMP, "");
    });
    LogTypeDisable(COLLECT__PACKET_DUMP);
    EXPECT_EQ((std::vector<std::string>{"> Call_SingleIntList", "> ints: Integer list with 2 entries", ">    [00] -1",
                                        ">    [01] 2", "> Call_SingleIntegerArg", "> arg=4294967295", "NetCommand_VK",
                                        "String 'VK'"}),
              lines);
}

TEST(MessageClasses, CopiesShareOrCopyPerKind)
{
    // Copying must cope with a null pointer member, the state of a freshly built object, and leave
    // the copy null too.
    Call_FollowBall empty;
    Call_FollowBall copy(empty);
    EXPECT_EQ(nullptr, copy.distance);

    PyRep* dist = I(500);
    Call_FollowBall f;
    f.distance = dist;  // member takes the reference
    Call_FollowBall g(f);
    EXPECT_EQ(dist, g.distance);  // raw is shared
    // One reference belongs to the first object's member and the copy added the second. Each
    // object can then release its own when it is destroyed.
    EXPECT_EQ(2u, dist->GetRefCount());

    Call_SaveSkillQueue q;
    q.queue = L({I(1)});
    // Assignment is tested here, whereas the copies above went through the copy constructor.
    Call_SaveSkillQueue r;
    r = q;
    EXPECT_NE(q.queue, r.queue);  // lists are copied
    EXPECT_EQ(1u, r.queue->size());

    // Decoding a map member into an object that holds entries releases the old values.
    Notify_OnRemoteMessage m;
    // This entry must vanish: decoding replaces the map rather than merging into it, so {old}
    // becomes {error} and the size stays 1.
    m.args["old"] = I(1);
    PyRep* in = T({S("CustomError"), D({{S("error"), S("text")}})});
    EXPECT_TRUE(m.Decode(&in));
    EXPECT_EQ(1u, m.args.size());
    EXPECT_EQ(1u, m.args.count("error"));
}

}  // namespace
