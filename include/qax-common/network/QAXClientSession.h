#ifndef QAX_QAXCOMMON_NETWORK_QAXCLIENTSESSION_H
#define QAX_QAXCOMMON_NETWORK_QAXCLIENTSESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "qax-common/network/QAXTCPConnection.h"
#include "qax-common/packets/Handshake.h"

class PyPacket;
class PyRep;

// One client's way through the handshake: version exchange, queue check or
// VIP key, crypto request, login and handshake result; after that every
// received tree is decoded into a packet. It owns the client's connection
// and sends what the handshake sends on its own; what the server knows and
// decides comes from the eight operations its derived class implements.
// Until the handshake is done, frames are limited to
// QAXTCPConnection::kHandshakePacketLimit bytes and every text of a handshake
// message to kHandshakeTextLimit bytes (a longer one is logged and the
// message ignored). Main thread only.
class QAXClientSession
{
public:
    // Longest text of a handshake message, in bytes.
    static constexpr size_t kHandshakeTextLimit = 255;

    // Takes *connection over and nulls it; no stage until Reset.
    explicit QAXClientSession(QAXTCPConnection** connection);
    QAXClientSession(const QAXClientSession&) = delete;
    QAXClientSession& operator=(const QAXClientSession&) = delete;
    virtual ~QAXClientSession();

    // Starts the handshake over: on a connected connection the server's
    // version goes out and the version stage begins; otherwise no stage.
    void Reset();
    // Runs the waiting trees through the stages until one yields a packet
    // (the caller owns it) or none is left (null). With a budget, each tree
    // taken counts one off it, and none is taken once it is 0.
    PyPacket* PopPacket(uint32_t* budget = nullptr);
    // Takes *packet over and nulls it; encodes, sends and deletes it.
    void FastQueuePacket(PyPacket** packet);
    // Sends a copy; the packet stays the caller's. A null packet is ignored.
    void QueuePacket(const PyPacket* packet);

    // The handshake is over: every received tree is a packet now.
    bool IsHandshakeDone() const { return mPacketHandler == &QAXClientSession::_HandlePacket; }

    // "a.b.c.d:port" of the peer.
    std::string GetAddress() const { return mNet->GetAddress(); }
    // The peer's IPv4 address, network order; 0 once the connection is closed.
    uint32_t GetRemoteIP() const { return mNet->GetRemoteIP(); }
    TCPConnection::state_t GetState() const { return mNet->GetState(); }
    // The worker thread flushes and drops the connection.
    void CloseConnection() { mNet->Disconnect(); }
    // The login stage waits for its answer: a login that _VerifyLogin put off
    // was accepted later; the handshake goes on as after an accepted login.
    void LoginAccepted();
    // While held, PopPacket takes no tree: the messages behind a login whose
    // answer is still to come wait for it, in their order.
    void HoldInput(bool hold) { mInputHeld = hold; }

protected:
    virtual void _GetVersion(VersionExchangeServer& version) = 0;
    virtual uint32_t _GetUserCount() = 0;
    virtual uint32_t _GetQueuePosition() = 0;
    virtual bool _VerifyVersion(VersionExchangeClient& version) = 0;
    virtual bool _VerifyVIPKey(const std::string& vipKey) = 0;
    virtual bool _VerifyCrypto(CryptoRequestPacket& cr) = 0;
    virtual bool _VerifyLogin(CryptoChallengePacket& ccp) = 0;
    virtual bool _VerifyFuncResult(CryptoHandshakeResult& result) = 0;

    // Owned. The handshake answers outside the envelope go straight to it.
    QAXTCPConnection* const mNet;

private:
    // A stage takes the tree over; a packet, or null to go on with the next tree.
    typedef PyPacket* (QAXClientSession::*PacketHandler)(PyRep* rep);

    PyPacket* _HandleVersion(PyRep* rep);
    PyPacket* _HandleCommand(PyRep* rep);
    PyPacket* _HandleCrypto(PyRep* rep);
    PyPacket* _HandleAuthentication(PyRep* rep);
    PyPacket* _HandleFuncResult(PyRep* rep);
    PyPacket* _HandlePacket(PyRep* rep);
    // The common step: decode the message (taking the tree), log invalidText
    // (with the address) when it does not decode, refuse it when a text is too
    // long, else move to next when verify accepts it.
    template <typename Message>
    void _Step(PyRep* rep, const char* invalidText, bool (QAXClientSession::*verify)(Message&), PacketHandler next);
    // False, logged, when one of the texts is longer than kHandshakeTextLimit.
    bool _TextsFit(const std::vector<const std::string*>& texts);

    PacketHandler mPacketHandler;
    bool mInputHeld;
};

#endif
