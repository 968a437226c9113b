/*
 * Routes a decoded packet to one handler method according to its type number. For a type with its
 * own case the type string has to match first; where the case has a message class, the payload is
 * then decoded into a local object and passed along with the packet. The handler's result becomes
 * the result of the dispatch. The handlers defined here log the packet as unhandled and return
 * false, so false may mean a wrong type string, a payload that did not decode or a packet nobody
 * took; the log tells which.
 */
#include "qax-common/network/QAXPacketDispatcher.h"

#include "common/log/LogNew.h"
#include "qax-common/packets/Authentication.h"
#include "qax-common/packets/Bind.h"
#include "qax-common/packets/SessionChange.h"

namespace {

const char* const kLabel = "QAXPacketDispatcher";

// The type string a packet of the given type must carry.
bool CheckTypeString(const PyPacket* packet, const char* required)
{
    // The number and the string are separate fields of the packet and must agree. The match is
    // exact: "macho.pingreq" fails for PING_REQ.
    if (packet->type_string == required)
        return true;
    sLog.Error(kLabel, "Received %s with invalid type string '%s'", MachoNetMsgTypeName(packet->type),
               packet->type_string.c_str());
    return false;
}

}  // namespace

// This method does not delete the packet on any path, so after a failed check the caller still has
// it to release.
bool QAXPacketDispatcher::DispatchPacket(PyPacket* packet)
{
    switch (packet->type) {
    case AUTHENTICATION_REQ: {
        // Tested before decoding, so the payload of a wrongly labelled packet does not reach the
        // decoder of another message.
        if (!CheckTypeString(packet, "macho.AuthenticationReq"))
            return false;
        AuthenticationReq req;
        if (!req.Decode(packet->payload)) {
            sLog.Error(kLabel, "Failed to decode AuthenticationReq");
            return false;
        }
        // req lives only until this case returns; a handler has to copy what it wants to keep.
        return Handle_AuthenticationReq(packet, req);
    }
    case AUTHENTICATION_RSP: {
        if (!CheckTypeString(packet, "macho.AuthenticationRsp"))
            return false;
        AuthenticationRsp rsp;
        if (!rsp.Decode(packet->payload)) {
            sLog.Error(kLabel, "Failed to decode AuthenticationRsp");
            return false;
        }
        return Handle_AuthenticationRsp(packet, rsp);
    }
    case CALL_REQ: {
        if (!CheckTypeString(packet, "macho.CallReq"))
            return false;
        PyCallStream call;
        // A call needs the type string as well as the payload to decode, unlike the other messages
        // here.
        if (!call.Decode(packet->type_string, packet->payload)) {
            sLog.Error(kLabel, "Failed to convert packet into a call stream");
            return false;
        }
        return Handle_CallReq(packet, call);
    }
    // No decoding here: the handler gets the packet with its payload as it came, as notifications
    // and pings do below.
    case CALL_RSP:
        if (!CheckTypeString(packet, "macho.CallRsp"))
            return false;
        return Handle_CallRsp(packet);
    case NOTIFICATION:
        if (!CheckTypeString(packet, "macho.Notification"))
            return false;
        return Handle_Notify(packet);
    case ERRORRESPONSE: {
        if (!CheckTypeString(packet, "macho.ErrorResponse"))
            return false;
        ErrorResponse rsp;
        if (!rsp.Decode(packet->payload)) {
            sLog.Error(kLabel, "Failed to decode Error Response");
            return false;
        }
        return Handle_ErrorResponse(packet, rsp);
    }
    case SESSIONCHANGENOTIFICATION: {
        if (!CheckTypeString(packet, "macho.SessionChangeNotification"))
            return false;
        SessionChangeNotification notify;
        if (!notify.Decode(packet->payload)) {
            sLog.Error(kLabel, "Failed to decode session change notification");
            return false;
        }
        return Handle_SessionChange(packet, notify);
    }
    case PING_REQ:
        if (!CheckTypeString(packet, "macho.PingReq"))
            return false;
        return Handle_PingReq(packet);
    case PING_RSP:
        if (!CheckTypeString(packet, "macho.PingRsp"))
            return false;
        return Handle_PingRsp(packet);
    // A type without a case has no string to compare with, so it goes on unchecked.
    default:
        return Handle_Other(packet);
    }
}

// This and the handlers below are what a packet meets when nothing else serves its type; false
// tells the caller of DispatchPacket that it was not handled.
bool QAXPacketDispatcher::Handle_AuthenticationReq(PyPacket* packet, AuthenticationReq& req)
{
    sLog.Error(kLabel, "Unhandled Authentication Request");
    return false;
}

bool QAXPacketDispatcher::Handle_AuthenticationRsp(PyPacket* packet, AuthenticationRsp& rsp)
{
    sLog.Error(kLabel, "Unhandled Authentication Response");
    return false;
}

bool QAXPacketDispatcher::Handle_CallReq(PyPacket* packet, PyCallStream& req)
{
    sLog.Error(kLabel, "Unhandled Call Request");
    return false;
}

bool QAXPacketDispatcher::Handle_CallRsp(PyPacket* packet)
{
    sLog.Error(kLabel, "Unhandled Call Response");
    return false;
}

bool QAXPacketDispatcher::Handle_ErrorResponse(PyPacket* packet, ErrorResponse& rsp)
{
    sLog.Error(kLabel, "Unhandled Error Response");
    return false;
}

bool QAXPacketDispatcher::Handle_Notify(PyPacket* packet)
{
    sLog.Error(kLabel, "Unhandled Notification");
    return false;
}

bool QAXPacketDispatcher::Handle_SessionChange(PyPacket* packet, SessionChangeNotification& notify)
{
    sLog.Error(kLabel, "Unhandled SessionChange");
    return false;
}

bool QAXPacketDispatcher::Handle_PingReq(PyPacket* packet)
{
    sLog.Error(kLabel, "Unhandled Ping Request.");
    return false;
}

bool QAXPacketDispatcher::Handle_PingRsp(PyPacket* packet)
{
    sLog.Error(kLabel, "Unhandled Ping Response.");
    return false;
}

bool QAXPacketDispatcher::Handle_Other(PyPacket* packet)
{
    // The number is logged beside the name, as no case above settled what the type is.
    sLog.Error(kLabel, "Unhandled Packet of type %s (%d)", MachoNetMsgTypeName(packet->type), packet->type);
    return false;
}
