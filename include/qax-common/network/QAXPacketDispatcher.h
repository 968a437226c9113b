#ifndef QAX_QAXCOMMON_NETWORK_QAXPACKETDISPATCHER_H
#define QAX_QAXCOMMON_NETWORK_QAXPACKETDISPATCHER_H

#include "qax-common/python/PyPacket.h"

class AuthenticationReq;
class AuthenticationRsp;
class ErrorResponse;
class SessionChangeNotification;

// Hands a decoded envelope to one of ten handlers chosen by its message type, after
// checking the type string and, for five types, decoding the payload. Every handler
// not overridden logs that the packet was not handled and answers false. Exceptions
// a handler throws pass through.
class QAXPacketDispatcher
{
public:
    // The handler's answer, or false when the packet was refused before one ran.
    // The packet stays the caller's.
    bool DispatchPacket(PyPacket* packet);

protected:
    QAXPacketDispatcher() {}
    // Only ever destroyed as part of the object that derives from it.
    ~QAXPacketDispatcher() {}

    virtual bool Handle_AuthenticationReq(PyPacket* packet, AuthenticationReq& req);
    virtual bool Handle_AuthenticationRsp(PyPacket* packet, AuthenticationRsp& rsp);
    virtual bool Handle_CallReq(PyPacket* packet, PyCallStream& req);
    virtual bool Handle_CallRsp(PyPacket* packet);
    virtual bool Handle_ErrorResponse(PyPacket* packet, ErrorResponse& rsp);
    virtual bool Handle_Notify(PyPacket* packet);
    virtual bool Handle_SessionChange(PyPacket* packet, SessionChangeNotification& notify);
    virtual bool Handle_PingReq(PyPacket* packet);
    virtual bool Handle_PingRsp(PyPacket* packet);
    virtual bool Handle_Other(PyPacket* packet);
};

#endif
