#ifndef QAX_TESTS_SUPPORT_CLIENT_TESTCLIENT_H
#define QAX_TESTS_SUPPORT_CLIENT_TESTCLIENT_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "common/network/PacketFramer.h"
#include "common/utils/Buffer.h"
#include "qax-common/packets/Handshake.h"

class BaseTCPServer;
class PyDict;
class PyPacket;
class PyRep;
class PyTuple;

// Opens server on a loopback-reachable port nothing listened on a moment
// before (retrying a few ports); the port, or 0 when none could be opened.
uint16_t OpenOnFreePort(BaseTCPServer& server);

// A stand-in for the game client, for end-to-end tests and load tools: one
// blocking TCP connection that speaks the game port's framing, marshal format
// and handshake messages with the project's own classes. Every read waits at
// most the time-out. One object per thread.
//
// Typical use:
//   TestClient c;
//   c.Connect(port) && c.Handshake("tester", hash);   // hash: 20 raw bytes
//   c.SendRep(tree); PyRep* reply = c.ReadRep();
// and after the handshake, envelopes:
//   std::unique_ptr<PyPacket> rsp = c.Call("machoNet", "GetTime");
//   PyRep* value = TestClient::CallResult(*rsp);        // new reference
//   std::unique_ptr<PyPacket> n = c.WaitForPacket(NOTIFICATION);
class TestClient
{
public:
    static const int kDefaultTimeoutMs = 10000;

    TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    ~TestClient();

    // From a local address of the caller's choice (a loopback one such as
    // "127.0.0.2", say), or the system's.
    bool Connect(uint16_t port, const char* host = "127.0.0.1", const char* from = nullptr);
    void Close();
    bool IsConnected() const { return mSocket >= 0; }
    void SetTimeout(int ms) { mTimeoutMs = ms; }
    // The socket's receive buffer for the next Connect (0: the system's), so a
    // client that does not read fills the server's side sooner.
    void SetReceiveBuffer(int bytes) { mReceiveBuffer = bytes; }
    // Our end's port: the server names the client "127.0.0.1:<port>".
    uint16_t LocalPort() const;

    // Raw traffic.
    bool SendBytes(const void* data, size_t length);
    bool SendBytes(const std::string& data) { return SendBytes(data.data(), data.size()); }
    bool SendFrame(const Buffer& body);
    // Marshalled (deflated from 8192 bytes on, as the server does) and framed;
    // rep stays the caller's.
    bool SendRep(const PyRep* rep);
    // The next frame body (the caller owns it), or null on time-out or close.
    Buffer* ReadFrame();
    // The next frame as a value tree (the caller owns it), or null on time-out,
    // close or a frame that does not unmarshal.
    PyRep* ReadRep();
    // True when no frame arrives within ms and the connection stays open.
    bool ExpectSilence(int ms);
    // True when the server closes the connection within the time-out; frames
    // that arrive first are skipped.
    bool WaitForClose();

    // Handshake steps, in their order. Each sends the client's message and
    // checks the server's answer; false, with LastError(), on anything else.
    bool ReadServerVersion(VersionExchangeServer* version = nullptr);
    // The server's own numbers, as a matching client sends them.
    static VersionExchangeClient MatchingVersion();
    bool SendVersion() { return SendVersion(MatchingVersion()); }
    bool SendVersion(const VersionExchangeClient& version);
    // Answered by the queue position and the server's version again.
    bool QueueCheck(int32_t* position = nullptr);
    // Not answered.
    bool SendVIPKey(const std::string& key);
    // Answered by "OK CC".
    bool PlaceboCrypto();
    // The login challenge; passwordHash is the 20 raw bytes of the password
    // hash. True when the server answers 2 and its handshake; false when it
    // refuses (LoginRefusal() holds the reason) or answers anything else.
    bool Login(const std::string& name, const std::string& passwordHash, CryptoServerHandshake* handshake = nullptr,
               const std::string& languageID = "EN");
    const std::string& LoginRefusal() const { return mRefusal; }
    // Answered by the acknowledgement and the session change notification,
    // given raw (the caller owns it) when asked for, else released.
    bool HandshakeResult(CryptoHandshakeAck* ack = nullptr, PyRep** sessionChange = nullptr);
    // Every step from the server's version to the handshake result.
    bool Handshake(const std::string& name, const std::string& passwordHash);
    // The account id of the login (from the acknowledgement); 0 before.
    uint32_t AccountID() const { return mAccountID; }

    // Envelopes, after the handshake. The node id the server runs as.
    static const uint32_t kNodeID = 888444;
    bool SendPacket(const PyPacket& packet);
    // The next packet: one kept by an earlier wait first, else the next frame;
    // null on time-out, close or a frame that is no envelope.
    std::unique_ptr<PyPacket> ReadPacket();
    // A call request to a service (by wire name) or, with an empty service, to
    // the bound object of bindStr. Takes args and named over (null: none);
    // the call id, or 0 when it could not be sent.
    uint64_t SendCall(const std::string& service, const std::string& method, PyTuple* args = nullptr,
                      PyDict* named = nullptr, const std::string& bindStr = "");
    // The reply ("macho.CallRsp" or "macho.ErrorResponse") to the call id;
    // other packets that arrive first are kept for ReadPacket. Null on time-out.
    std::unique_ptr<PyPacket> WaitForReply(uint64_t callID);
    // SendCall and WaitForReply.
    std::unique_ptr<PyPacket> Call(const std::string& service, const std::string& method, PyTuple* args = nullptr,
                                   PyDict* named = nullptr);
    std::unique_ptr<PyPacket> CallBound(const std::string& bindStr, const std::string& method,
                                        PyTuple* args = nullptr, PyDict* named = nullptr);
    // The next packet of the message type; the others are kept. Null on time-out.
    std::unique_ptr<PyPacket> WaitForPacket(int32_t type);
    // A ping request answered by the server's ping reply (returned), or null.
    std::unique_ptr<PyPacket> Ping();
    // The value a "macho.CallRsp" carries (a new reference), or null.
    static PyRep* CallResult(const PyPacket& reply);
    // The thrown value an error reply carries (a new reference), or null.
    static PyRep* ErrorValue(const PyPacket& reply);

    const std::string& LastError() const { return mError; }

private:
    bool _Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Waits at most timeoutMs for more bytes; false on time-out or close.
    bool _Receive(int timeoutMs);
    // Sends rep and releases it.
    bool _SendAndRelease(PyRep* rep);
    // A value tree that must arrive; null with LastError() otherwise.
    PyRep* _Expect(const char* what);

    // A new request envelope from this client to the node; call id 0 for none.
    std::unique_ptr<PyPacket> _NewRequest(const char* typeString, int32_t type, const std::string& service,
                                          uint64_t callID) const;

    int mSocket;
    int mTimeoutMs;
    int mReceiveBuffer = 0;
    uint32_t mAccountID;
    uint64_t mNextCallID;
    // Packets read while waiting for another, oldest first.
    std::deque<std::unique_ptr<PyPacket>> mKept;
    bool mPeerClosed;
    std::unique_ptr<PacketFramer> mFramer;
    std::string mError;
    std::string mRefusal;
};

#endif
