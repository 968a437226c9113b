#ifndef QAX_QAXCOMMON_PYTHON_PYPACKET_H
#define QAX_QAXCOMMON_PYTHON_PYPACKET_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"

class PyVisitor;

// The message type of an envelope. The U values are placeholders no valid packet carries.
enum MachoNetMsgType : int32_t {
    AUTHENTICATION_REQ = 0,
    AUTHENTICATION_RSP = 1,
    IDENTIFICATION_REQ = 2,
    IDENTIFICATION_RSP = 3,
    U4 = 4,
    U5 = 5,
    CALL_REQ = 6,
    CALL_RSP = 7,
    TRANSPORTCLOSED = 8,
    U9 = 9,
    RESOLVE_REQ = 10,
    RESOLVE_RSP = 11,
    NOTIFICATION = 12,
    U13 = 13,
    U14 = 14,
    ERRORRESPONSE = 15,
    SESSIONCHANGENOTIFICATION = 16,
    U17 = 17,
    SESSIONINITIALSTATENOTIFICATION = 18,
    U19 = 19,
    PING_REQ = 20,
    PING_RSP = 21,
    MACHONETMSG_TYPE_COUNT = 22
};

// The type's name from the name table; "UNKNOWN" outside it.
const char* MachoNetMsgTypeName(int32_t type);
// A value some valid packet carries.
bool IsValidMachoNetMsgType(int32_t type);

// One address of an envelope: "macho.MachoAddress" on the wire. Ids are written as
// Long and read only from Integer or None.
class PyAddress
{
public:
    enum AddrType : int32_t {
        Node = 1,
        Client = 2,
        Broadcast = 4,
        Any = 8,
        // The kind of a new address: none of the four.
        Unset = 73
    };

    PyAddress();

    // Takes over *in (nulls it) and reads the address from it.
    bool Decode(PyRep** in);
    PyObject* Encode() const;

    void Dump(LogType type, const char* pfx) const;
    void Dump(FILE* into, const char* pfx) const;

    AddrType type;
    // The node id of a Node address, the client id of a Client address.
    uint64_t typeID;
    uint64_t callID;
    // The service name; for a Broadcast the broadcast id (the notification's name).
    std::string service;
    // For a Broadcast: the kind of id the notification is addressed by.
    std::string bcast_idtype;

protected:
    // Each reads one borrowed element and is false on a wrong kind.
    bool _DecodeService(const PyRep* rep);
    bool _DecodeCallID(const PyRep* rep);
    bool _DecodeTypeID(const PyRep* rep);
    // The one line of a dump, or empty for an address of no known kind.
    std::string _DumpLine(const char* pfx) const;
};

// The envelope of every message after the handshake.
class PyPacket
{
public:
    PyPacket();
    ~PyPacket();

    // Takes over *in (nulls it) and fills the packet; false, logged, on any failure.
    bool Decode(PyRep** in);
    // A new tree the caller owns; the payloads are shared.
    PyRep* Encode() const;
    // A new packet sharing the payloads.
    PyPacket* Clone() const;
    // Writes the packet to the log type, the payloads through dumper (made for that type).
    void Dump(LogType type, PyVisitor& dumper) const;

    std::string type_string;
    MachoNetMsgType type;
    PyAddress source;
    PyAddress dest;
    // 0 stands for no user.
    uint32_t userid;
    // Owned; a tuple (a buffer is accepted when decoding).
    PyRep* payload;
    // Owned, or null.
    PyDict* named_payload;

private:
    PyPacket(const PyPacket&) = delete;
    PyPacket& operator=(const PyPacket&) = delete;
};

// The body of a call request: target, method and arguments.
class PyCallStream
{
public:
    PyCallStream();
    ~PyCallStream();

    // Takes over payload (nulls it), whatever the outcome.
    bool Decode(const std::string& type, PyRep*& payload);
    PyTuple* Encode() const;
    PyCallStream* Clone() const;
    void Dump(LogType type, PyVisitor& dumper) const;

    // The target when it came as an integer.
    uint32_t remoteObject;
    // The target when it came as a text: a service name or a bind string.
    std::string remoteObjectStr;
    std::string method;
    // Owned; the positional arguments.
    PyTuple* arg_tuple;
    // Owned, or null; the named arguments.
    PyDict* arg_dict;

private:
    PyCallStream(const PyCallStream&) = delete;
    PyCallStream& operator=(const PyCallStream&) = delete;
};

// The body of a notification. Its name and id kind travel in the packet's
// Broadcast destination, not here.
class QAXNotificationStream
{
public:
    QAXNotificationStream();
    ~QAXNotificationStream();

    // Takes over payload (nulls it), whatever the outcome.
    bool Decode(const std::string& pkt_type, const std::string& notify_type, PyRep*& payload);
    PyTuple* Encode() const;
    QAXNotificationStream* Clone() const;
    void Dump(LogType type, PyVisitor& dumper) const;

    std::string notifyType;
    uint32_t remoteObject;
    std::string remoteObjectStr;
    // Owned; the notification's arguments.
    PyTuple* args;

private:
    QAXNotificationStream(const QAXNotificationStream&) = delete;
    QAXNotificationStream& operator=(const QAXNotificationStream&) = delete;
};

#endif
