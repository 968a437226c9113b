/*
 * Plays one game client over a blocking TCP socket, each wait bounded by a time limit. Outgoing
 * trees are marshalled, deflated if need be and sent behind a length; incoming bytes pass through
 * the framer and come out as frames, value trees and then packets. The handshake steps must run in
 * the order Handshake shows, since each reads the answers the server gives at that point, and the
 * last one learns the account ID that later requests carry. Packets that arrive while another is
 * awaited are kept for later reads. Failing steps leave their reason in mError.
 */
#include "support/client/TestClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/network/TCPServer.h"
#include "common/utils/StrUtils.h"
#include "qax-common/QAXVersion.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/packets/Bind.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"

namespace {

const uint32_t kDeflationThreshold = 8192;

// The steady clock does not jump when the system time is set, so deadlines made from it hold.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Binding to port 0 makes the kernel pick a free port. The socket is closed again so that the
// server can bind it, which leaves a moment in which another process may take the port;
// OpenOnFreePort therefore tries several times. 0 means that no port was found.
uint16_t KernelChosenPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

// The reason text of a GPSTransportClosed: the first argument of its header.
bool TransportClosedReason(const PyRep* rep, std::string& reason)
{
    if (rep == nullptr || !rep->IsObjectEx())
        return false;
    // The header must be a tuple of a type token and an argument tuple whose first item is a
    // string. Each level is checked before it is entered, and reason stays untouched unless all of
    // them fit.
    const PyRep* header = rep->AsObjectEx()->header();
    if (header == nullptr || !header->IsTuple() || header->AsTuple()->size() < 2)
        return false;
    const PyRep* type = header->AsTuple()->GetItem(0);
    const PyRep* args = header->AsTuple()->GetItem(1);
    if (type == nullptr || !type->IsToken() || type->AsToken()->GetValue() != "exceptions.GPSTransportClosed")
        return false;
    if (args == nullptr || !args->IsTuple() || args->AsTuple()->empty() || args->AsTuple()->GetItem(0) == nullptr ||
        !args->AsTuple()->GetItem(0)->IsString())
        return false;
    reason = args->AsTuple()->GetItem(0)->AsString()->content();
    return true;
}

}  // namespace

// Returns the port the server listens on, or 0 after 20 failed tries.
uint16_t OpenOnFreePort(BaseTCPServer& server)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const uint16_t port = KernelChosenPort();
        if (port != 0 && server.Open(port))
            return port;
    }
    return 0;
}

// Call IDs start at 1 because SendCall answers 0 for a call that was not sent.
TestClient::TestClient()
    : mSocket(-1),
      mTimeoutMs(kDefaultTimeoutMs),
      mAccountID(0),
      mNextCallID(1),
      mPeerClosed(false),
      mFramer(new PacketFramer())
{
}

TestClient::~TestClient() { Close(); }

// Drops everything that belongs to the former connection: half-read frames, kept packets and the
// account ID. The call counter runs on, so IDs are not used again by the same client after a
// reconnect.
bool TestClient::Connect(uint16_t port, const char* host, const char* from)
{
    Close();
    mFramer.reset(new PacketFramer());
    mPeerClosed = false;
    mAccountID = 0;
    mKept.clear();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, host, &a.sin_addr) != 1) {
        close(fd);
        return _Fail("bad host address '%s'", host);
    }
    // Set before connect because TCP settles the window scale while connecting; a later change
    // could not fully take effect.
    if (mReceiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &mReceiveBuffer, sizeof(mReceiveBuffer));
    // Binds the local end to the given address, so the server sees the connection come from there.
    // The port stays 0, so the kernel picks it.
    if (from != nullptr) {
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            close(fd);
            return _Fail("cannot connect from '%s'", from);
        }
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        // Saved first, as close may overwrite errno.
        const int error = errno;
        close(fd);
        return _Fail("connect to %s:%u failed: errno %d", host, static_cast<unsigned>(port), error);
    }
    mSocket = fd;
    return true;
}

void TestClient::Close()
{
    if (mSocket >= 0)
        close(mSocket);
    mSocket = -1;
}

uint16_t TestClient::LocalPort() const
{
    sockaddr_in a = {};
    socklen_t len = sizeof(a);
    if (mSocket < 0 || getsockname(mSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

bool TestClient::SendBytes(const void* data, size_t length)
{
    if (mSocket < 0)
        return _Fail("not connected");
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // send may take only part of the data, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a connection closed by the server into an error here instead of a
        // SIGPIPE that would end the test process.
        const ssize_t sent = send(mSocket, p, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return _Fail("send failed: errno %d", errno);
        p += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool TestClient::SendFrame(const Buffer& body)
{
    // The length in the first 4 bytes counts the body alone: a body of 10 bytes goes out as 14.
    Buffer frame(4, 0);
    frame.AssignAt<uint32_t>(frame.begin<uint32_t>(), body.size());
    frame.AppendSeq(body.data(), body.data() + body.size());
    return SendBytes(frame.data(), frame.size());
}

bool TestClient::SendRep(const PyRep* rep)
{
    Buffer body;
    if (!MarshalDeflate(rep, body, kDeflationThreshold))
        return _Fail("the tree does not marshal");
    return SendFrame(body);
}

// Waits for data once and reads at most one chunk. True means that bytes reached the framer, not
// that a frame is complete; false means a timeout, a closed connection or an error.
bool TestClient::_Receive(int timeoutMs)
{
    if (mSocket < 0 || mPeerClosed)
        return false;
    pollfd p = {mSocket, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready <= 0)
        return false;
    Buffer chunk(65536, 0);
    const ssize_t got = recv(mSocket, chunk.data(), chunk.size(), 0);
    // 0 is an orderly close and a negative value an error such as a reset; both count as closed by
    // the peer.
    if (got <= 0) {
        mPeerClosed = true;
        return false;
    }
    // Cut to what arrived, or the framer would take the unused zero bytes for data.
    chunk.Resize<uint8_t>(static_cast<uint32_t>(got));
    mFramer->InputData(chunk);
    mFramer->Process();
    return true;
}

// The caller owns the returned buffer. Complete frames are handed out before the socket is asked,
// so those that came ahead of a close can still be read. The limit covers the whole frame, however
// many chunks it takes: with 1000 ms and 300 spent, the next wait is at most 700.
Buffer* TestClient::ReadFrame()
{
    const int64_t end = NowMs() + mTimeoutMs;
    for (;;) {
        if (Buffer* body = mFramer->PopPacket())
            return body;
        const int64_t left = end - NowMs();
        if (left <= 0 || !_Receive(static_cast<int>(left)))
            return nullptr;
    }
}

PyRep* TestClient::ReadRep()
{
    Buffer* body = ReadFrame();
    if (body == nullptr)
        return nullptr;
    PyRep* rep = InflateUnmarshal(*body);
    delete body;
    return rep;
}

// A closed connection is not silence, so it gives false. A frame that does arrive is used up by
// the check. Packets already kept are not looked at, because this reads below them.
bool TestClient::ExpectSilence(int ms)
{
    const int saved = mTimeoutMs;
    mTimeoutMs = ms;
    Buffer* body = ReadFrame();
    mTimeoutMs = saved;
    const bool silent = body == nullptr && !mPeerClosed;
    delete body;
    return silent;
}

bool TestClient::WaitForClose()
{
    const int64_t end = NowMs() + mTimeoutMs;
    while (!mPeerClosed) {
        const int64_t left = end - NowMs();
        if (left <= 0)
            return false;
        _Receive(static_cast<int>(left));
        // Whatever the server sent before it closed is thrown away, so read the frames of interest
        // before this call.
        mFramer->ClearBuffers();
    }
    return true;
}

// Gives up the caller's reference whether or not the send worked, so a tree can be encoded
// straight into the call.
bool TestClient::_SendAndRelease(PyRep* rep)
{
    const bool ok = SendRep(rep);
    PyDecRef(rep);
    return ok;
}

// Turns a null from ReadRep into an error that names the awaited message and tells a closed
// connection from a timeout.
PyRep* TestClient::_Expect(const char* what)
{
    PyRep* rep = ReadRep();
    if (rep == nullptr)
        _Fail("no %s arrived%s", what, mPeerClosed ? " (connection closed)" : "");
    return rep;
}

bool TestClient::ReadServerVersion(VersionExchangeServer* version)
{
    PyRep* rep = _Expect("server version");
    if (rep == nullptr)
        return false;
    VersionExchangeServer v;
    // Decode with the address of the pointer takes the tree over, so nothing is released here on
    // either outcome.
    if (!v.Decode(&rep))
        return _Fail("the server version does not decode");
    if (version != nullptr)
        *version = v;
    return true;
}

// Takes its values from the constants the server code is built with, so it follows them when they
// change. A caller may alter single fields before sending it.
VersionExchangeClient TestClient::MatchingVersion()
{
    VersionExchangeClient v;
    v.birthday = QAXBirthday;
    v.macho_version = MachoNetVersion;
    v.user_count = 0;
    v.version_number = QAXVersion;
    v.build_version = QAXBuildVersion;
    v.project_version = QAXProjectVersion;
    return v;
}

bool TestClient::SendVersion(const VersionExchangeClient& version)
{
    return _SendAndRelease(version.Encode());
}

// The server answers with the queue position and then begins the version exchange again, so the
// new server version is read here too. The next step after a success is again SendVersion or
// another QueueCheck. position is written only when the answer is an integer.
bool TestClient::QueueCheck(int32_t* position)
{
    NetCommand_QC qc;
    if (!_SendAndRelease(qc.Encode()))
        return false;
    PyRep* rep = _Expect("queue position");
    if (rep == nullptr)
        return false;
    const bool isInt = rep->IsInt();
    if (isInt && position != nullptr)
        *position = rep->AsInt()->value();
    PyDecRef(rep);
    if (!isInt)
        return _Fail("the queue position is no integer");
    return ReadServerVersion();
}

bool TestClient::SendVIPKey(const std::string& key)
{
    NetCommand_VK vk;
    vk.vipKey = key;
    return _SendAndRelease(vk.Encode());
}

// Asks for the "placebo" key version with no parameters; the exact text "OK CC" is the only answer
// taken as agreement.
bool TestClient::PlaceboCrypto()
{
    CryptoRequestPacket cr;
    cr.keyVersion = "placebo";
    cr.keyParams = new PyDict();
    if (!_SendAndRelease(cr.Encode()))
        return false;
    PyRep* rep = _Expect("crypto answer");
    if (rep == nullptr)
        return false;
    const bool ok = rep->IsString() && rep->AsString()->content() == "OK CC";
    PyDecRef(rep);
    return ok || _Fail("the crypto answer is not \"OK CC\"");
}

bool TestClient::Login(const std::string& name, const std::string& passwordHash, CryptoServerHandshake* handshake,
                       const std::string& languageID)
{
    // Cleared first, so that a reason found there afterwards belongs to this login.
    mRefusal.clear();
    CryptoChallengePacket ccp;
    ccp.macho_version = MachoNetVersion;
    ccp.boot_version = QAXVersion;
    ccp.boot_build = QAXBuildVersion;
    ccp.boot_codename = QAXProjectCodename;
    ccp.boot_region = QAXProjectRegion;
    ccp.user_name = name;
    ccp.user_password_hash = passwordHash;
    ccp.user_languageid = languageID;
    if (!_SendAndRelease(ccp.Encode()))
        return false;

    PyRep* rep = _Expect("login answer");
    if (rep == nullptr)
        return false;
    // A refusal comes in place of the 2 and nothing follows it, so it is sorted out before the
    // server handshake is awaited. Its reason goes to mRefusal as well as into the error text.
    if (TransportClosedReason(rep, mRefusal)) {
        PyDecRef(rep);
        return _Fail("login refused: %s", mRefusal.c_str());
    }
    const bool accepted = rep->IsInt() && rep->AsInt()->value() == 2;
    PyDecRef(rep);
    if (!accepted)
        return _Fail("the login answer is neither 2 nor a GPSTransportClosed");
    rep = _Expect("server handshake");
    if (rep == nullptr)
        return false;
    CryptoServerHandshake hs;
    if (!hs.Decode(&rep))
        return _Fail("the server handshake does not decode");
    if (handshake != nullptr)
        *handshake = hs;
    return true;
}

bool TestClient::HandshakeResult(CryptoHandshakeAck* ack, PyRep** sessionChange)
{
    CryptoHandshakeResult result;
    result.func_result = new PyNone();
    if (!_SendAndRelease(result.Encode()))
        return false;
    PyRep* rep = _Expect("handshake acknowledgement");
    if (rep == nullptr)
        return false;
    CryptoHandshakeAck a;
    if (!a.Decode(&rep))
        return _Fail("the handshake acknowledgement does not decode");
    // From here on every request names this account as its source and user; until then the ID is
    // 0.
    mAccountID = static_cast<uint32_t>(a.userid);
    if (ack != nullptr)
        *ack = a;
    rep = _Expect("session change");
    if (rep == nullptr)
        return false;
    // The reference goes to the caller who asked for the tree, who must release it; otherwise it
    // is released here.
    if (sessionChange != nullptr)
        *sessionChange = rep;
    else
        PyDecRef(rep);
    return true;
}

bool TestClient::Handshake(const std::string& name, const std::string& passwordHash)
{
    // The && chain stops at the first step that fails, so mError still holds the reason of that
    // step.
    return ReadServerVersion() && SendVersion() && SendVIPKey("") && PlaceboCrypto() && Login(name, passwordHash) &&
           HandshakeResult();
}

// Fills in the envelope from this client to the server node; the caller adds the payload. The
// server returns callID in the destination of its reply, which is where the waiting methods look
// for it.
std::unique_ptr<PyPacket> TestClient::_NewRequest(const char* typeString, int32_t type, const std::string& service,
                                                  uint64_t callID) const
{
    std::unique_ptr<PyPacket> packet(new PyPacket());
    packet->type_string = typeString;
    packet->type = static_cast<MachoNetMsgType>(type);
    packet->source.type = PyAddress::Client;
    packet->source.typeID = mAccountID;
    packet->source.callID = callID;
    packet->dest.type = PyAddress::Node;
    packet->dest.typeID = kNodeID;
    packet->dest.service = service;
    packet->userid = mAccountID;
    return packet;
}

bool TestClient::SendPacket(const PyPacket& packet)
{
    PyRep* rep = packet.Encode();
    return _SendAndRelease(rep);
}

// Kept packets come first, oldest first, without touching the socket. A method that waits for a
// new packet must therefore empty mKept beforehand, or it would get its own kept packets back.
std::unique_ptr<PyPacket> TestClient::ReadPacket()
{
    if (!mKept.empty()) {
        std::unique_ptr<PyPacket> packet = std::move(mKept.front());
        mKept.pop_front();
        return packet;
    }
    PyRep* rep = ReadRep();
    if (rep == nullptr)
        return nullptr;
    std::unique_ptr<PyPacket> packet(new PyPacket());
    // Takes the tree over like the other decodes by address. A null result thus means either no
    // frame or one that is no packet; only the second sets the envelope error.
    if (!packet->Decode(&rep)) {
        _Fail("a frame is no envelope");
        return nullptr;
    }
    return packet;
}

// An empty service makes this a call on the bound object bindStr. args and named pass into the
// call stream, so the caller does not release them; null args become an empty tuple. Returns the
// call ID to wait for, or 0 when sending failed.
uint64_t TestClient::SendCall(const std::string& service, const std::string& method, PyTuple* args, PyDict* named,
                              const std::string& bindStr)
{
    PyCallStream call;
    call.remoteObjectStr = service.empty() ? bindStr : service;
    call.method = method;
    call.arg_tuple = args != nullptr ? args : new PyTuple(0);
    call.arg_dict = named;
    const uint64_t callID = mNextCallID++;
    std::unique_ptr<PyPacket> packet = _NewRequest("macho.CallReq", CALL_REQ, service, callID);
    packet->payload = call.Encode();
    return SendPacket(*packet) ? callID : 0;
}

std::unique_ptr<PyPacket> TestClient::WaitForReply(uint64_t callID)
{
    const int64_t end = NowMs() + mTimeoutMs;
    // Only frames read from here on can be the reply; kept ones stay kept.
    std::deque<std::unique_ptr<PyPacket>> kept;
    // Leaves mKept empty, so ReadPacket goes to the socket. New strangers are added behind the old
    // ones, which keeps the order of arrival: with A and B kept, reading C and then the reply
    // leaves A, B, C.
    kept.swap(mKept);
    std::unique_ptr<PyPacket> reply;
    while (NowMs() < end) {
        std::unique_ptr<PyPacket> packet = ReadPacket();
        if (packet == nullptr)
            break;
        // An error response ends the wait as well; CallResult and ErrorValue tell the two apart.
        if ((packet->type == CALL_RSP || packet->type == ERRORRESPONSE) && packet->dest.callID == callID) {
            reply = std::move(packet);
            break;
        }
        kept.push_back(std::move(packet));
    }
    kept.swap(mKept);
    for (auto& packet : kept)
        mKept.push_back(std::move(packet));
    if (reply == nullptr)
        _Fail("no reply to call %llu", static_cast<unsigned long long>(callID));
    return reply;
}

std::unique_ptr<PyPacket> TestClient::Call(const std::string& service, const std::string& method, PyTuple* args,
                                           PyDict* named)
{
    const uint64_t callID = SendCall(service, method, args, named);
    return callID != 0 ? WaitForReply(callID) : nullptr;
}

std::unique_ptr<PyPacket> TestClient::CallBound(const std::string& bindStr, const std::string& method,
                                                PyTuple* args, PyDict* named)
{
    const uint64_t callID = SendCall("", method, args, named, bindStr);
    return callID != 0 ? WaitForReply(callID) : nullptr;
}

std::unique_ptr<PyPacket> TestClient::WaitForPacket(int32_t type)
{
    // Looks through the kept packets first, since the wanted one may have come while a reply was
    // awaited. The oldest match is taken out and the others keep their order.
    for (auto it = mKept.begin(); it != mKept.end(); ++it) {
        if ((*it)->type != type)
            continue;
        std::unique_ptr<PyPacket> packet = std::move(*it);
        mKept.erase(it);
        return packet;
    }
    const int64_t end = NowMs() + mTimeoutMs;
    std::deque<std::unique_ptr<PyPacket>> kept;
    // None of these has the wanted type, so they are set aside while the socket is read and put
    // back, with the new ones behind them, at the end.
    kept.swap(mKept);
    std::unique_ptr<PyPacket> found;
    while (NowMs() < end) {
        std::unique_ptr<PyPacket> packet = ReadPacket();
        if (packet == nullptr)
            break;
        if (packet->type == type) {
            found = std::move(packet);
            break;
        }
        kept.push_back(std::move(packet));
    }
    mKept.swap(kept);
    if (found == nullptr)
        _Fail("no packet of type %d arrived", static_cast<int>(type));
    return found;
}

std::unique_ptr<PyPacket> TestClient::Ping()
{
    const uint64_t callID = mNextCallID++;
    std::unique_ptr<PyPacket> packet = _NewRequest("macho.PingReq", PING_REQ, "", callID);
    packet->payload = NewTuple(new PyList());
    if (!SendPacket(*packet))
        return nullptr;
    // Answers to earlier pings have another call ID and are dropped. The loop ends with the
    // matching answer or with null once WaitForPacket gives up.
    for (;;) {
        std::unique_ptr<PyPacket> reply = WaitForPacket(PING_RSP);
        if (reply == nullptr || reply->dest.callID == callID)
            return reply;
    }
}

// A call's result is a tuple of one substream around the value; an error response or any other
// shape gives null. The caller gets a reference of its own and must release it, so the value
// outlives the reply.
PyRep* TestClient::CallResult(const PyPacket& reply)
{
    if (reply.type != CALL_RSP || reply.payload == nullptr || !reply.payload->IsTuple() ||
        reply.payload->AsTuple()->size() != 1)
        return nullptr;
    PyRep* stream = reply.payload->AsTuple()->GetItem(0);
    if (stream == nullptr || !stream->IsSubStream())
        return nullptr;
    // The substream may still hold only its bytes, so it is decoded before the value is asked for.
    stream->AsSubStream()->DecodeData();
    PyRep* value = stream->AsSubStream()->GetDecoded();
    if (value != nullptr)
        PyIncRef(value);
    return value;
}

PyRep* TestClient::ErrorValue(const PyPacket& reply)
{
    if (reply.type != ERRORRESPONSE || reply.payload == nullptr || !reply.payload->IsTuple())
        return nullptr;
    macho_MachoException error;
    // Passing the pointer itself borrows the payload, so the reply stays whole and can be examined
    // again.
    if (!error.Decode(reply.payload) || error.payload == nullptr)
        return nullptr;
    // The local error object goes away on return, so the caller needs a reference of its own, to
    // be released later.
    PyIncRef(error.payload);
    return error.payload;
}

// Always returns false, so a step can set its reason and fail in one statement. Each call replaces
// the former text.
bool TestClient::_Fail(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    FormatStringVA(mError, fmt, ap);
    va_end(ap);
    return false;
}
