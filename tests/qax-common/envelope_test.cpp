/*
 * Checks the packet layer from addresses and envelopes through call and notification streams to
 * the dispatch of a packet to its handler. Trees are built with short helpers, encoded, sent
 * through OverTheWire so they look as a peer would see them, and decoded again. Decode takes over
 * the tree it is given and sets the caller's pointer to null on success and on failure, so tests
 * release just what Encode returned. The failure tests capture the log with Logged and compare the
 * first message of the decoder.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/network/QAXPacketDispatcher.h"
#include "qax-common/packets/Authentication.h"
#include "qax-common/packets/Bind.h"
#include "qax-common/packets/SessionChange.h"
#include "qax-common/python/PyDumpVisitor.h"
#include "qax-common/python/PyPacket.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// The tree as the peer receives it: marshalled and read back (small Longs come back
// as Integers, substreams as bytes).
PyRep* OverTheWire(const PyRep* rep)
{
    // The input stays with the caller and the result is a new tree, so both need releasing. EXPECT
    // is used because ASSERT cannot appear in a function that returns a value.
    Buffer bytes;
    EXPECT_TRUE(Marshal(rep, bytes));
    return Unmarshal(bytes);
}

// Matches a start such as "PyAddress::_DecodeService(PyPacket.cpp:12): ". Lines that begin with a
// plain "QAXPacketDispatcher: " have no parentheses and do not match, which is why the dispatch
// tests compare whole lines.
const std::regex kFunctionPrefix("^[A-Za-z_:]+\\([A-Za-z_.]+:\\d+\\): ");

// The message of a function-level line, without "Class::Function(file:line): ".
std::string Message(const std::string& line) { return std::regex_replace(line, kFunctionPrefix, ""); }

// The first function-level message (lines of lower layers, such as the unmarshaller's, are skipped).
std::string FirstMessage(const std::vector<std::string>& lines)
{
    // The order of the lines matters: the innermost decoder that refuses logs first, so its
    // message is the one returned.
    for (const std::string& line : lines)
        if (std::regex_search(line, kFunctionPrefix))
            return Message(line);
    return "";
}

// Sets all five fields whatever the type. A field the address kind does not use is passed as 0 or
// an empty string.
PyAddress MakeAddress(PyAddress::AddrType type, uint64_t typeID, uint64_t callID, const char* service,
                      const char* idType = "")
{
    PyAddress a;
    a.type = type;
    a.typeID = typeID;
    a.callID = callID;
    a.service = service;
    a.bcast_idtype = idType;
    return a;
}

// The first item is the number of the address kind: 1 Node, 2 Client, 4 Broadcast, 8 Any. The
// others depend on the kind, and the helper checks nothing, so malformed addresses can be built
// with it.
PyRep* Address(std::initializer_list<PyRep*> items) { return Obj("macho.MachoAddress", T(items)); }

// An envelope tree from its six parts.
PyRep* Envelope(const char* typeString, PyRep* type, PyRep* source, PyRep* dest, PyRep* user, PyRep* payload,
                PyRep* named)
{
    // The order is the wire order: type, source, destination, user, payload, named payload.
    // Decoding reads the parts by position.
    return Obj(typeString, T({type, source, dest, user, payload, named}));
}

// Everything except the type is valid, so a decode failure can come just from the number passed
// in. The source is Node 888444 and the destination Client 5 with call ID 3.
PyRep* SimpleEnvelope(int32_t type, const char* typeString = "macho.CallReq")
{
    return Envelope(typeString, I(type), Address({I(1), I(888444), N(), N()}), Address({I(2), I(5), I(3), N()}),
                    N(), T({}), N());
}

// Decodes the tree into a new packet: the failure line, or "" on success.
std::string PacketDecodeFailure(PyRep* in)
{
    // The packet is dropped on return, together with the parts it took from the tree.
    PyPacket p;
    bool ok = true;
    const auto lines = Logged([&] { ok = p.Decode(&in); });
    EXPECT_EQ(nullptr, in);
    return ok ? "" : FirstMessage(lines);
}

TEST(Envelope, MessageTypesDecodeOnlyWhenValid)
{
    // The numbers have gaps: 4, 5, 9, 13, 14, 17 and 19 lie inside the range but are not types.
    // The loop also tries one value below and two above the range.
    const std::vector<int32_t> valid = {0, 1, 2, 3, 6, 7, 8, 10, 11, 12, 15, 16, 18, 20, 21};
    for (int32_t t = -1; t <= 23; ++t) {
        const bool isValid = std::find(valid.begin(), valid.end(), t) != valid.end();
        EXPECT_EQ(isValid, IsValidMachoNetMsgType(t)) << t;
        // The type string is "macho.CallReq" for all the numbers, so Decode does not compare it
        // with the type; the dispatcher does that later. An unknown number is widened with its
        // sign and printed unsigned, so -1 appears as 18446744073709551615.
        const std::string failure = PacketDecodeFailure(SimpleEnvelope(t));
        if (isValid)
            EXPECT_EQ("", failure) << t;
        else
            EXPECT_EQ("failed: Unknown message type " + std::to_string(static_cast<uint64_t>(int64_t(t))), failure);
    }
    EXPECT_STREQ("ERRORRESPONSE", MachoNetMsgTypeName(ERRORRESPONSE));
    // A number without a name is shown as "U" and the number, so a log line can still be written
    // for it.
    EXPECT_STREQ("U13", MachoNetMsgTypeName(13));
    EXPECT_STREQ("SESSIONINITIALSTATENOTIFICATION", MachoNetMsgTypeName(18));
}

TEST(Envelope, AddressEncodingPerKind)
{
    // An empty service becomes None. A call ID of 0 becomes None for Node and Any but stays 0L for
    // Client. Broadcast has neither id and puts an empty list before its id type. A default
    // address, whose kind was never set, encodes as an empty tuple.
    const struct {
        PyAddress addr;
        std::string wire;
    } cases[] = {
        {MakeAddress(PyAddress::Node, 888444, 0, ""), "(1, 888444L, None, None)"},
        {MakeAddress(PyAddress::Node, 0, 7, "ping"), "(1, 0L, 'ping', 7L)"},
        {MakeAddress(PyAddress::Client, 5, 0, ""), "(2, 5L, 0L, None)"},
        {MakeAddress(PyAddress::Client, 5, 9, "svc"), "(2, 5L, 9L, 'svc')"},
        {MakeAddress(PyAddress::Broadcast, 0, 0, "OnMultiEvent", "charid"), "(4, 'OnMultiEvent', [], 'charid')"},
        {MakeAddress(PyAddress::Broadcast, 0, 0, "", "clientID"), "(4, None, [], 'clientID')"},
        {MakeAddress(PyAddress::Any, 0, 7, "objectCaching"), "(8, 'objectCaching', 7L)"},
        {MakeAddress(PyAddress::Any, 0, 0, ""), "(8, None, None)"},
        {PyAddress(), "()"},
    };
    for (const auto& c : cases) {
        PyObject* enc = c.addr.Encode();
        // Repr marks a Long with an L, so the comparison fixes the type of each id as well as its
        // value.
        EXPECT_EQ("Object('macho.MachoAddress', " + c.wire + ")", Repr(enc));
        PyDecRef(enc);
    }
}

TEST(Envelope, AddressRoundTripsOverTheWire)
{
    // The ids are small, so they return from the wire as Integers, the form that Decode accepts.
    const PyAddress cases[] = {
        MakeAddress(PyAddress::Node, 888444, 12, "machoNet"),
        MakeAddress(PyAddress::Client, 1000, 3, ""),
        MakeAddress(PyAddress::Broadcast, 0, 0, "OnRemoteMessage", "charid"),
        MakeAddress(PyAddress::Any, 0, 7, "objectCaching"),
    };
    for (const PyAddress& addr : cases) {
        PyObject* enc = addr.Encode();
        // The detour is needed: given the tree straight from Encode, Decode would refuse the Long
        // ids.
        PyRep* wire = OverTheWire(enc);
        PyDecRef(enc);
        PyAddress back;
        ASSERT_TRUE(back.Decode(&wire)) << addr.type;
        EXPECT_EQ(nullptr, wire);
        EXPECT_EQ(addr.type, back.type);
        // Fields that the kind does not carry are compared too. An Any address has no type ID on
        // the wire, so the new address must still hold 0.
        EXPECT_EQ(addr.typeID, back.typeID);
        EXPECT_EQ(addr.callID, back.callID);
        EXPECT_EQ(addr.service, back.service);
        EXPECT_EQ(addr.bcast_idtype, back.bcast_idtype);
    }
}

TEST(Envelope, IdsAreWrittenAsLongAndReadOnlyFromIntOrNone)
{
    // Straight from Encode, a Node address carries its id as a Long, which Decode refuses.
    PyRep* enc = MakeAddress(PyAddress::Node, 5, 0, "").Encode();
    // The same object is decoded into again below, so the checks there also show that a failed
    // attempt does not block the next one.
    PyAddress a;
    std::vector<std::string> lines = Logged([&] { EXPECT_FALSE(a.Decode(&enc)); });
    EXPECT_EQ("Wrong type on typed ID field", FirstMessage(lines));

    // An Integer id is widened with its sign; None reads as 0.
    PyRep* in = Address({I(2), I(-2), N(), N()});
    ASSERT_TRUE(a.Decode(&in));
    // -2 as a 64-bit unsigned number is 2^64 - 2, which is FFFFFFFFFFFFFFFE in hex.
    EXPECT_EQ(UINT64_C(0xFFFFFFFFFFFFFFFE), a.typeID);
    // In a Client address the call ID is the third item; in a Node address it is the fourth, after
    // the service.
    EXPECT_EQ(0u, a.callID);

    // A Long id anywhere fails the whole packet.
    EXPECT_EQ("Wrong type on callID field",
              PacketDecodeFailure(Envelope("macho.CallReq", I(6), Address({I(1), I(1), N(), Lg(7)}),
                                           Address({I(2), I(5), I(3), N()}), N(), T({}), N())));
    // An Any address read from an Integer call id writes it back as a Long.
    PyRep* any = Address({I(8), S("svc"), I(7)});
    // Any has no type ID, so its three items are the kind, the service and the call ID.
    ASSERT_TRUE(a.Decode(&any));
    PyObject* again = a.Encode();
    EXPECT_EQ("Object('macho.MachoAddress', (8, 'svc', 7L))", Repr(again));
    PyDecRef(again);
}

TEST(Envelope, AddressDecodeFailures)
{
    // The cases follow the order of the checks, from the outside in: object, tuple, at least three
    // items, an Integer kind, the exact length for that kind, then the fields. (1, 2) therefore
    // gets the general length message and (1, 2, None) the one for Node, which needs four items.
    // An unknown kind is printed as a character, so 65 appears as A.
    const struct {
        PyRep* in;
        const char* want;
    } cases[] = {
        {T({I(1)}), "Invalid element type, expected object"},
        {Obj("macho.MachoAddress", L({})), "Invalid argument type, expected tuple"},
        {Address({I(1), I(2)}), "Not enough elements in address tuple: 2"},
        {Address({S("1"), I(2), N()}), "Wrong type on address type element (0)"},
        {Address({I(1), I(2), N()}), "Invalid number of elements in Node address tuple: 3"},
        {Address({I(2), I(2), N(), N(), N()}), "Invalid number of elements in Client address tuple: 5"},
        {Address({I(4), S("x"), L({})}), "Invalid number of elements in Broadcast address tuple: 3"},
        {Address({I(8), N(), N(), N()}), "Invalid number of elements in Any address tuple: 4"},
        {Address({I('A'), N(), N()}), "Unknown address type: A"},
        {Address({I(1), I(1), I(5), N()}), "Wrong type on service field"},
        {Address({I(2), I(1), S("7"), N()}), "Wrong type on callID field"},
        {Address({I(4), N(), L({}), S("charid")}), "Invalid type None for brodcastID"},
        {Address({I(4), S("OnLSC"), L({}), I(1)}), "Invalid type Integer for idtype"},
    };
    for (const auto& c : cases) {
        // Decode clears the pointer it is given, so it gets a copy; the table itself is const.
        PyRep* in = c.in;
        PyAddress a;
        const auto lines = Logged([&] { EXPECT_FALSE(a.Decode(&in)); });
        // The tree is taken over on failure as well, so the caller must not release it again.
        EXPECT_EQ(nullptr, in);
        EXPECT_EQ(c.want, FirstMessage(lines));
    }
    // The prefix names the reader that refused, its file and line.
    PyRep* in = Address({I(1), I(1), I(5), N()});
    PyAddress a;
    const auto lines = Logged([&] { a.Decode(&in); });
    ASSERT_FALSE(lines.empty());
    // The line number is matched as any digits, so edits to the decoder do not break the test.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("PyAddress::_DecodeService\\(PyPacket\\.cpp:\\d+\\): .*")))
        << lines[0];
}

TEST(Envelope, PacketRoundTripsForEveryTypeAndWrapping)
{
    // Covers the 15 valid types with their usual type strings. Decode must return both unchanged.
    const struct {
        MachoNetMsgType type;
        const char* typeString;
    } types[] = {
        {AUTHENTICATION_REQ, "macho.AuthenticationReq"}, {AUTHENTICATION_RSP, "macho.AuthenticationRsp"},
        {IDENTIFICATION_REQ, "macho.IdentificationReq"}, {IDENTIFICATION_RSP, "macho.IdentificationRsp"},
        {CALL_REQ, "macho.CallReq"}, {CALL_RSP, "macho.CallRsp"}, {TRANSPORTCLOSED, "macho.TransportClosed"},
        {RESOLVE_REQ, "macho.ResolveReq"}, {RESOLVE_RSP, "macho.ResolveRsp"}, {NOTIFICATION, "macho.Notification"},
        {ERRORRESPONSE, "macho.ErrorResponse"}, {SESSIONCHANGENOTIFICATION, "macho.SessionChangeNotification"},
        {SESSIONINITIALSTATENOTIFICATION, "macho.SessionInitialStateNotification"}, {PING_REQ, "macho.PingReq"},
        {PING_RSP, "macho.PingRsp"},
    };
    for (const auto& t : types) {
        // Round 0 sends a plain tree without user ID or named payload; round 1 sets both and adds
        // the outer layers. Together they cover the present and the absent form of the optional
        // parts.
        for (int wrapping = 0; wrapping < 2; ++wrapping) {
            PyPacket p;
            p.type_string = t.typeString;
            p.type = t.type;
            p.source = MakeAddress(PyAddress::Node, 888444, 0, "ping");
            p.dest = MakeAddress(PyAddress::Client, 7, 42, "");
            // A user ID of 0 stands for none and is written as None; the decoder turns None back
            // into 0.
            p.userid = wrapping == 0 ? 0 : 1234;
            p.payload = T({I(1), S("x")});
            p.named_payload = wrapping == 0 ? nullptr : D({{S("sn"), I(3)}});

            PyRep* enc = p.Encode();
            // Index 3 is the user ID in the tuple of six.
            EXPECT_EQ(wrapping == 0 ? "None" : "1234", Repr(enc->AsObject()->GetArgs()->AsTuple()->GetItem(3)));
            PyRep* wire = OverTheWire(enc);
            PyDecRef(enc);
            if (wrapping == 1) {
                // As a client sends it: a checksummed stream around a substream of bytes.
                Buffer bytes;
                // The tree is marshalled a second time, now as the content of a substream. Decode
                // has to take off the checksum layer, unpack the bytes and then read the object
                // inside.
                ASSERT_TRUE(Marshal(wire, bytes));
                PyDecRef(wire);
                wire = new PyChecksumedStream(new PySubStream(new PyBuffer(bytes)), 0x1234);
            }
            PyPacket back;
            ASSERT_TRUE(back.Decode(&wire)) << t.typeString;
            EXPECT_EQ(p.type_string, back.type_string);
            EXPECT_EQ(p.type, back.type);
            EXPECT_EQ("ping", back.source.service);
            EXPECT_EQ(42u, back.dest.callID);
            EXPECT_EQ(p.userid, back.userid);
            EXPECT_EQ("(1, 'x')", Repr(back.payload));
            // A named payload that was sent as None comes back as a null pointer, not as an empty
            // dictionary, so users must test for null.
            EXPECT_EQ(wrapping == 0 ? "NULL" : "{'sn': 3}", Repr(back.named_payload));
        }
    }
}

TEST(Envelope, PacketDecodeFailures)
{
    // These make a new tree per call, because an envelope owns its addresses and they cannot be
    // shared between cases.
    auto src = [] { return Address({I(1), I(1), N(), N()}); };
    auto dst = [] { return Address({I(2), I(5), I(3), N()}); };
    // Each case breaks one part and keeps what is read before it valid, so its message must come
    // from that part. The messages count from one: the "Fifth" element is the payload at index 4.
    // A bad destination is reported in the words of the address decoder, which logs before the
    // packet does.
    const struct {
        PyRep* in;
        const char* want;
    } cases[] = {
        {T({}), "failed: packet body is not an 'Object': Tuple"},
        {new PySubStream(new PyBuffer(4, 0xEE)), "failed: unable to decode initial packet substream."},
        {Obj("macho.CallReq", L({})), "failed: packet body does not contain a tuple"},
        {Obj("macho.CallReq", T({I(6)})), "failed: packet body does not contain a tuple of length 6"},
        {Envelope("macho.CallReq", S("6"), src(), dst(), N(), T({}), N()),
         "failed: First main tuple element is not an integer"},
        {Envelope("macho.CallReq", I(6), src(), I(5), N(), T({}), N()), "Invalid element type, expected object"},
        {Envelope("macho.CallReq", I(6), src(), dst(), S("u"), T({}), N()), "failed: User ID has invalid type"},
        {Envelope("macho.CallReq", I(6), src(), dst(), N(), L({}), N()),
         "failed: Fifth main tuple element is not a tuple"},
        {Envelope("macho.CallReq", I(6), src(), dst(), N(), T({}), L({})),
         "failed: Sixth main tuple element is not a dict"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, PacketDecodeFailure(c.in));

    // A buffer payload is accepted; a payload taken before a later failure stays.
    PyPacket p;
    // The named payload is the last part read, so its wrong type is found after the user ID and
    // the payload have been stored. After a failure a packet can hold parts of the refused tree.
    PyRep* in = Envelope("macho.CallRsp", I(7), src(), dst(), I(9), new PyBuffer(2, 1), I(0));
    Logged([&] { EXPECT_FALSE(p.Decode(&in)); });
    EXPECT_EQ("Buffer[2]", Repr(p.payload));
    EXPECT_EQ(9u, p.userid);
    in = Envelope("macho.CallRsp", I(7), src(), dst(), I(9), new PyBuffer(2, 1), N());
    // The packet that just failed is used again and now succeeds; None is accepted as the named
    // payload.
    EXPECT_TRUE(p.Decode(&in));
}

TEST(Envelope, CloneSharesPayloads)
{
    PyPacket p;
    p.type = PING_REQ;
    p.type_string = "macho.PingReq";
    p.source = MakeAddress(PyAddress::Node, 888444, 0, "ping");
    p.payload = T({L({})});
    p.named_payload = D({});
    PyPacket* c = p.Clone();
    // Equal pointers show that the clone takes references and not copies. A change made to the
    // payload through one packet is visible in the other.
    EXPECT_EQ(p.payload, c->payload);
    EXPECT_EQ(p.named_payload, c->named_payload);
    EXPECT_EQ("ping", c->source.service);
    EXPECT_EQ(PING_REQ, c->type);
    // The clone gives up its own references, and the original must still be able to print its
    // payload afterwards.
    delete c;
    EXPECT_EQ("([])", Repr(p.payload));
}

TEST(Envelope, DumpLines)
{
    PyPacket p;
    p.type = CALL_REQ;
    p.type_string = "macho.CallReq";
    p.source = MakeAddress(PyAddress::Node, 888444, 3, "");
    p.dest = MakeAddress(PyAddress::Broadcast, 0, 0, "OnLSC", "charid");
    p.userid = 5;
    p.payload = T({});
    // The four spaces are the indent for the payload lines, which the visitor writes between the
    // packet's own lines.
    PyLogDumpVisitor v(NET__PACKET_ERROR, NET__PACKET_ERROR, "    ");
    const auto lines = Logged([&] { p.Dump(NET__PACKET_ERROR, v); });
    // The node number is written in hex, 888444 being 0xd8e7c, while call ID and user ID are
    // decimal.
    const std::vector<std::string> want = {
        "Packet:", "  Type: macho.CallReq", "  Command: CALL_REQ (6)", "  Source:",
        "    Node: node=0xd8e7c service='' callID=3", "  Dest:",
        "    Broadcast: broadcastID='OnLSC' narrowcast=(not decoded yet) idtype='charid'", "  User ID: 5",
        "  Payload:",
    };
    // The list ends where the visitor takes over. The one extra line is the named payload, which
    // is looked up from the end so that the payload may take any number of lines.
    ASSERT_GE(lines.size(), want.size() + 1);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(want[i], lines[i]);
    EXPECT_EQ("  Named Payload: None", lines.back());
    // With a log type that is switched off the dump writes nothing, even though the visitor was
    // built for another type.
    EXPECT_TRUE(Logged([&] { p.Dump(CLIENT__IN_ALL, v); }).empty());
}

// The payload of a call request around the 4-tuple body.
PyRep* CallPayload(PyRep* body) { return T({T({I(1), SS(body)})}); }

TEST(CallStream, RoundTripsWithTextAndIntegerTargets)
{
    // The target of a call is either text or a number. The first element of the encoded tuple is 1
    // for text and 0 for a number, whether or not there are named arguments.
    const struct {
        uint32_t remoteObject;
        const char* remoteObjectStr;
        bool named;
        const char* flag;
    } cases[] = {
        {0, "machoNet", false, "1"},
        {0, "N=888444:100", true, "1"},
        {77, "", true, "0"},
    };
    for (const auto& c : cases) {
        PyCallStream s;
        s.remoteObject = c.remoteObject;
        s.remoteObjectStr = c.remoteObjectStr;
        s.method = "GetTime";
        s.arg_tuple = T({I(1), S("a")});
        // Null means no named arguments. It must come back as null and not as an empty dictionary.
        s.arg_dict = c.named ? D({{S("machoVersion"), I(1)}}) : nullptr;
        PyTuple* enc = s.Encode();
        EXPECT_EQ(c.flag, Repr(enc->GetItem(0)->AsTuple()->GetItem(0)));

        PyRep* wire = OverTheWire(enc);
        PyDecRef(enc);
        PyCallStream back;
        ASSERT_TRUE(back.Decode("macho.CallReq", wire));
        // The payload is passed by reference and cleared, so nothing is left here to release.
        EXPECT_EQ(nullptr, wire);
        EXPECT_EQ(c.remoteObject, back.remoteObject);
        // The form that was not used must stay empty: for target 77 the text is "", and for a text
        // target the number is 0.
        EXPECT_EQ(c.remoteObjectStr, back.remoteObjectStr);
        EXPECT_EQ("GetTime", back.method);
        EXPECT_EQ("(1, 'a')", Repr(back.arg_tuple));
        EXPECT_EQ(c.named ? "{'machoVersion': 1}" : "NULL", Repr(back.arg_dict));

        PyCallStream* copy = back.Clone();
        // Unlike a packet clone, this one copies the argument tuple. The pointers differ while the
        // content is the same.
        EXPECT_NE(back.arg_tuple, copy->arg_tuple);
        EXPECT_EQ(Repr(back.arg_tuple), Repr(copy->arg_tuple));
        delete copy;
    }
}

TEST(CallStream, DecodeFailures)
{
    // The cases go inwards: type string, outer tuple, pair, substream, then the four elements of
    // the body. The first has a valid payload, so just the type string can be refused. In the
    // later ones the layers around the broken part are valid.
    const struct {
        const char* type;
        PyRep* payload;
        const char* want;
    } cases[] = {
        {"macho.CallRsp", CallPayload(T({S("s"), S("m"), T({}), N()})),
         "failed: packet payload has unknown string type 'macho.CallRsp'"},
        {"macho.CallReq", T({}), "invalid tuple length 0"},
        {"macho.CallReq", T({L({})}), "non tuple payload[0]"},
        {"macho.CallReq", T({T({I(1)})}), "invalid tuple2 length 1"},
        {"macho.CallReq", T({T({I(1), T({})})}), "non-substream type"},
        {"macho.CallReq", T({T({I(1), new PySubStream(new PyBuffer(3, 0))})}), "Unable to decode call stream"},
        {"macho.CallReq", CallPayload(L({})), "packet body does not contain a tuple"},
        {"macho.CallReq", CallPayload(T({S("s"), S("m"), T({})})), "packet body has 3 elements, expected 4"},
        {"macho.CallReq", CallPayload(T({R(1.0), S("m"), T({}), N()})), "tuple[0] has invalid type Real"},
        {"macho.CallReq", CallPayload(T({S("s"), I(1), T({}), N()})), "tuple[1] has non-string type"},
        {"macho.CallReq", CallPayload(T({S("s"), S("m"), L({}), N()})), "argument list has non-tuple type"},
        {"macho.CallReq", CallPayload(T({S("s"), S("m"), T({}), L({})})), "tuple[3] has non-dict type"},
    };
    for (const auto& c : cases) {
        PyRep* payload = c.payload;
        PyCallStream s;
        const auto lines = Logged([&] { EXPECT_FALSE(s.Decode(c.type, payload)); });
        // The payload is consumed even when the type string alone was wrong and nothing of it had
        // been read.
        EXPECT_EQ(nullptr, payload);
        EXPECT_EQ(c.want, FirstMessage(lines));
    }

    // A refused element is shown, then the whole payload after "in:".
    PyRep* payload = CallPayload(T({S("s"), I(5), T({}), N()}));
    PyCallStream s;
    const auto lines = Logged([&] { s.Decode("macho.CallReq", payload); });
    // Three lines at least: the message, the refused element and the "in:" heading, with the
    // payload after it.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(" --> Integer field: 5", lines[1]);
    EXPECT_EQ("in:", Message(lines[2]));
    // The target was read before the method failed and stays set. After a failure the fields may
    // be partly filled, so the return value has to decide whether they are used.
    EXPECT_EQ("s", s.remoteObjectStr);
}

TEST(NotificationStream, EncodesTheFixedFrameAndDecodesIt)
{
    QAXNotificationStream n;
    // The value does not survive the trip: after decoding remoteObject is 0.
    n.remoteObject = 1;
    n.args = T({S("OnLSC"), I(2)});
    PyTuple* enc = n.Encode();
    // The arguments sit inside two nested pairs in a substream, and the outer tuple ends with
    // None. Peers read this by position, so the whole frame is compared.
    EXPECT_EQ("((0, SubStream((0, (1, ('OnLSC', 2))))), None)", Repr(enc));

    PyRep* wire = OverTheWire(enc);
    PyDecRef(enc);
    QAXNotificationStream back;
    ASSERT_TRUE(back.Decode("macho.Notification", "OnLSC", wire));
    EXPECT_EQ(nullptr, wire);
    EXPECT_EQ("OnLSC", back.notifyType);
    EXPECT_EQ(0u, back.remoteObject);
    EXPECT_EQ("('OnLSC', 2)", Repr(back.args));

    QAXNotificationStream* copy = back.Clone();
    // The clone shares the argument tuple by reference, as a packet clone does and a call stream
    // clone does not.
    EXPECT_EQ(back.args, copy->args);
    delete copy;

    // Supplies valid outer layers around a body, so the cases that use it fail inside the body, or
    // on the type string in the first case.
    auto frame = [](PyRep* body) { return T({T({I(0), SS(body)}), N()}); };
    // In the messages "main tuple" is the pair inside the substream and "sub tuple" is the second
    // element of that pair. Lengths are checked before element types, and the outer pair before
    // the inner one.
    const struct {
        const char* type;
        PyRep* payload;
        const char* want;
    } cases[] = {
        {"macho.CallReq", frame(T({I(0), T({I(1), T({})})})), "notification payload has unknown string type macho.CallReq"},
        {"macho.Notification", T({N()}), "invalid tuple length 1"},
        {"macho.Notification", T({N(), N()}), "non-tuple payload[0]"},
        {"macho.Notification", frame(T({I(0)})), "packet body has 1 elements, expected 2"},
        {"macho.Notification", frame(T({N(), T({I(1), T({})})})), "main tuple[0] has invalid type None"},
        {"macho.Notification", frame(T({I(0), L({})})), "main tuple[1] has non-tuple type List"},
        {"macho.Notification", frame(T({I(0), T({S("1"), T({})})})), "sub tuple[0] has invalid type String"},
        {"macho.Notification", frame(T({I(0), T({I(1), L({})})})), "subt tuple[1] has non-tuple type List"},
    };
    for (const auto& c : cases) {
        PyRep* payload = c.payload;
        QAXNotificationStream s;
        const auto lines = Logged([&] { EXPECT_FALSE(s.Decode(c.type, "X", payload)); });
        EXPECT_EQ(nullptr, payload);
        EXPECT_EQ(c.want, FirstMessage(lines));
    }
}

// Records which handler ran; every handler answers true.
class RecordingDispatcher : public QAXPacketDispatcher
{
public:
    std::vector<std::string> calls;
    // Set by the test for exceptions; otherwise the ping handler answers like the others.
    bool throwOnPing = false;

protected:
    // The login goes into the record to show that the handler receives decoded fields and not an
    // empty request.
    bool Handle_AuthenticationReq(PyPacket*, AuthenticationReq& req) override { return Ran("AuthReq " + req.login); }
    bool Handle_AuthenticationRsp(PyPacket*, AuthenticationRsp&) override { return Ran("AuthRsp"); }
    bool Handle_CallReq(PyPacket* packet, PyCallStream& call) override
    {
        // The packet's payload is null by the time this runs, because decoding the call stream
        // took it over. A handler must read the arguments from the call.
        return Ran("CallReq " + call.method + (packet->payload == nullptr ? " (payload taken)" : ""));
    }
    bool Handle_CallRsp(PyPacket*) override { return Ran("CallRsp"); }
    bool Handle_ErrorResponse(PyPacket*, ErrorResponse&) override { return Ran("ErrorResponse"); }
    // A notification reaches its handler undecoded, with the payload still in the packet.
    bool Handle_Notify(PyPacket* packet) override { return Ran("Notify " + Repr(packet->payload)); }
    bool Handle_SessionChange(PyPacket*, SessionChangeNotification&) override { return Ran("SessionChange"); }
    bool Handle_PingReq(PyPacket*) override
    {
        // Throws before recording, so a ping that fails this way leaves no entry.
        if (throwOnPing)
            throw std::runtime_error("ping");
        return Ran("PingReq");
    }
    bool Handle_PingRsp(PyPacket*) override { return Ran("PingRsp"); }
    // Receives the types that have no handler of their own.
    bool Handle_Other(PyPacket* packet) override { return Ran(std::string("Other ") + MachoNetMsgTypeName(packet->type)); }

private:
    // Returning true lets a handler record and answer in one expression. The dispatcher hands that
    // answer on to its caller.
    bool Ran(const std::string& what)
    {
        calls.push_back(what);
        return true;
    }
};

// Keeps every default.
class DefaultDispatcher : public QAXPacketDispatcher
{
};

// A packet of the type and type string with the payload, and what dispatching it gives.
struct DispatchCase {
    // The payload moves into the packet that is dispatched, so a case can be used once. What want
    // holds depends on the table: a recorded call or a log line.
    MachoNetMsgType type;
    const char* typeString;
    PyRep* payload;
    const char* want;
};

// Dispatches the case's packet; the log lines it wrote.
template <typename Dispatcher>
std::vector<std::string> Dispatch(Dispatcher& d, const DispatchCase& c, bool handled)
{
    // Source, destination and user ID keep their defaults, as dispatching depends on the type, the
    // type string and the payload.
    PyPacket p;
    p.type = c.type;
    p.type_string = c.typeString;
    p.payload = c.payload;
    return Logged([&] { EXPECT_EQ(handled, d.DispatchPacket(&p)) << c.typeString; });
}

PyRep* AuthReqPayload()
{
    // The login is the one field set, and it is the text the recording handler shows.
    AuthenticationReq req;
    req.login = "alice";
    return req.Encode();
}

TEST(PacketDispatch, EachTypeReachesItsHandler)
{
    // The last three cases have type strings that match nothing. They still arrive, because the
    // type string is checked for the types with their own handler and not for those passed to
    // Handle_Other.
    const DispatchCase cases[] = {
        {AUTHENTICATION_REQ, "macho.AuthenticationReq", AuthReqPayload(), "AuthReq alice"},
        {AUTHENTICATION_RSP, "macho.AuthenticationRsp", AuthenticationRsp().Encode(), "AuthRsp"},
        {CALL_REQ, "macho.CallReq", CallPayload(T({S("svc"), S("Ping"), T({}), N()})), "CallReq Ping (payload taken)"},
        {CALL_RSP, "macho.CallRsp", T({}), "CallRsp"},
        {NOTIFICATION, "macho.Notification", T({I(9)}), "Notify (9)"},
        {ERRORRESPONSE, "macho.ErrorResponse", T({I(6), I(2), T({SS(N())})}), "ErrorResponse"},
        {SESSIONCHANGENOTIFICATION, "macho.SessionChangeNotification", SessionChangeNotification().Encode(),
         "SessionChange"},
        {PING_REQ, "macho.PingReq", T({}), "PingReq"},
        {PING_RSP, "macho.PingRsp", T({}), "PingRsp"},
        {RESOLVE_REQ, "anything", T({}), "Other RESOLVE_REQ"},
        {TRANSPORTCLOSED, "", T({}), "Other TRANSPORTCLOSED"},
        {SESSIONINITIALSTATENOTIFICATION, "x", T({}), "Other SESSIONINITIALSTATENOTIFICATION"},
    };
    for (const auto& c : cases) {
        // A new dispatcher per case, so one entry means that this packet reached exactly one
        // handler.
        RecordingDispatcher d;
        Dispatch(d, c, true);
        ASSERT_EQ(1u, d.calls.size()) << c.typeString;
        EXPECT_EQ(c.want, d.calls[0]);
    }
}

TEST(PacketDispatch, RefusalsAndDefaults)
{
    // The type string is checked before the payload is decoded. In the first case the empty tuple
    // would fail too, yet the type string is what gets reported.
    const DispatchCase cases[] = {
        {CALL_REQ, "macho.CallRsp", T({}), "QAXPacketDispatcher: Received CALL_REQ with invalid type string 'macho.CallRsp'"},
        {PING_RSP, "macho.PingReq", T({}), "QAXPacketDispatcher: Received PING_RSP with invalid type string 'macho.PingReq'"},
        {AUTHENTICATION_REQ, "macho.AuthenticationReq", T({}), "QAXPacketDispatcher: Failed to decode AuthenticationReq"},
        {AUTHENTICATION_RSP, "macho.AuthenticationRsp", T({}), "QAXPacketDispatcher: Failed to decode AuthenticationRsp"},
        {CALL_REQ, "macho.CallReq", T({}), "QAXPacketDispatcher: Failed to convert packet into a call stream"},
        {ERRORRESPONSE, "macho.ErrorResponse", T({}), "QAXPacketDispatcher: Failed to decode Error Response"},
        {SESSIONCHANGENOTIFICATION, "macho.SessionChangeNotification", T({}),
         "QAXPacketDispatcher: Failed to decode session change notification"},
    };
    for (const auto& c : cases) {
        RecordingDispatcher d;
        const auto lines = Dispatch(d, c, false);
        // A refused packet must not reach a handler, not even Handle_Other.
        EXPECT_TRUE(d.calls.empty());
        // The line is searched for among all of them, since the decoder that failed may have
        // logged its own messages first.
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.want)) << c.want;
    }

    // These packets are valid and do get through to a handler. The default handlers log the type
    // as unhandled and answer false, so a caller cannot tell this from a refusal by the result
    // alone.
    const DispatchCase defaults[] = {
        {AUTHENTICATION_REQ, "macho.AuthenticationReq", AuthReqPayload(), "Unhandled Authentication Request"},
        {AUTHENTICATION_RSP, "macho.AuthenticationRsp", AuthenticationRsp().Encode(), "Unhandled Authentication Response"},
        {CALL_REQ, "macho.CallReq", CallPayload(T({S("s"), S("m"), T({}), N()})), "Unhandled Call Request"},
        {CALL_RSP, "macho.CallRsp", T({}), "Unhandled Call Response"},
        {ERRORRESPONSE, "macho.ErrorResponse", T({I(6), I(2), T({SS(N())})}), "Unhandled Error Response"},
        {NOTIFICATION, "macho.Notification", T({}), "Unhandled Notification"},
        {SESSIONCHANGENOTIFICATION, "macho.SessionChangeNotification", SessionChangeNotification().Encode(),
         "Unhandled SessionChange"},
        {PING_REQ, "macho.PingReq", T({}), "Unhandled Ping Request."},
        {PING_RSP, "macho.PingRsp", T({}), "Unhandled Ping Response."},
        {RESOLVE_REQ, "macho.ResolveReq", T({}), "Unhandled Packet of type RESOLVE_REQ (10)"},
    };
    // The prefix is added here because the table holds just the part that differs between the
    // handlers.
    for (const auto& c : defaults) {
        DefaultDispatcher d;
        const auto lines = Dispatch(d, c, false);
        const std::string want = std::string("QAXPacketDispatcher: ") + c.want;
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), want)) << want;
    }
}

TEST(PacketDispatch, HandlerExceptionsPassThrough)
{
    // No payload is set: for a ping request the handler is called without one being needed.
    PyPacket p;
    p.type = PING_REQ;
    p.type_string = "macho.PingReq";
    RecordingDispatcher d;
    d.throwOnPing = true;
    // The dispatcher does not catch what a handler throws, so code that calls DispatchPacket has
    // to be ready for exceptions.
    EXPECT_THROW(d.DispatchPacket(&p), std::runtime_error);
}

}  // namespace
