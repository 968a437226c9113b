/*
 * Takes one client connection through a login handshake and then turns what it receives into
 * packets. The session's state is mPacketHandler, a pointer to the method that gets the next
 * value: version, command, crypto, authentication, function result, then ordinary packets.
 * PopPacket takes values off the connection and passes them to that method, and _Step moves the
 * pointer on once a message has been decoded, measured and verified. The constructor leaves the
 * pointer null, so Reset has to run before received values lead anywhere.
 */
#include "qax-common/network/QAXClientSession.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"

// Takes the connection over from the caller, whose pointer becomes null; the destructor disposes
// of it.
QAXClientSession::QAXClientSession(QAXTCPConnection** connection)
    : mNet(*connection), mPacketHandler(nullptr), mInputHeld(false)
{
    QAX_ASSERT(mNet != nullptr);
    *connection = nullptr;
    // This limit holds from the first frame until _HandleFuncResult finds the handshake done.
    mNet->SetPacketLimit(QAXTCPConnection::kHandshakePacketLimit);
}

// The connection closes and goes on its own thread: a peer that does not
// read never holds up the main loop.
QAXClientSession::~QAXClientSession() { TCPConnection::Dispose(mNet); }

void QAXClientSession::Reset()
{
    // Cleared before the state check, so a session whose connection is closed keeps no handler and
    // PopPacket releases what is still queued.
    mPacketHandler = nullptr;
    if (mNet->GetState() != TCPConnection::STATE_CONNECTED)
        return;
    VersionExchangeServer version;
    _GetVersion(version);
    PyRep* rep = version.Encode();
    mNet->QueueRep(rep);
    // QueueRep marshals into a buffer of its own, so this reference is still ours to drop.
    PyDecRef(rep);
    mPacketHandler = &QAXClientSession::_HandleVersion;
}

// Handshake messages yield no packet, so the loop runs on past them. The budget counts tries, not
// packets: with 3 left, a handshake message, a frame that did not decode and then a packet bring
// it to 0, and the next call returns null at once. A null budget means no such bound.
PyPacket* QAXClientSession::PopPacket(uint32_t* budget)
{
    for (;;) {
        // Tested on each turn, so a hold set while a handler runs stops the loop before another
        // value is taken.
        if (mInputHeld)
            return nullptr;
        if (budget != nullptr) {
            if (*budget == 0)
                return nullptr;
            // Charged before the pop, so a frame that gives no value costs as much as one that
            // does.
            --*budget;
        }
        PyRep* rep = mNet->PopRep();
        if (rep == nullptr) {
            // A frame that did not inflate or unmarshal; the ones behind it still count.
            if (mNet->WaitingFrames() != 0)
                continue;
            return nullptr;
        }
        if (is_log_enabled(NET__PRES_REP)) {
            LogTypePrint(NET__PRES_REP, "%s: Raw Rep Dump:", GetAddress().c_str());
            rep->Dump(NET__PRES_REP, "    ");
        }
        if (mPacketHandler == nullptr) {
            // Only after a Reset on a closed connection: nothing to hand it to.
            PyDecRef(rep);
            continue;
        }
        // The handler takes over the reference to rep, so it is not released here.
        PyPacket* packet = (this->*mPacketHandler)(rep);
        if (packet != nullptr)
            return packet;
    }
}

// Consumes the packet whatever the outcome and sets the caller's pointer to null. A null packet is
// ignored.
void QAXClientSession::FastQueuePacket(PyPacket** packet)
{
    PyPacket* p = *packet;
    *packet = nullptr;
    if (p == nullptr)
        return;
    PyRep* rep = p->Encode();
    // Deleted before the result is tested, so a failed encoding does not leak the packet.
    delete p;
    if (rep == nullptr) {
        sLog.Error("Network", "%s: Failed to encode a Fast queue packet???", GetAddress().c_str());
        return;
    }
    mNet->QueueRep(rep);
    PyDecRef(rep);
}

// Leaves the packet with the caller: FastQueuePacket consumes what it gets, so it is given a
// clone.
void QAXClientSession::QueuePacket(const PyPacket* packet)
{
    if (packet == nullptr)
        return;
    PyPacket* copy = packet->Clone();
    if (copy == nullptr) {
        sLog.Error("Network", "QueuePacket was unable to clone a PyPacket");
        return;
    }
    FastQueuePacket(&copy);
}

// Moves on a session whose _VerifyLogin returned false and so stayed at authentication. At other
// steps it changes nothing, so a late or repeated call neither skips a step nor goes back one.
void QAXClientSession::LoginAccepted()
{
    if (mPacketHandler == &QAXClientSession::_HandleAuthentication)
        mPacketHandler = &QAXClientSession::_HandleFuncResult;
}

namespace {

// The texts of each handshake message.
std::vector<const std::string*> TextsOf(const VersionExchangeClient& m) { return {&m.project_version}; }
std::vector<const std::string*> TextsOf(const CryptoRequestPacket& m) { return {&m.keyVersion}; }
// The pointers refer to strings inside m, so the list must not outlive the message.
std::vector<const std::string*> TextsOf(const CryptoChallengePacket& m)
{
    return {&m.clientChallenge, &m.boot_codename, &m.boot_region, &m.user_name, &m.user_password_hash,
            &m.user_languageid};
}
std::vector<const std::string*> TextsOf(const CryptoHandshakeResult& m)
{
    return {&m.challenge_responsehash, &m.func_output};
}

}  // namespace

bool QAXClientSession::_TextsFit(const std::vector<const std::string*>& texts)
{
    for (const std::string* text : texts) {
        // A text of exactly the limit still passes.
        if (text->size() > kHandshakeTextLimit) {
            sLog.Error("Network", "%s: Refused a handshake message with a text of %zu bytes (at most %zu).",
                       GetAddress().c_str(), text->size(), kHandshakeTextLimit);
            return false;
        }
    }
    return true;
}

// The shared body of the handshake steps. The texts are measured before verify runs, so verify
// does not see one over the limit. On a failure the handler stays as it was and the same kind of
// message is awaited again. invalidText is used as a format and needs one %s, for the address.
template <typename Message>
void QAXClientSession::_Step(PyRep* rep, const char* invalidText, bool (QAXClientSession::*verify)(Message&),
                             PacketHandler next)
{
    Message message;
    if (!message.Decode(&rep)) {
        sLog.Error("Network", invalidText, GetAddress().c_str());
        return;
    }
    if (!_TextsFit(TextsOf(message)))
        return;
    if ((this->*verify)(message))
        mPacketHandler = next;
}

PyPacket* QAXClientSession::_HandleVersion(PyRep* rep)
{
    _Step(rep, "%s: Received invalid version exchange!", &QAXClientSession::_VerifyVersion,
          &QAXClientSession::_HandleCommand);
    return nullptr;
}

PyPacket* QAXClientSession::_HandleCommand(PyRep* rep)
{
    if (!rep->IsTuple()) {
        sLog.Error("Network", "%s: Invalid packet during waiting for command (tuple expected).", GetAddress().c_str());
        PyDecRef(rep);
        return nullptr;
    }
    // The same object under another type: from here command carries the reference, which Decode is
    // handed or the default branch drops.
    PyTuple* command = rep->AsTuple();
    switch (command->size()) {
    case 2: {
        NetCommand_QC qc;
        if (!qc.Decode(&command)) {
            sLog.Error("Network", "%s: Failed to decode 2-arg command.", GetAddress().c_str());
            break;
        }
        sLog.Debug("Network", "%s: Got Queue Check command.", GetAddress().c_str());
        // Queued before Reset, so the client gets its position first and the new version message
        // after it.
        PyRep* position = new PyInt(static_cast<int32_t>(_GetQueuePosition()));
        mNet->QueueRep(position);
        PyDecRef(position);
        // The client sends its version again.
        Reset();
        break;
    }
    case 3: {
        NetCommand_VK vk;
        if (!vk.Decode(&command)) {
            sLog.Error("Network", "%s: Failed to decode 3-arg command.", GetAddress().c_str());
            break;
        }
        sLog.Debug("Network", "%s: Got VK command.", GetAddress().c_str());
        // A key that is refused leaves the handler here, so another command can follow.
        if (_TextsFit({&vk.vipKey}) && _VerifyVIPKey(vk.vipKey))
            mPacketHandler = &QAXClientSession::_HandleCrypto;
        break;
    }
    default:
        if (is_log_enabled(NET__PRES_ERROR)) {
            LogTypePrint(NET__PRES_ERROR, "%s: Received invalid command packet:", GetAddress().c_str());
            command->Dump(NET__PRES_ERROR, "  ");
        }
        PyDecRef(command);
        break;
    }
    return nullptr;
}

PyPacket* QAXClientSession::_HandleCrypto(PyRep* rep)
{
    _Step(rep, "%s: Received invalid crypto request!", &QAXClientSession::_VerifyCrypto,
          &QAXClientSession::_HandleAuthentication);
    return nullptr;
}

PyPacket* QAXClientSession::_HandleAuthentication(PyRep* rep)
{
    _Step(rep, "%s: Received invalid crypto challenge!", &QAXClientSession::_VerifyLogin,
          &QAXClientSession::_HandleFuncResult);
    return nullptr;
}

PyPacket* QAXClientSession::_HandleFuncResult(PyRep* rep)
{
    _Step(rep, "%s: Received invalid crypto handshake result!", &QAXClientSession::_VerifyFuncResult,
          &QAXClientSession::_HandlePacket);
    // Logged in: frames of every length the protocol allows.
    if (IsHandshakeDone())
        mNet->SetPacketLimit(QAXTCPConnection::kPacketLimit);
    return nullptr;
}

// The last handler, which stays in place for later values. The caller owns the packet returned;
// after a failed decode the null makes PopPacket go on to the next value.
PyPacket* QAXClientSession::_HandlePacket(PyRep* rep)
{
    PyPacket* packet = new PyPacket();
    if (packet->Decode(&rep))
        return packet;
    sLog.Error("Network", "%s: Failed to decode packet rep", GetAddress().c_str());
    delete packet;
    return nullptr;
}
