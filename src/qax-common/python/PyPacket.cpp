/*
 * Converts between Python object trees and the packet, address, call and notification structures,
 * in both directions, and writes readable dumps of them. PyPacket::Decode strips the outer
 * wrappers, lets two PyAddress members decode their own elements, and keeps the payload as a tree.
 * The two stream classes decode such a payload in a separate step, given the type string by their
 * caller, and share StreamBody for the common outer frame. The Decode methods consume the caller's
 * reference and null the caller's pointer even when they fail; a false result can leave some
 * members already overwritten. The Encode methods build new trees that the caller owns.
 */
#include "qax-common/python/PyPacket.h"

#include <cinttypes>
#include <cstdarg>

#include "qax-common/python/PyVisitor.h"

namespace {

// Indexed directly by message type, so the order must follow the enum values. If
// MACHONETMSG_TYPE_COUNT grew without a name being added here, the extra slots would be null
// pointers and MachoNetMsgTypeName would return them.
const char* const kMsgTypeNames[MACHONETMSG_TYPE_COUNT] = {
    "AUTHENTICATION_REQ", "AUTHENTICATION_RSP", "IDENTIFICATION_REQ", "IDENTIFICATION_RSP", "U4", "U5",
    "CALL_REQ", "CALL_RSP", "TRANSPORTCLOSED", "U9", "RESOLVE_REQ", "RESOLVE_RSP", "NOTIFICATION", "U13",
    "U14", "ERRORRESPONSE", "SESSIONCHANGENOTIFICATION", "U17", "SESSIONINITIALSTATENOTIFICATION", "U19",
    "PING_REQ", "PING_RSP",
};

// Holds one reference on a tree until the scope ends, so every path releases it.
class RepHold
{
public:
    // Takes over the reference passed in and does not add one. A borrowed pointer has to go
    // through Share first, or the destructor would release a reference that belongs to someone
    // else.
    explicit RepHold(PyRep* rep) : mRep(rep) {}
    ~RepHold() { PyDecRef(mRep); }

    PyRep* get() const { return mRep; }
    // Holds rep (whose reference it takes) in place of the held tree.
    void reset(PyRep* rep)
    {
        // The argument is evaluated before this runs, so a call such as reset(Share(child))
        // already has its own reference to the child when the tree containing it is released.
        PyDecRef(mRep);
        mRep = rep;
    }

private:
    // A copy would release the same reference a second time when it went out of scope.
    RepHold(const RepHold&) = delete;
    RepHold& operator=(const RepHold&) = delete;

    PyRep* mRep;
};

// A new reference on a borrowed element, for storing it.
template <typename T>
T* Share(T* rep)
{
    // Returns its argument with the type unchanged, so the call can sit inside an assignment or a
    // TupleOf list without a cast.
    PyIncRef(rep);
    return rep;
}

PyRep* TextOrNone(const std::string& text)
{
    if (text.empty())
        return new PyNone();
    return new PyString(text);
}

// An id of 0 means no id and is written as None. The cast keeps the bit pattern, so
// 0xFFFFFFFFFFFFFFFF is written as -1.
PyRep* LongOrNone(uint64_t value)
{
    if (value == 0)
        return new PyNone();
    return new PyLong(static_cast<int64_t>(value));
}

// The tuple takes over one reference per item. Callers therefore pass new objects directly and
// wrap borrowed ones in Share.
PyTuple* TupleOf(std::initializer_list<PyRep*> items)
{
    PyTuple* t = new PyTuple(items.size());
    size_t i = 0;
    for (PyRep* item : items)
        t->SetItem(i++, item);
    return t;
}

// Type test that accepts null and answers false for it. The decoders rely on this to treat a null
// element like one of the wrong type, without a separate check before the As... conversions.
bool Is(const PyRep* rep, bool (PyRep::*test)() const)
{
    return rep != nullptr && (rep->*test)();
}

const char* KindOf(const PyRep* rep)
{
    return rep != nullptr ? rep->TypeName() : "NULL";
}

// The level is checked first, so a large tree is not walked when its output would be dropped.
void DumpRep(const PyRep* rep, LogType type, const char* pfx)
{
    if (rep != nullptr && is_log_enabled(type))
        rep->Dump(type, pfx);
}

void VisitRep(const PyRep* rep, PyVisitor& dumper)
{
    if (rep != nullptr)
        rep->visit(dumper);
}

// An id element: an Integer widened with its sign, or None for 0.
bool DecodeIdElement(const PyRep* rep, uint64_t& into)
{
    if (Is(rep, &PyRep::IsInt)) {
        // The step through int64_t extends the sign: an Integer of -1 becomes 0xFFFFFFFFFFFFFFFF,
        // where going through uint32_t would give 0x00000000FFFFFFFF.
        into = static_cast<uint64_t>(static_cast<int64_t>(rep->AsInt()->value()));
        return true;
    }
    if (Is(rep, &PyRep::IsNone)) {
        into = 0;
        return true;
    }
    return false;
}

// A function-level packet error on behalf of the decoder whose full signature is fn.
void PacketError(const char* fn, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Used by StreamBody so that a failure is logged under the name of the Decode method that called
// it, not under the helper's own name. The line number is passed in because __LINE__ here would be
// the same for every failure.
void PacketError(const char* fn, int line, const char* fmt, ...)
{
    if (!is_log_enabled(NET__PACKET_ERROR))
        return;
    char text[kLogLineSize];
    va_list ap;
    va_start(ap, fmt);
    // Bounded by the buffer: a longer message is cut off and still ends in a terminator.
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    LogTypePrint(NET__PACKET_ERROR, "%s(%s:%d): %s", LogFunctionName(fn).c_str(), LogSourceName(__FILE__), line, text);
}

// The frame shared by call and notification payloads: a tuple of outerSize whose
// item 0 is (flag, SubStream(body)), body being a tuple of bodySize. Null, logged
// as fn's failure, when the payload does not have that frame.
const PyTuple* StreamBody(const char* fn, const PyRep* payload, size_t outerSize, const char* notTuple0,
                          size_t bodySize)
{
    // The checks run from the outside in, since each level may be read only after its type and
    // size are known. The result is borrowed from the payload, so the caller must keep the payload
    // alive while using it, which both Decode methods do with a RepHold.
    if (!Is(payload, &PyRep::IsTuple)) {
        PacketError(fn, __LINE__, "non-tuple payload: %s", KindOf(payload));
        return nullptr;
    }
    const PyTuple* outer = payload->AsTuple();
    if (outer->size() != outerSize) {
        PacketError(fn, __LINE__, "invalid tuple length %lu", static_cast<unsigned long>(outer->size()));
        return nullptr;
    }
    const PyRep* first = outer->GetItem(0);
    if (!Is(first, &PyRep::IsTuple)) {
        PacketError(fn, __LINE__, "%s", notTuple0);
        return nullptr;
    }
    const PyTuple* inner = first->AsTuple();
    // The pair is (flag, substream). The flag at index 0 is not examined, so a flag of any type or
    // value passes.
    if (inner->size() != 2) {
        PacketError(fn, __LINE__, "invalid tuple2 length %lu", static_cast<unsigned long>(inner->size()));
        return nullptr;
    }
    const PyRep* ssRep = inner->GetItem(1);
    if (!Is(ssRep, &PyRep::IsSubStream)) {
        PacketError(fn, __LINE__, "non-substream type");
        return nullptr;
    }
    const PySubStream* ss = ssRep->AsSubStream();
    // Decoding happens on request and the result stays with the substream. Failure shows up as a
    // null from GetDecoded, which is why that is tested next.
    ss->DecodeData();
    const PyRep* decoded = ss->GetDecoded();
    if (decoded == nullptr) {
        PacketError(fn, __LINE__, "Unable to decode call stream");
        return nullptr;
    }
    if (!decoded->IsTuple()) {
        PacketError(fn, __LINE__, "packet body does not contain a tuple");
        return nullptr;
    }
    const PyTuple* body = decoded->AsTuple();
    if (body->size() != bodySize) {
        PacketError(fn, __LINE__, "packet body has %lu elements, expected %d", static_cast<unsigned long>(body->size()),
                    static_cast<int>(bodySize));
        return nullptr;
    }
    return body;
}

}  // namespace

// The range test protects the array index. Values outside the table, negative ones included, give
// the fixed text, so the function can be used in logs with an unchecked number.
const char* MachoNetMsgTypeName(int32_t type)
{
    if (type < 0 || type >= MACHONETMSG_TYPE_COUNT)
        return "UNKNOWN";
    return kMsgTypeNames[type];
}

// Stricter than the name table: the U-numbered types have a name there but are refused here. U4,
// which a new PyPacket starts with, is one of them, so an encoded packet whose type was never set
// is refused by PyPacket::Decode.
bool IsValidMachoNetMsgType(int32_t type)
{
    switch (type) {
    case U4:
    case U5:
    case U9:
    case U13:
    case U14:
    case U17:
    case U19:
        return false;
    default:
        return type >= 0 && type < MACHONETMSG_TYPE_COUNT;
    }
}

/************************************************************************/
/* PyAddress                                                            */
/************************************************************************/
PyAddress::PyAddress() : type(Unset), typeID(0), callID(0) {}

// Consumes the reference in *in and nulls the pointer. The expected form is an Object whose
// arguments are a tuple starting with an Integer address kind. The type member is set before the
// remaining elements are decoded, so after a false result the address may be a mix of old and new
// values.
bool PyAddress::Decode(PyRep** in)
{
    RepHold hold(*in);
    *in = nullptr;
    const PyRep* base = hold.get();

    if (!Is(base, &PyRep::IsObject)) {
        QLOG_FN(NET__PACKET_ERROR, "Invalid element type, expected object");
        return false;
    }
    const PyRep* args = base->AsObject()->GetArgs();
    if (!Is(args, &PyRep::IsTuple)) {
        QLOG_FN(NET__PACKET_ERROR, "Invalid argument type, expected tuple");
        return false;
    }
    const PyTuple* tuple = args->AsTuple();
    const unsigned long count = static_cast<unsigned long>(tuple->size());
    // Three is the length of the shortest form, Any. This lets element 0 be read here, while the
    // exact length is checked per kind below.
    if (count < 3) {
        QLOG_FN(NET__PACKET_ERROR, "Not enough elements in address tuple: %lu", count);
        DumpRep(tuple, NET__PACKET_ERROR, "  ");
        return false;
    }
    const PyRep* kind = tuple->GetItem(0);
    if (!Is(kind, &PyRep::IsInt)) {
        QLOG_FN(NET__PACKET_ERROR, "Wrong type on address type element (0)");
        DumpRep(kind, NET__PACKET_ERROR, "  ");
        return false;
    }

    // The kind decides both the length and the order of the elements: Any has three, the others
    // four.
    switch (kind->AsInt()->value()) {
    case Node:
        if (count != 4) {
            QLOG_FN(NET__PACKET_ERROR, "Invalid number of elements in Node address tuple: %lu", count);
            return false;
        }
        type = Node;
        // Node stores the service before the call ID, while Client stores the call ID before the
        // service. Encode has to keep the same two orders. The && chain stops at the first element
        // that fails, and that element's helper has already logged the reason.
        return _DecodeTypeID(tuple->GetItem(1)) && _DecodeService(tuple->GetItem(2)) &&
               _DecodeCallID(tuple->GetItem(3));
    case Client:
        if (count != 4) {
            QLOG_FN(NET__PACKET_ERROR, "Invalid number of elements in Client address tuple: %lu", count);
            return false;
        }
        type = Client;
        return _DecodeTypeID(tuple->GetItem(1)) && _DecodeCallID(tuple->GetItem(2)) &&
               _DecodeService(tuple->GetItem(3));
    case Broadcast: {
        if (count != 4) {
            QLOG_FN(NET__PACKET_ERROR, "Invalid number of elements in Broadcast address tuple: %lu", count);
            return false;
        }
        type = Broadcast;
        // A broadcast has no service of its own, so the service member holds the broadcast ID, and
        // Encode and _DumpLine read it back from there.
        const PyRep* bcastID = tuple->GetItem(1);
        if (!Is(bcastID, &PyRep::IsString)) {
            QLOG_FN(NET__PACKET_ERROR, "Invalid type %s for brodcastID", KindOf(bcastID));
            return false;
        }
        service = bcastID->AsString()->content();
        // Element 2, the narrowcast list, is not read.
        const PyRep* idType = tuple->GetItem(3);
        if (!Is(idType, &PyRep::IsString)) {
            QLOG_FN(NET__PACKET_ERROR, "Invalid type %s for idtype", KindOf(idType));
            return false;
        }
        bcast_idtype = idType->AsString()->content();
        return true;
    }
    case Any:
        if (count != 3) {
            QLOG_FN(NET__PACKET_ERROR, "Invalid number of elements in Any address tuple: %lu", count);
            return false;
        }
        type = Any;
        return _DecodeService(tuple->GetItem(1)) && _DecodeCallID(tuple->GetItem(2));
    default:
        QLOG_FN(NET__PACKET_ERROR, "Unknown address type: %c", kind->AsInt()->value());
        return false;
    }
}

// None clears the service, so text from an earlier decode does not remain. Encode does the reverse
// through TextOrNone and writes an empty service as None.
bool PyAddress::_DecodeService(const PyRep* rep)
{
    if (Is(rep, &PyRep::IsString)) {
        service = rep->AsString()->content();
    } else if (Is(rep, &PyRep::IsNone)) {
        service.clear();
    } else {
        QLOG_FN(NET__PACKET_ERROR, "Wrong type on service field");
        DumpRep(rep, NET__PACKET_ERROR, "  ");
        return false;
    }
    return true;
}

bool PyAddress::_DecodeCallID(const PyRep* rep)
{
    if (DecodeIdElement(rep, callID))
        return true;
    QLOG_FN(NET__PACKET_ERROR, "Wrong type on callID field");
    DumpRep(rep, NET__PACKET_ERROR, "  ");
    return false;
}

bool PyAddress::_DecodeTypeID(const PyRep* rep)
{
    if (DecodeIdElement(rep, typeID))
        return true;
    QLOG_FN(NET__PACKET_ERROR, "Wrong type on typed ID field");
    DumpRep(rep, NET__PACKET_ERROR, "  ");
    return false;
}

// Builds the object that Decode reads, with the element order chosen by address kind. The returned
// tree is new and belongs to the caller.
PyObject* PyAddress::Encode() const
{
    PyTuple* args;
    switch (type) {
    case Node:
        args = TupleOf({new PyInt(type), new PyLong(static_cast<int64_t>(typeID)), TextOrNone(service),
                        LongOrNone(callID)});
        break;
    case Client:
        args = TupleOf({new PyInt(type), new PyLong(static_cast<int64_t>(typeID)),
                        new PyLong(static_cast<int64_t>(callID)), TextOrNone(service)});
        break;
    case Broadcast:
        // The empty list fills the narrowcast position, which keeps the tuple at the four elements
        // Decode requires.
        args = TupleOf({new PyInt(type), TextOrNone(service), new PyList(), new PyString(bcast_idtype)});
        break;
    case Any:
        args = TupleOf({new PyInt(type), TextOrNone(service), LongOrNone(callID)});
        break;
    default:
        // An address that was never set still yields an object, but with no arguments; Decode
        // would refuse it as too short.
        args = new PyTuple(0);
        break;
    }
    return new PyObject("macho.MachoAddress", args);
}

// Shared by both Dump overloads, so log and file output have the same text. An empty result means
// there is nothing to print, as for an unset address. Long service names are cut at the buffer
// size by snprintf.
std::string PyAddress::_DumpLine(const char* pfx) const
{
    char line[kLogLineSize];
    switch (type) {
    case Node:
    case Client:
        std::snprintf(line, sizeof(line), "%s%s: node=0x%" PRIx64 " service='%s' callID=%" PRIu64, pfx,
                      type == Node ? "Node" : "Client", typeID, service.c_str(), callID);
        break;
    case Broadcast:
        std::snprintf(line, sizeof(line), "%sBroadcast: broadcastID='%s' narrowcast=(not decoded yet) idtype='%s'",
                      pfx, service.c_str(), bcast_idtype.c_str());
        break;
    case Any:
        std::snprintf(line, sizeof(line), "%sAny: service='%s' callID=%" PRIu64, pfx, service.c_str(), callID);
        break;
    default:
        return std::string();
    }
    return line;
}

void PyAddress::Dump(LogType logType, const char* pfx) const
{
    if (!is_log_enabled(logType))
        return;
    // The line contains text taken from the packet, so it is passed as an argument to "%s"; used
    // as the format itself, a percent sign in a service name would be interpreted.
    const std::string line = _DumpLine(pfx);
    if (!line.empty())
        LogTypePrint(logType, "%s", line.c_str());
}

void PyAddress::Dump(FILE* into, const char* pfx) const
{
    const std::string line = _DumpLine(pfx);
    if (!line.empty())
        std::fprintf(into, "%s\n", line.c_str());
}

/************************************************************************/
/* PyPacket                                                             */
/************************************************************************/
PyPacket::PyPacket() : type_string("none"), type(U4), userid(0), payload(nullptr), named_payload(nullptr) {}

PyPacket::~PyPacket()
{
    PyDecRef(payload);
    PyDecRef(named_payload);
}

// Accepts the packet bare or inside a checksummed stream, a substream, or the first around the
// second. What remains must be an Object whose arguments are a tuple of six: message type, source,
// destination, user ID, payload, named payload.
bool PyPacket::Decode(PyRep** in)
{
    RepHold hold(*in);
    *in = nullptr;
    // Drops the results of an earlier decode, so one packet object can be reused. Setting the
    // pointers to null also matters for early returns, because the destructor would otherwise
    // release the same trees again.
    PyDecRef(payload);
    payload = nullptr;
    PyDecRef(named_payload);
    named_payload = nullptr;

    // The order of the two unwrapping steps matters: a checksummed stream may contain a substream,
    // which the next test then picks up.
    if (Is(hold.get(), &PyRep::IsChecksumedStream))
        hold.reset(Share(hold.get()->AsChecksumedStream()->stream()));
    if (Is(hold.get(), &PyRep::IsSubStream)) {
        const PySubStream* ss = hold.get()->AsSubStream();
        ss->DecodeData();
        if (ss->GetDecoded() == nullptr) {
            QLOG_FN(NET__PACKET_ERROR, "failed: unable to decode initial packet substream.");
            return false;
        }
        // The decoded tree belongs to the substream about to be released, so it needs its own
        // reference before the swap.
        hold.reset(Share(ss->GetDecoded()));
    }

    const PyRep* body = hold.get();
    if (!Is(body, &PyRep::IsObject)) {
        QLOG_FN(NET__PACKET_ERROR, "failed: packet body is not an 'Object': %s", KindOf(body));
        return false;
    }
    const PyObject* obj = body->AsObject();
    type_string = obj->GetType()->content();

    const PyRep* args = obj->GetArgs();
    if (!Is(args, &PyRep::IsTuple)) {
        QLOG_FN(NET__PACKET_ERROR, "failed: packet body does not contain a tuple");
        return false;
    }
    const PyTuple* tuple = args->AsTuple();
    if (tuple->size() != 6) {
        QLOG_FN(NET__PACKET_ERROR, "failed: packet body does not contain a tuple of length 6");
        return false;
    }

    const PyRep* msgType = tuple->GetItem(0);
    if (!Is(msgType, &PyRep::IsInt)) {
        QLOG_FN(NET__PACKET_ERROR, "failed: First main tuple element is not an integer");
        return false;
    }
    const int32_t typeValue = msgType->AsInt()->value();
    if (!IsValidMachoNetMsgType(typeValue)) {
        // The value is widened with its sign and printed as unsigned, so a type of -1 appears as
        // 18446744073709551615.
        QLOG_FN(NET__PACKET_ERROR, "failed: Unknown message type %" PRIu64,
                static_cast<uint64_t>(static_cast<int64_t>(typeValue)));
        return false;
    }
    type = static_cast<MachoNetMsgType>(typeValue);

    // The address decoder consumes the reference it is given, while the tuple still owns its
    // element. Without Share the element would be released twice.
    PyRep* addr = Share(tuple->GetItem(1));
    if (!source.Decode(&addr))
        return false;
    addr = Share(tuple->GetItem(2));
    if (!dest.Decode(&addr))
        return false;

    const PyRep* user = tuple->GetItem(3);
    // None and 0 both mean no user. Encode writes 0 back as None, so a packet received with an
    // Integer 0 is sent on with None.
    if (Is(user, &PyRep::IsInt)) {
        userid = static_cast<uint32_t>(user->AsInt()->value());
    } else if (Is(user, &PyRep::IsNone)) {
        userid = 0;
    } else {
        QLOG_FN(NET__PACKET_ERROR, "failed: User ID has invalid type");
        return false;
    }

    PyRep* body4 = tuple->GetItem(4);
    // A Buffer is accepted as well as a tuple, although the message below mentions only the tuple.
    // The content is not inspected here.
    if (!Is(body4, &PyRep::IsBuffer) && !Is(body4, &PyRep::IsTuple)) {
        QLOG_FN(NET__PACKET_ERROR, "failed: Fifth main tuple element is not a tuple");
        return false;
    }
    // The extra reference keeps the payload alive after the hold releases the rest of the packet
    // tree on return.
    payload = Share(body4);

    PyRep* named = tuple->GetItem(5);
    // For None the member stays null, as set at the start, and Encode turns null back into None.
    if (Is(named, &PyRep::IsDict)) {
        named_payload = Share(named->AsDict());
    } else if (!Is(named, &PyRep::IsNone)) {
        QLOG_FN(NET__PACKET_ERROR, "failed: Sixth main tuple element is not a dict");
        return false;
    }
    return true;
}

// Writes the six elements in the order Decode reads them, without the stream wrappers. The payload
// trees are shared with this packet, not copied, so changing them through the result also changes
// the packet.
PyRep* PyPacket::Encode() const
{
    // The casts are needed because both arms of a conditional must have a common pointer type, and
    // PyNone and PyInt pointers do not convert to each other.
    PyTuple* args = TupleOf({
        new PyInt(type),
        source.Encode(),
        dest.Encode(),
        userid == 0 ? static_cast<PyRep*>(new PyNone()) : new PyInt(static_cast<int32_t>(userid)),
        payload != nullptr ? Share(payload) : new PyTuple(0),
        named_payload != nullptr ? static_cast<PyRep*>(Share(named_payload)) : new PyNone(),
    });
    return new PyObject(new PyString(type_string), args);
}

// The addresses and plain fields are copied, but both payload trees are shared by reference. A
// change made to a payload in place is visible in the clone and the original. The caller owns the
// result.
PyPacket* PyPacket::Clone() const
{
    PyPacket* res = new PyPacket();
    res->type_string = type_string;
    res->type = type;
    res->source = source;
    res->dest = dest;
    res->userid = userid;
    res->payload = Share(payload);
    res->named_payload = Share(named_payload);
    return res;
}

void PyPacket::Dump(LogType logType, PyVisitor& dumper) const
{
    if (!is_log_enabled(logType))
        return;
    LogTypePrint(logType, "Packet:");
    LogTypePrint(logType, "  Type: %s", type_string.c_str());
    LogTypePrint(logType, "  Command: %s (%d)", MachoNetMsgTypeName(type), type);
    LogTypePrint(logType, "  Source:");
    source.Dump(logType, "    ");
    LogTypePrint(logType, "  Dest:");
    dest.Dump(logType, "    ");
    LogTypePrint(logType, "  User ID: %u", userid);
    LogTypePrint(logType, "  Payload:");
    VisitRep(payload, dumper);
    if (named_payload == nullptr) {
        LogTypePrint(logType, "  Named Payload: None");
    } else {
        LogTypePrint(logType, "  Named Payload:");
        named_payload->visit(dumper);
    }
}

/************************************************************************/
/* PyCallStream                                                         */
/************************************************************************/
PyCallStream::PyCallStream() : remoteObject(0), arg_tuple(nullptr), arg_dict(nullptr) {}

PyCallStream::~PyCallStream()
{
    PyDecRef(arg_tuple);
    PyDecRef(arg_dict);
}

// Consumes the payload reference even when the type string is refused. The body inside the frame
// has four elements: target, method name, argument tuple, and a dict or None for the named
// arguments.
bool PyCallStream::Decode(const std::string& type, PyRep*& in)
{
    RepHold hold(in);
    in = nullptr;
    PyDecRef(arg_tuple);
    arg_tuple = nullptr;
    PyDecRef(arg_dict);
    arg_dict = nullptr;
    const PyRep* payload = hold.get();

    // What follows a refused element: the element, then the whole payload.
    auto dumpContext = [payload](const PyRep* element) {
        // The payload pointer stays valid here because the hold keeps the whole tree until Decode
        // returns.
        DumpRep(element, NET__PACKET_ERROR, " --> ");
        QLOG_FN(NET__PACKET_ERROR, "in:");
        DumpRep(payload, NET__PACKET_ERROR, "    ");
    };

    if (type != "macho.CallReq") {
        QLOG_FN(NET__PACKET_ERROR, "failed: packet payload has unknown string type '%s'", type.c_str());
        return false;
    }
    // A call has an outer tuple of one element and a body of four. Passing this function's
    // signature makes frame errors appear under this decoder.
    const PyTuple* body = StreamBody(__PRETTY_FUNCTION__, payload, 1, "non tuple payload[0]", 4);
    if (body == nullptr)
        return false;

    const PyRep* target = body->GetItem(0);
    if (Is(target, &PyRep::IsInt)) {
        // Exactly one form of the target is kept, and the other is reset. Dump and Encode test
        // remoteObject against 0 to tell them apart, so a leftover number would hide a text
        // target. A target of -1 is held as 4294967295 and cast back to -1 by Encode.
        remoteObject = static_cast<uint32_t>(target->AsInt()->value());
        remoteObjectStr.clear();
    } else if (Is(target, &PyRep::IsString)) {
        remoteObjectStr = target->AsString()->content();
        remoteObject = 0;
    } else {
        QLOG_FN(NET__PACKET_ERROR, "tuple[0] has invalid type %s", KindOf(target));
        QLOG_FN(NET__PACKET_ERROR, "in:");
        DumpRep(payload, NET__PACKET_ERROR, "    ");
        return false;
    }

    const PyRep* methodRep = body->GetItem(1);
    if (!Is(methodRep, &PyRep::IsString)) {
        QLOG_FN(NET__PACKET_ERROR, "tuple[1] has non-string type");
        dumpContext(methodRep);
        return false;
    }
    method = methodRep->AsString()->content();

    PyRep* args = body->GetItem(2);
    if (!Is(args, &PyRep::IsTuple)) {
        QLOG_FN(NET__PACKET_ERROR, "argument list has non-tuple type");
        dumpContext(args);
        return false;
    }
    // The argument tuple lies inside the decoded substream, which goes away with the payload, so
    // it needs a reference of its own.
    arg_tuple = Share(args->AsTuple());

    PyRep* named = body->GetItem(3);
    if (Is(named, &PyRep::IsDict)) {
        arg_dict = Share(named->AsDict());
    } else if (!Is(named, &PyRep::IsNone)) {
        QLOG_FN(NET__PACKET_ERROR, "tuple[3] has non-dict type");
        dumpContext(named);
        return false;
    }
    return true;
}

// Produces the one-element outer tuple with (flag, substream) inside that StreamBody expects for a
// call. Missing arguments become an empty tuple, since Decode refuses None in that position, while
// missing named arguments become None.
PyTuple* PyCallStream::Encode() const
{
    PyTuple* body = TupleOf({
        remoteObject != 0 ? static_cast<PyRep*>(new PyInt(static_cast<int32_t>(remoteObject)))
                          : new PyString(remoteObjectStr),
        new PyString(method),
        arg_tuple != nullptr ? new PyTuple(*arg_tuple) : new PyTuple(0),
        arg_dict != nullptr ? static_cast<PyRep*>(new PyDict(*arg_dict)) : new PyNone(),
    });
    // The flag says whether the target is a text (1) or an integer (0).
    return TupleOf({TupleOf({new PyInt(remoteObject != 0 ? 0 : 1), new PySubStream(body)})});
}

// Builds new argument containers through the copy constructors, unlike PyPacket::Clone, which
// shares its payload trees. Replacing an item in the clone's tuple leaves this call's tuple
// unchanged.
PyCallStream* PyCallStream::Clone() const
{
    PyCallStream* res = new PyCallStream();
    res->remoteObject = remoteObject;
    res->remoteObjectStr = remoteObjectStr;
    res->method = method;
    res->arg_tuple = arg_tuple != nullptr ? new PyTuple(*arg_tuple) : nullptr;
    res->arg_dict = arg_dict != nullptr ? new PyDict(*arg_dict) : nullptr;
    return res;
}

void PyCallStream::Dump(LogType logType, PyVisitor& dumper) const
{
    if (!is_log_enabled(logType))
        return;
    LogTypePrint(logType, "Call Stream:");
    // Printed as signed, so a target received as -1 reads as -1 and not as 4294967295.
    if (remoteObject != 0)
        LogTypePrint(logType, "  Remote Object: %d", static_cast<int32_t>(remoteObject));
    else
        LogTypePrint(logType, "  Remote Object: '%s'", remoteObjectStr.c_str());
    LogTypePrint(logType, "  Method: %s", method.c_str());
    LogTypePrint(logType, "  Arguments:");
    VisitRep(arg_tuple, dumper);
    if (arg_dict == nullptr) {
        LogTypePrint(logType, "  Named Arguments: None");
    } else {
        LogTypePrint(logType, "  Named Arguments:");
        arg_dict->visit(dumper);
    }
}

/************************************************************************/
/* QAXNotificationStream                                                */
/************************************************************************/
QAXNotificationStream::QAXNotificationStream() : notifyType("NO TYPE SET"), remoteObject(0), args(nullptr) {}

QAXNotificationStream::~QAXNotificationStream() { PyDecRef(args); }

// Consumes the payload reference even on failure. The notification type comes from the caller and
// is not looked up in the payload; it is stored for Dump.
bool QAXNotificationStream::Decode(const std::string& pkt_type, const std::string& notify_type, PyRep*& in)
{
    RepHold hold(in);
    in = nullptr;
    PyDecRef(args);
    args = nullptr;
    const PyRep* payload = hold.get();

    // A refused element's kind, then a marker line and the whole payload.
    auto dumpContext = [payload](const char* marker) {
        QLOG_FN(NET__PACKET_ERROR, "%s", marker);
        DumpRep(payload, NET__PACKET_ERROR, "    ");
    };

    if (pkt_type != "macho.Notification") {
        QLOG_FN(NET__PACKET_ERROR, "notification payload has unknown string type %s", pkt_type.c_str());
        return false;
    }
    // The outer tuple has two elements here, and the second is not examined. The body is (target,
    // (Integer, arguments)), so the arguments lie one level deeper than in a call.
    const PyTuple* body = StreamBody(__PRETTY_FUNCTION__, payload, 2, "non-tuple payload[0]", 2);
    if (body == nullptr)
        return false;

    const PyRep* target = body->GetItem(0);
    if (Is(target, &PyRep::IsInt)) {
        remoteObject = static_cast<uint32_t>(target->AsInt()->value());
    } else if (Is(target, &PyRep::IsString)) {
        remoteObjectStr = target->AsString()->content();
    } else {
        QLOG_FN(NET__PACKET_ERROR, "main tuple[0] has invalid type %s", KindOf(target));
        dumpContext(" in:");
        return false;
    }

    const PyRep* subRep = body->GetItem(1);
    if (!Is(subRep, &PyRep::IsTuple)) {
        QLOG_FN(NET__PACKET_ERROR, "main tuple[1] has non-tuple type %s", KindOf(subRep));
        dumpContext(" it is:");
        return false;
    }
    const PyTuple* sub = subRep->AsTuple();
    if (sub->size() != 2) {
        QLOG_FN(NET__PACKET_ERROR, "packet body has %lu elements, expected %d",
                static_cast<unsigned long>(sub->size()), 2);
        return false;
    }
    const PyRep* sub0 = sub->GetItem(0);
    // The Integer is required as part of the format, but its value is not kept.
    if (!Is(sub0, &PyRep::IsInt)) {
        QLOG_FN(NET__PACKET_ERROR, "sub tuple[0] has invalid type %s", KindOf(sub0));
        dumpContext(" in:");
        return false;
    }
    PyRep* sub1 = sub->GetItem(1);
    if (!Is(sub1, &PyRep::IsTuple)) {
        QLOG_FN(NET__PACKET_ERROR, "subt tuple[1] has non-tuple type %s", KindOf(sub1));
        dumpContext(" it is:");
        return false;
    }
    // Reached after the last check, so args stays null and notifyType keeps its former value when
    // the decode fails.
    args = Share(sub1->AsTuple());
    notifyType = notify_type;
    return true;
}

// Writes the fixed form ((0, substream), None), where the substream holds (0, (1, arguments)).
// These lengths and types are the ones Decode checks, so the integers and the nesting must stay in
// step with it.
PyTuple* QAXNotificationStream::Encode() const
{
    // The arguments are shared with this object, not copied as PyCallStream::Encode does. A null
    // args is written as an empty tuple, because Decode requires a tuple there.
    PyTuple* body = TupleOf({new PyInt(0), TupleOf({new PyInt(1), args != nullptr ? Share(args) : new PyTuple(0)})});
    return TupleOf({TupleOf({new PyInt(0), new PySubStream(body)}), new PyNone()});
}

// The clone holds its own reference to the same argument tuple, so either object can be destroyed
// first, but changes made to the tuple in place show in both.
QAXNotificationStream* QAXNotificationStream::Clone() const
{
    QAXNotificationStream* res = new QAXNotificationStream();
    res->notifyType = notifyType;
    res->remoteObject = remoteObject;
    res->remoteObjectStr = remoteObjectStr;
    res->args = Share(args);
    return res;
}

void QAXNotificationStream::Dump(LogType logType, PyVisitor& dumper) const
{
    if (!is_log_enabled(logType))
        return;
    LogTypePrint(logType, "Notification: %s", notifyType.c_str());
    // As in PyCallStream, 0 means the target is given by its text.
    if (remoteObject != 0)
        LogTypePrint(logType, "  Remote Object: %u", remoteObject);
    else
        LogTypePrint(logType, "  Remote Object: %s", remoteObjectStr.c_str());
    LogTypePrint(logType, "  Arguments:");
    VisitRep(args, dumper);
}
