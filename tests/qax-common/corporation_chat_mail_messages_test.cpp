// Corporation, mail, lookup and chat messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qax-common/packets/Chat.h"
#include "qax-common/packets/CorporationApplication.h"
#include "qax-common/packets/CorporationMember.h"
#include "qax-common/packets/CorporationNotify.h"
#include "qax-common/packets/CorporationOffice.h"
#include "qax-common/packets/CorporationQuery.h"
#include "qax-common/packets/Lookup.h"
#include "qax-common/packets/Mail.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// Pins how packet classes for corporations, mail, lookups and chat read, write, print and copy
// themselves, using small hand-built Python object trees. Failure cases feed a malformed tree to
// Decode and compare the whole log message, so the element names inside the messages are fixed by
// these tests too. Encode cases compare the printed tree and the exact warnings, and round trips
// decode a tree and encode it again to show which values change form on the way. The remaining
// tests cover what a member holds after a failed decode, separate senders in copies, and dumps
// that leave out passwords.
typedef std::vector<std::string> Lines;

// The root must be an object whose arguments are a dict, as with util.Row and util.Rowset. The
// mail reply is a tuple of such objects, so its callers pass item 0. The result is still part of
// the tree: setting a key in it changes what a later Decode sees.
PyDict* ArgsDict(PyRep* obj) { return obj->AsObject()->GetArgs()->AsDict(); }

// The encoding of a default object, warnings dropped.
template <typename C>
PyRep* DefaultTree()
{
    C c;
    PyRep* out = nullptr;
    // Logged returns the log lines and not the tree, so the lambda passes the tree out through the
    // captured pointer. The tree is used after c has gone out of scope.
    Logged([&] { out = c.Encode(); });
    return out;
}

// Every dump line of fn, with the dump type switched on.
template <typename Fn>
Lines Dumped(Fn fn)
{
    // The type is on just while fn runs. The lines go into a local first, so that the type can be
    // switched off again before returning and later captures do not pick up dump output.
    LogTypeEnable(COLLECT__PACKET_DUMP);
    const Lines lines = Logged(fn);
    LogTypeDisable(COLLECT__PACKET_DUMP);
    return lines;
}

// A sender that decodes: no alliance, corporation 1, then character 2 named Bob, then the roles
// and a closing None. The roles are given as plain integers 3 and 4, which the long fields accept.
// Having a good sender here lets the OnLSC_JoinChannel case get past it and fail on the tuple that
// follows.
PyRep* SenderTuple() { return T({N(), I(1), L({I(2), S("Bob"), I(1378)}), I(3), I(4), N()}); }

// Looks for text inside single lines, so a match cannot span two of them. With no lines at all the
// result is false, which means that a check for absence needs a second check that something was
// logged.
bool AnyLineHas(const Lines& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Packets with many fields start from their default encoding and get one part changed, so that the
// decode gets as far as that part. Smaller packets are written out in full.
TEST(CorporationChatMailMessages, FailureTexts)
{
    PyRep* corpChanged = DefaultTree<Notify_OnCorporaionChanged>();
    // Replaces the whole old and new pair. None is accepted as the old value, so the failure names
    // taxRateNew: an integer is not taken for a real.
    corpChanged->AsTuple()->GetItem(1)->AsDict()->SetItemString("taxRate", T({N(), I(1)}));
    PyRep* corpExtra = DefaultTree<Notify_OnCorporaionChanged>();
    corpExtra->AsTuple()->GetItem(1)->AsDict()->SetItemString("extra", T({N(), N()}));
    PyRep* member = DefaultTree<MemberAttributeUpdate>();
    // The list has two items, as the pair should, so it is the container type that fails and not
    // the size.
    member->AsDict()->SetItemString("roles", L({N(), N()}));
    PyRep* mail = DefaultTree<Rsp_GetQAXMailDetails>();
    // All seven names are wrong as well, but the size is checked first and the message speaks of 7
    // instead of 8.
    ArgsDict(mail->AsTuple()->GetItem(0))->SetItemString("header", L({S("a"), S("b"), S("c"), S("d"), S("e"), S("f"), S("g")}));
    PyRep* mailExtra = DefaultTree<Rsp_GetQAXMailDetails>();
    ArgsDict(mailExtra->AsTuple()->GetItem(0))->SetItemString("x", N());
    PyRep* channels = DefaultTree<ChannelInfo>();
    // The header keeps its length, so decoding goes on to compare the names one by one and stops
    // at the third.
    ArgsDict(channels)->GetItemString("header")->AsList()->SetItem(2, S("motd"));
    PyRep* channelsExtra = DefaultTree<ChannelInfo>();
    ArgsDict(channelsExtra)->SetItemString("extra", N());
    PyRep* header = ArgsDict(channelsExtra)->GetItemString("header");
    // The same header is also put into a second tree, the Rowset without a RowClass. The extra
    // reference gives that tree one of its own; without it both trees would rely on a single
    // reference.
    PyIncRef(header);
    PyRep* joinInfo = DefaultTree<ChannelJoinChannelInfo>();
    // The field called subscribed differs between the two row types. Here it is item 10 and an
    // integer, so a boolean fails; in ChannelInfoLine it is item 11 and a boolean, so the integer
    // set below fails.
    ArgsDict(joinInfo)->GetItemString("line")->AsList()->SetItem(10, B(true));
    PyRep* infoLine = DefaultTree<ChannelInfoLine>();
    infoLine->AsList()->SetItem(11, I(1));

    // Each got is computed while the table is initialised, so all decodes have run before the
    // first comparison. An empty want means that the decode succeeded: Call_Page takes a narrow
    // string for its wide subject, while Call_LookupStringInt rejects one for searchString, so
    // this depends on the field and not just on the type. A Long does not fit an int field such as
    // raceMask, even when its value is 4. Positions in the messages count from 0: the string after
    // I(1) and I(2) is element 2.
    const struct {
        std::string got, want;
    } cases[] = {
        {DecodeFailure<Call_GetTextsForGroup>(T({I(1)})),
         "Decode Call_GetTextsForGroup failed: tuple0 is the wrong size: expected 2, but got 1"},
        {DecodeFailure<GetFactionInfoRsp>(T({D({}), D({{S("x"), N()}}), D({}), D({}), D({}), D({}), D({}), N()})),
         "Decode GetFactionInfoRsp failed: Key 0 in dict dict_2 is not an integer: String"},
        {DecodeFailure<GetFactionInfoRsp>(T({D({}), D({}), D({}), D({}), D({}), D({{I(1), Lg(2)}}), D({}), N()})),
         "Decode GetFactionInfoRsp failed: Value 0 in dict dict_6 is not Int: Long"},
        {DecodeFailure<Call_GetRecruitmentAdsByCriteria>(T({I(1), I(2), I(3), Lg(4), I(5), I(6), I(7)})),
         "Decode Call_GetRecruitmentAdsByCriteria failed: raceMask is not an int: Long"},
        {DecodeFailure<Call_AddCorporation>(T({S("Corp"), W("TCK"), S(""), W(""), I(0), N(), N(), N(), N(), N(), N(), N()})),
         "Decode Call_AddCorporation failed: taxRate is not a real: Integer"},
        {DecodeFailure<Call_AddCorporation>(T({I(1), W("TCK"), S(""), W(""), R(0), N(), N(), N(), N(), N(), N(), N()})),
         "Decode Call_AddCorporation failed: corpName is not a wide string: Integer"},
        {DecodeFailure<Item_GetSuggestedTickerNames>(Obj("util.Row", D({}))),
         "Decode Item_GetSuggestedTickerNames failed: expected string_1 to be 'util.KeyVal', but it's 'util.Row'"},
        {DecodeFailure<Item_GetSuggestedTickerNames>(Obj("util.KeyVal", D({{S("tickerName"), S("A")}, {S("b"), N()}}))),
         "Decode Item_GetSuggestedTickerNames failed: Unknown key string 'b' in dict2"},
        {DecodeFailure<Notify_OnCorporaionChanged>(corpChanged),
         "Decode Notify_OnCorporaionChanged failed: taxRateNew is not a real: Integer"},
        {DecodeFailure<Notify_OnCorporaionChanged>(corpExtra),
         "Decode Notify_OnCorporaionChanged failed: Unknown key string 'extra' in dict1"},
        {DecodeFailure<Notify_OCCSessionChangeNotification>(T({})),
         "Decode Notify_OCCSessionChangeNotification failed: dict0 is the wrong type: Tuple"},
        {DecodeFailure<Notify_IntRaw>(T({Lg(1), N()})), "Decode Notify_IntRaw failed: key is not an int: Long"},
        {DecodeFailure<CorpOfficeSparseRowset>(Obj(
             "util.SparseRowset", T({L({S("stationID"), S("typeID"), S("officeFolderID"), S("officeID")}), N(), I(1)}))),
         "Decode CorpOfficeSparseRowset failed: expected string_6 to be 'officeID', but it's 'officeFolderID'"},
        {DecodeFailure<Reply_FetchOffice>(T({T({I(1), L({})})})), "Decode Reply_FetchOffice failed: list0 is not a list: Tuple"},
        {DecodeFailure<Reply_FetchOffice>(L({T({I(1), T({})})})), "Decode Reply_FetchOffice failed: params is not a list: Tuple"},
        {DecodeFailure<Notify_OnObjectPublicAttributesUpdated>(
             T({S("b"), D({{S("realRowCount"), I(2)}}), T({}), D({{S("partial"), L({I(1)})}})})),
         "Decode Notify_OnObjectPublicAttributesUpdated failed: list4 is the wrong size: expected 0, but got 1"},
        {DecodeFailure<Notify_OnObjectPublicAttributesUpdated>(
             T({S("b"), D({{S("realRowCount"), I(2)}}), T({}), D({{S("partial"), L({})}, {S("changePKIndexValue"), I(1)}})})),
         "Decode Notify_OnObjectPublicAttributesUpdated failed: Missing dict entry 'notificationParams' in dict3"},
        {DecodeFailure<Notify_OnBillReceived>(T({I(1)})),
         "Decode Notify_OnBillReceived failed: tuple0 is the wrong size: expected 0, but got 1"},
        {DecodeFailure<Call_InsertApplication>(T({I(1), W("hi")})),
         "Decode Call_InsertApplication failed: message is not a string: WString"},
        {DecodeFailure<Call_UpdateApplicationOffer>(T({I(1), S("hi"), I(2), I(0)})),
         "Decode Call_UpdateApplicationOffer failed: expecting a None but got a Integer"},
        {DecodeFailure<MemberAttributeUpdate>(member), "Decode MemberAttributeUpdate failed: tuple4 is the wrong type: List"},
        {DecodeFailure<Call_UpdateDivisionNames>(T({S("1"), S("2"), S("3"), S("4"), S("5"), S("6")})),
         "Decode Call_UpdateDivisionNames failed: tuple0 is the wrong size: expected 7, but got 6"},
        {DecodeFailure<Call_UpdateLogo>(T({N(), N(), N(), N(), R(1), N(), N()})),
         "Decode Call_UpdateLogo failed: color2 is not an int: Real"},
        {DecodeFailure<Call_Page>(T({L({I(1)}), S("subject"), W("body")})), ""},
        {DecodeFailure<Call_Page>(T({L({I(1)}), I(5), W("body")})), "Decode Call_Page failed: subject is not a wide string: Integer"},
        {DecodeFailure<Call_Page>(T({L({I(1), I(2), S("x")}), S("s"), S("b")})),
         "Decode Call_Page failed: Element 2 in list list_1 is not an integer: String"},
        {DecodeFailure<Call_LookupStringInt>(T({S("bob"), I(1)})),
         "Decode Call_LookupStringInt failed: searchString is not a wide string: String"},
        {DecodeFailure<Rsp_GetQAXMailDetails>(mail),
         "Decode Rsp_GetQAXMailDetails failed: list4 is the wrong size: expected 8, but got 7"},
        {DecodeFailure<Rsp_GetQAXMailDetails>(mailExtra), "Decode Rsp_GetQAXMailDetails failed: Unknown key string 'x' in dict3"},
        {DecodeFailure<ChannelInfo>(channels),
         "Decode ChannelInfo failed: expected string_6 to be 'displayName', but it's 'motd'"},
        {DecodeFailure<ChannelInfo>(channelsExtra), "Decode ChannelInfo failed: Unknown key string 'extra' in dict2"},
        {DecodeFailure<ChannelInfo>(Obj("util.Rowset", D({{S("header"), header}, {S("lines"), L({})}}))),
         "Decode ChannelInfo failed: Missing dict entry 'RowClass' in dict2"},
        {DecodeFailure<ChannelJoinChannelInfo>(joinInfo),
         "Decode ChannelJoinChannelInfo failed: subscribed is not an int: Boolean"},
        {DecodeFailure<ChannelInfoLine>(infoLine), "Decode ChannelInfoLine failed: subscribed is not a boolean: Integer"},
        {DecodeFailure<ChannelInfoLine>(L({I(0), I(0), S(""), S(""), S(""), B(false), S(""), B(false), I(0), I(0), I(0), B(false)})),
         "Decode ChannelInfoLine failed: list0 is the wrong size: expected 13, but got 12"},
        {DecodeFailure<ChannelJoinChannelModsLine>(L({I(1), I(2), R(3), I(4), S("a"), S("r")})),
         "Decode ChannelJoinChannelModsLine failed: untilWhen is not a long int: Real"},
        {DecodeFailure<LSCChannelMultiDesc>(T({S("regionid"), I(10000016)})),
         "Decode LSCChannelMultiDesc failed: tuple0 is the wrong size: expected 1, but got 2"},
        {DecodeFailure<Call_SendMessage>(T({T({T({S("regionid"), I(1)})}), S("hi")})),
         "Decode Call_SendMessage failed: message is not a wide string: String"},
        {DecodeFailure<CallLeaveChannels>(T({L({}), I(1), Lg(0)})),
         "Decode CallLeaveChannels failed: unsubscribe is not a boolean: Integer"},
        {DecodeFailure<CallLeaveChannel>(T({I(1), B(true)})), "Decode CallLeaveChannel failed: unsubscribe is not an int: Boolean"},
        {DecodeFailure<RspJoinChannels>(T({new PySubStream(new PyBuffer(3, 0xAB))})),
         "Decode RspJoinChannels failed: Unable to decode ss_1"},
        {DecodeFailure<RspGetChannels>(T({I(1)})), "Decode RspGetChannels failed: ss_1 is not a substream: Integer"},
        {DecodeFailure<CallGetMembers>(T({I(1), I(2)})),
         "Decode CallGetMembers failed: tuple0 is the wrong size: expected 1, but got 2"},
        {DecodeFailure<OnLSC_SenderInfo>(T({Lg(1), I(1), L({I(1), S("a"), I(1)}), I(1), I(1), N()})),
         "Decode OnLSC_SenderInfo failed: allianceID is not an int: Long"},
        {DecodeFailure<OnLSC_SenderInfo>(T({N(), I(1), L({I(1), S("a"), I(1)}), I(1), R(1), N()})),
         "Decode OnLSC_SenderInfo failed: corp_role is not a long int: Real"},
        {DecodeFailure<OnLSC_JoinChannel>(T({I(1), I(2), S("JoinChannel"), SenderTuple(), T({I(1)})})),
         "Decode OnLSC_JoinChannel failed: tuple2 is the wrong size: expected 0, but got 1"},
        {DecodeFailure<OnLSC_JoinChannel>(T({I(1), I(2), S("JoinChannel"), N(), T({})})),
         "Decode OnLSC_JoinChannel failed: unable to decode element sender"},
        {DecodeFailure<OnLSC_LeaveChannel>(T({I(1), I(2), S("JoinChannel"), N(), T({})})),
         "Decode OnLSC_LeaveChannel failed: expected string_1 to be 'LeaveChannel', but it's 'JoinChannel'"},
        {DecodeFailure<NotifyOnLSC>(T({I(1), I(2), I(3), N(), T({})})), "Decode NotifyOnLSC failed: method is not a string: Integer"},
    };
    // EXPECT keeps the loop going after a mismatch, so one run shows all differing messages. Each
    // text names its packet, which tells the rows apart.
    for (const auto& c : cases)
        EXPECT_EQ(c.want, c.got);
}

TEST(CorporationChatMailMessages, EncodeDefaultsAndWarnings)
{
    Item_GetSuggestedTickerNames ticker;
    // The member tN is written under the key tickerName.
    ticker.tN = "ABC";
    LSCChannelMultiDesc region;
    region.type = "regionid";
    region.id = 10000016;
    OnLSC_SenderInfo sender;
    // An alliance of 0 is written as None, as the default sender in the table shows. The 7 here
    // covers the other branch, where the number itself is written.
    sender.allianceID = 7;
    sender.senderName = "Bob";

    const struct {
        // The initialisers below depend on this member order: result, printed tree, warnings.
        EncodeResult got;
        std::string tree;
        Lines warnings;
    } cases[] = {
        {Encoded(GetFactionInfoRsp()),
         "({}, {}, {}, {}, {}, {}, {}, None)",
         {"Encode GetFactionInfoRsp: npcCorpInfo is NULL! hacking in a PyNone"}},
        {Encoded(ticker), "Object('util.KeyVal', {'tickerName': 'ABC'})", {}},
        {Encoded(Notify_OCCSessionChangeNotification()),
         "{'corprole': (0L, 0L), 'corpid': (0, 0), 'rolesAtAll': (0L, 0L), 'rolesAtBase': (0L, 0L), "
         "'hqID': (0, 0), 'rolesAtHQ': (0L, 0L), 'rolesAtOther': (0L, 0L)}",
         {}},
        {Encoded(Notify_IntRaw()), "(0, None)", {"Encode Notify_IntRaw: data is NULL! hacking in a PyNone"}},
        {Encoded(CorpOfficeSparseRowset()),
         "Object('util.SparseRowset', (['stationID', 'typeID', 'officeID', 'officeFolderID'], None, 0))",
         {"Encode CorpOfficeSparseRowset: bindedObject is NULL! hacking in a PyNone"}},
        {Encoded(Reply_FetchOffice()), "[(0, [])]", {"Encode Reply_FetchOffice: params is NULL! hacking in an empty list."}},
        {Encoded(Notify_OnObjectPublicAttributesUpdated()),
         "('', {'realRowCount': 2}, (), {'partial': [], 'changePKIndexValue': 0, 'notificationParams': {}, 'change': None})",
         {"Encode Notify_OnObjectPublicAttributesUpdated: notificationParams is NULL! hacking in an empty dict.",
          "Encode Notify_OnObjectPublicAttributesUpdated: changes is NULL! hacking in a PyNone"}},
        {Encoded(OfficeAttributeUpdate()),
         "{'typeID': (None, 0), 'stationID': (None, 0), 'officeFolderID': (None, 0), 'officeID': (None, 0)}",
         {"Encode OfficeAttributeUpdate: oldTypeID is NULL! hacking in a PyNone",
          "Encode OfficeAttributeUpdate: oldStationID is NULL! hacking in a PyNone",
          "Encode OfficeAttributeUpdate: oldOfficeFolderID is NULL! hacking in a PyNone",
          "Encode OfficeAttributeUpdate: oldOfficeID is NULL! hacking in a PyNone"}},
        {Encoded(Notify_OnBillReceived()), "()", {}},
        {Encoded(Call_UpdateApplicationOffer()), "(0, '', 0, None)", {}},
        {Encoded(Notify_OnCorpMemberChange()), "(0, {'corporationID': (0, 0), 'startDateTime': (0L, 0L)})", {}},
        {Encoded(Call_UpdateLogo()),
         "(None, None, None, None, None, None, None)",
         {"Encode Call_UpdateLogo: typeface is NULL! hacking in a PyNone"}},
        {Encoded(Call_LookupIntString()), "(0, u'')", {}},
        {Encoded(Rsp_GetQAXMailDetails()),
         "(Object('util.Row', {'header': ['messageID', 'senderID', 'subject', 'body', 'created', 'mimeType', "
         "'channelID', 'deleted'], 'line': [0, 0, '', '', 0L, Object('util.Row', {'header': ['mimeTypeID', "
         "'mimeType', 'binary'], 'line': [0, '', 0]}), 0, 0]}), Object('util.Rowset', {'header': [], 'RowClass': "
         "Token:util.Row, 'lines': []}))",
         {"Encode util_Rowset: lines is NULL! hacking in an empty list."}},
        {Encoded(ChannelJoinChannelMods()),
         "Object('util.Rowset', {'header': ['accessor', 'mode', 'untilWhen', 'originalMode', 'admin', 'reason'], "
         "'RowClass': Token:util.Row, 'lines': []})",
         {"Encode ChannelJoinChannelMods: lines is NULL! hacking in an empty list."}},
        {Encoded(ChannelJoinChannelInfo()),
         "Object('util.Row', {'header': ['channelID', 'ownerID', 'displayName', 'motd', 'comparisonKey', "
         "'memberless', 'password', 'mailingList', 'cspa', 'temporary', 'subscribed', 'languageRestriction'], "
         "'line': [0, 0, '', '', '', False, None, False, 0, 0, 0, False]})",
         {"Encode ChannelJoinChannelInfo: password is NULL! hacking in a PyNone"}},
        {Encoded(ChannelJoinChannelCharsLine()),
         "[0, 0, 0, 0, 0L, None]",
         {"Encode ChannelJoinChannelCharsLine: extra is NULL! hacking in a PyNone"}},
        {Encoded(ChannelJoinReply()),
         "(None, 1, (None, None, None))",
         {"Encode ChannelJoinReply: ChannelID is NULL! hacking in a PyNone",
          "Encode ChannelJoinReply: ChannelInfo is NULL! hacking in a PyNone",
          "Encode ChannelJoinReply: ChannelMods is NULL! hacking in a PyNone",
          "Encode ChannelJoinReply: ChannelChars is NULL! hacking in a PyNone"}},
        {Encoded(region), "(('regionid', 10000016))", {}},
        {Encoded(RspJoinChannels()), "(SubStream([]))", {"Encode RspJoinChannels: channels is NULL! hacking in an empty list."}},
        {Encoded(CallLeaveChannels()), "([], False, 0L)", {"Encode CallLeaveChannels: channels is NULL! hacking in an empty list."}},
        {Encoded(OnLSC_SenderInfo()), "(None, 0, [0, '', 0], 0L, 0L, None)", {}},
        {Encoded(sender), "(7, 0, [0, 'Bob', 0], 0L, 0L, None)", {}},
        {Encoded(OnLSC_SendMessage()),
         "(None, 0, 'SendMessage', None, (''))",
         {"Encode OnLSC_SendMessage: channelID is NULL! hacking in a PyNone",
          "Encode OnLSC_SendMessage: sender is NULL! hacking in a PyNone"}},
        {Encoded(NotifyOnLSC()),
         "(None, 0, '', None, ())",
         {"Encode NotifyOnLSC: channelID is NULL! hacking in a PyNone", "Encode NotifyOnLSC: sender is NULL! hacking in a PyNone",
          "Encode NotifyOnLSC: arguments is NULL! hacking in an empty tuple."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.tree, c.got.tree);
        // Compares the number, order and text of the warnings, so an empty list in the table
        // demands a silent encode. A warning can name a nested packet: the mail reply logs one for
        // util_Rowset, the part whose lines are null.
        EXPECT_EQ(c.warnings, c.got.warnings);
    }

    // One warning per null raw member: 35 old values and 16 raw new values.
    const EncodeResult changed = Encoded(Notify_OnCorporaionChanged());
    // 35 + 16 = 51. A raw member added to or removed from the packet changes this sum.
    EXPECT_EQ(51u, changed.warnings.size());
    EXPECT_EQ("Encode Notify_OnCorporaionChanged: corporationIDOld is NULL! hacking in a PyNone", changed.warnings.front());
    // A find result of 0 means that the tree starts with this text. The rest of the long dict is
    // left unchecked here.
    EXPECT_EQ(0u, changed.tree.find("(0, {'corporationID': (None, 0), 'corporationName': (None, ''), "));
    EXPECT_EQ(18u, Encoded(Notify_OnCorporationApplicationChanged()).warnings.size());
    // The packet has twelve elements. The four strings and taxRate have defaults of their own,
    // which leaves 12 - 5 = 7 raw members to warn about.
    EXPECT_EQ(7u, Encoded(Call_AddCorporation()).warnings.size());
}

// Each round trip decodes a tree into the given object and encodes that object again. The object
// stays available afterwards, so both the decoded members and the new tree can be checked.
TEST(CorporationChatMailMessages, MarkersAndWidening)
{
    Call_UpdateLogo logo;
    EncodeResult r = Reencoded(logo, T({N(), N(), N(), N(), N(), N(), N()}));
    EXPECT_EQ(0, logo.shape1);
    // Decoding None leaves a None object in typeface, not a null pointer. That is why the encode
    // below logs nothing, although it prints the same tree as a default logo that does warn.
    ASSERT_NE(nullptr, logo.typeface);
    EXPECT_EQ("(None, None, None, None, None, None, None)", r.tree);
    EXPECT_TRUE(r.warnings.empty());

    Notify_OnCorpMemberChange change;
    // The keys are given in the opposite order to the one printed below, so decoding goes by key
    // and not by position. The dates are passed as plain integers and come back as longs, with the
    // sign of -1 kept.
    r = Reencoded(change, T({I(1), D({{S("startDateTime"), T({I(-1), I(2)})}, {S("corporationID"), T({I(3), I(4)})}})}));
    EXPECT_EQ(-1, change.oldDate);
    EXPECT_EQ("(1, {'corporationID': (3, 4), 'startDateTime': (-1L, 2L)})", r.tree);

    Notify_OnCorporaionChanged corp;
    PyRep* tree = DefaultTree<Notify_OnCorporaionChanged>();
    // The new share count is a long that also takes an integer: -3 goes in and -3L comes out. The
    // tax rate of the same packet has no such widening to real.
    tree->AsTuple()->GetItem(1)->AsDict()->SetItemString("shares", T({N(), I(-3)}));
    r = Reencoded(corp, tree);
    EXPECT_EQ(-3, corp.sharesNew);
    EXPECT_NE(std::string::npos, r.tree.find("'shares': (None, -3L)"));

    NotifyOnMessage message;
    // Just the last element is widened, from -7 to -7L. The integers 3 and 4 before it keep their
    // type.
    r = Reencoded(message, T({L({I(1), I(2)}), I(3), I(4), S("subject"), I(-7)}));
    EXPECT_EQ("([1, 2], 3, 4, 'subject', -7L)", r.tree);

    Call_AddCorporation add;
    // The narrow strings Corp and d are accepted and come back as wide ones. The real is printed
    // with six decimals, hence 0.100000, and the integer 1 passes through a raw member unchanged.
    r = Reencoded(add, T({S("Corp"), W("TCK"), S("d"), W("u"), R(0.1), N(), I(1), N(), N(), N(), N(), N()}));
    EXPECT_EQ("(u'Corp', u'TCK', u'd', u'u', 0.100000, None, 1, None, None, None, None, None)", r.tree);

    Call_SendMessage send;
    // The channel is a one-element tuple around the pair of type and id, which explains the three
    // nested tuples; a bare pair fails in the table above with 2 elements instead of 1. The two
    // escaped bytes are one UTF-8 letter and must come back unchanged.
    r = Reencoded(send, T({T({T({S("solarsystemid2"), I(30001407)})}), W("h\xc3\xa9llo")}));
    EXPECT_EQ("solarsystemid2", send.channel.type);
    EXPECT_EQ("(((\'solarsystemid2\', 30001407)), u'h\xc3\xa9llo')", r.tree);

    CallJoinChannels join;
    // The role is widened as well, and the negative value must survive: -2 becomes -2L.
    r = Reencoded(join, T({L({}), I(-2)}));
    EXPECT_EQ(-2, join.role);
    EXPECT_EQ("([], -2L)", r.tree);

    OnLSC_SenderInfo sender;
    r = Reencoded(sender, T({N(), I(1), L({I(2), S("Bob"), I(1378)}), I(3), I(4), N()}));
    // None is read as 0 and 0 is written as None, so the missing alliance survives the round trip.
    // The two roles, 3 and 4, come back as longs.
    EXPECT_EQ(0, sender.allianceID);
    EXPECT_EQ("(None, 1, [2, 'Bob', 1378], 3L, 4L, None)", r.tree);

    // An element failure logs the element's line first.
    Call_SendMessage bad;
    PyRep* in = T({I(5), W("hi")});
    // The expectation sits inside the lambda because Logged returns the lines and not the result
    // of Decode.
    const Lines lines = Logged([&] { EXPECT_FALSE(bad.Decode(&in)); });
    EXPECT_EQ((Lines{"Decode LSCChannelMultiDesc failed: tuple0 is the wrong type: Integer",
                     "Decode Call_SendMessage failed: unable to decode element channel"}),
              lines);
}

// The type of a new value is tested before the held one is replaced. A value of the wrong type
// therefore leaves the member pointing at the object it had, while a good value takes its place.
TEST(CorporationChatMailMessages, OfficeMembersKeepTheirValueOnAFailedTest)
{
    Notify_OnObjectPublicAttributesUpdated update;
    PyDict* params = D({{S("a"), I(1)}});
    update.notificationParams = params;
    PyRep* in = T({S("b"), D({{S("realRowCount"), I(2)}}), T({}),
                   D({{S("partial"), L({})}, {S("changePKIndexValue"), I(1)}, {S("notificationParams"), L({})}})});
    const Lines lines = Logged([&] { EXPECT_FALSE(update.Decode(&in)); });
    // The tree has no change entry either, but the wrong type is met first and is the one failure
    // logged.
    EXPECT_EQ(Lines{"Decode Notify_OnObjectPublicAttributesUpdated failed: notificationParams is not a dict: List"}, lines);
    // Compares pointers, so an equal but different dict would not pass.
    EXPECT_EQ(params, update.notificationParams);

    Reply_FetchOffice office;
    // The list is not empty on purpose. The last check below expects an empty one, which can then
    // only come from the tree that decoded.
    office.params = L({I(1)});
    PyList* held = office.params;
    in = L({T({I(5), T({})})});
    // Captures the failure line without checking it; the message for a tuple in this place is
    // covered by the failure table.
    Logged([&] { EXPECT_FALSE(office.Decode(&in)); });
    EXPECT_EQ(held, office.params);
    in = L({T({I(5), L({})})});
    EXPECT_TRUE(office.Decode(&in));
    // The held list had one item, so being empty shows that the new list has replaced it.
    EXPECT_TRUE(office.params->empty());
}

// The sender is held by pointer, and each message must have its own. Copies therefore duplicate
// the object, and a decode that reaches the sender builds a new one.
TEST(CorporationChatMailMessages, SenderIsOwned)
{
    OnLSC_SendMessage a;
    a.sender = new OnLSC_SenderInfo();
    a.sender->senderName = "Bob";
    OnLSC_SendMessage b;
    // Assignment into a message whose sender is still null. The copy must have a different address
    // but the same name.
    b = a;
    ASSERT_NE(nullptr, b.sender);
    EXPECT_NE(a.sender, b.sender);
    EXPECT_EQ("Bob", b.sender->senderName);
    OnLSC_SendMessage c(b);
    EXPECT_NE(b.sender, c.sender);
    // Assigning from a message without a sender must clear the old pointer. The sender of a is a
    // separate object and is used further down.
    b = OnLSC_SendMessage();
    EXPECT_EQ(nullptr, b.sender);

    // A decode that fails before the sender leaves it; one that reaches it replaces it.
    OnLSC_SenderInfo* held = a.sender;
    // The Long in second place does not fit an int, and the sender comes later in fourth place, so
    // it is not touched.
    PyRep* early = T({I(1), Lg(2), S("SendMessage"), N(), T({S("x")})});
    Logged([&] { EXPECT_FALSE(a.Decode(&early)); });
    EXPECT_EQ(held, a.sender);
    // This sender is good, and the failure comes after it: the closing tuple is empty where one
    // string is expected. From here on the old pointer in held is not used again.
    PyRep* late = T({I(1), I(2), S("SendMessage"), T({N(), I(1), L({I(9), S("Eve"), I(1)}), I(1), I(1), N()}), T({})});
    Logged([&] { EXPECT_FALSE(a.Decode(&late)); });
    ASSERT_NE(nullptr, a.sender);
    // Checks the contents and not the address, since a new object may be given the address of a
    // released one.
    EXPECT_EQ("Eve", a.sender->senderName);
    EXPECT_EQ(9, a.sender->senderID);

    // A sender that fails stays, partly filled.
    PyRep* partial = T({I(1), I(2), S("SendMessage"), T({N(), I(4), L({I(9), I(0), I(1)}), I(1), I(1), N()}), T({S("x")})});
    const Lines lines = Logged([&] { EXPECT_FALSE(a.Decode(&partial)); });
    // The inner failure is logged first and gives the exact field; the message then adds which of
    // its elements failed.
    EXPECT_EQ((Lines{"Decode OnLSC_SenderInfo failed: senderName is not a string: Integer",
                     "Decode OnLSC_SendMessage failed: unable to decode element sender"}),
              lines);
    ASSERT_NE(nullptr, a.sender);
    // The corporation is read before the character list, so 4 is already stored when the integer
    // in place of the name fails.
    EXPECT_EQ(4, a.sender->corpID);
    // Empty and not Eve: the failed decode filled a new sender and did not write into the previous
    // one.
    EXPECT_EQ("", a.sender->senderName);
}

// A password can sit in a member, as in the two row types, or deep inside a raw tree held by
// another packet. Both ways must stay out of the dump.
TEST(CorporationChatMailMessages, DumpsWithoutPasswords)
{
    ChannelInfoLine row;
    row.displayName = "Local";
    row.password = "hunter2";
    ChannelJoinChannelInfo info;
    info.displayName = "Local";
    // A raw object here, while ChannelInfoLine takes plain text.
    info.password = S("hunter2");
    ChannelInfo list;
    // The integer is not a row. It checks that removing passwords from the lines copes with other
    // items and still prints them.
    list.lines = L({row.Encode(), I(3)});
    ChannelJoinReply reply;
    // Once encoded, the password is just an item in a list, without a label beside it, so the dump
    // has to find it by its place in the row.
    reply.ChannelInfo = info.Encode();
    ChannelCreateReply created;
    created.ChannelInfo = info.Encode();

    // The dumps run while the table is built. The shown text proves that each one printed
    // something, since the checks for absence alone would also pass on no output.
    const struct {
        Lines lines;
        const char* shown;
    } cases[] = {
        {Dumped([&] { row.Dump(COLLECT__PACKET_DUMP, ""); }), "displayName='Local'"},
        {Dumped([&] { info.Dump(COLLECT__PACKET_DUMP, ""); }), "displayName='Local'"},
        {Dumped([&] { list.Dump(COLLECT__PACKET_DUMP, ""); }), "'Local'"},
        {Dumped([&] { reply.Dump(COLLECT__PACKET_DUMP, ""); }), "'Local'"},
        {Dumped([&] { created.Dump(COLLECT__PACKET_DUMP, ""); }), "'Local'"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(AnyLineHas(c.lines, "hunter2"));
        // The label must be missing too, not just the value, in either form in which it could be
        // printed.
        EXPECT_FALSE(AnyLineHas(c.lines, "password="));
        EXPECT_FALSE(AnyLineHas(c.lines, "password:"));
        EXPECT_TRUE(AnyLineHas(c.lines, c.shown));
    }
    // The rows lose only the password: 12 of 13 items are left; items that are not rows are kept.
    EXPECT_TRUE(AnyLineHas(cases[2].lines, "List: 12 elements"));
    EXPECT_TRUE(AnyLineHas(cases[2].lines, "Integer field: 3"));
    // A row of ChannelJoinChannelInfo has 12 items, one fewer than a ChannelInfoLine, so 11 are
    // left.
    EXPECT_TRUE(AnyLineHas(cases[3].lines, "List: 11 elements"));
    // What is held is not changed by the dump.
    EXPECT_EQ(13u, list.lines->GetItem(0)->AsList()->size());
    // Still twelve, although the dump showed eleven. Taking the password out of the held tree
    // itself would change what the packet encodes after being dumped.
    EXPECT_EQ(12u, ArgsDict(reply.ChannelInfo)->GetItemString("line")->AsList()->size());
}

}  // namespace
