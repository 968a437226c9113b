/*
 * Answers a connecting client through the login steps: the version exchange, the crypto request,
 * the login verdict and the final handshake ack. The Fill functions write packets in place and the
 * sending ones queue the encoded tree on the connection. Send gives up the caller's reference
 * after queueing, so a tree passed to it must not be used again. A client that passes the crypto
 * request and the login check gets the server handshake from AnswerLogin, and SendHandshakeAck
 * answers the client's handshake result.
 */
#include "qax-server/core/ClientHandshake.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/QAXVersion.h"
#include "qax-common/network/QAXTCPConnection.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyExceptions.h"

const char* const kChallengeResponseHash = "55087";

namespace {
// Sends a tree outside the envelope and lets it go.
void Send(QAXTCPConnection& net, PyRep* rep)
{
    net.QueueRep(rep);
    PyDecRef(rep);
}
}  // namespace

void FillServerVersion(VersionExchangeServer& version, uint32_t userCount)
{
    // These are the same constants that VerifyClientVersion compares with, so both directions of
    // the exchange agree on what counts as our version.
    version.birthday = QAXBirthday;
    version.macho_version = MachoNetVersion;
    version.user_count = static_cast<int32_t>(userCount);
    version.version_number = QAXVersion;
    version.build_version = QAXBuildVersion;
    version.project_version = QAXProjectVersion;
}

// Each field is compared on its own, so one log shows every mismatch at once. A mismatch is only
// logged: the result is true whatever the client reported.
bool VerifyClientVersion(const std::string& address, const VersionExchangeClient& version)
{
    const char* addr = address.c_str();
    sLog.Log("Client", "%s: Received Low Level Version Exchange:", addr);
    version.Dump(NET__PRES_REP, "    ");
    if (version.birthday != QAXBirthday)
        sLog.Error("Client", "%s: Client's birthday does not match ours!", addr);
    if (version.macho_version != MachoNetVersion)
        sLog.Error("Client", "%s: Client's macho_version not match ours!", addr);
    if (version.version_number != QAXVersion)
        sLog.Error("Client", "%s: Client's version_number not match ours!", addr);
    if (version.build_version != QAXBuildVersion)
        sLog.Error("Client", "%s: Client's build_version not match ours!", addr);
    if (version.project_version != QAXProjectVersion)
        sLog.Error("Client", "%s: Client's project_version not match ours!", addr);
    return true;
}

// True means the client may go on, and its "OK CC" answer is then already queued. On false nothing
// has been sent, so telling the client or closing the connection is up to the caller.
bool VerifyCryptoRequest(const std::string& address, const CryptoRequestPacket& request, QAXTCPConnection& net)
{
    const char* addr = address.c_str();
    if (request.keyVersion == "placebo") {
        sLog.Debug("Client", "%s: Received Placebo crypto request, accepting.", addr);
        Send(net, new PyString("OK CC"));
        return true;
    }
    // Any other key version is refused. The parameters are decoded only to make the log useful:
    // undecodable ones and readable ones both end in false.
    CryptoAPIRequestParams params;
    if (!params.Decode(request.keyParams)) {
        sLog.Error("Client", "%s: Received invalid CryptoAPI request!", addr);
        return false;
    }
    // The strings made by LogClientText are temporaries that live until this call ends, so their
    // c_str() pointers can be passed here but not kept.
    sLog.Error("Client", "%s: Unhandled CryptoAPI request: hashmethod=%s sessionkeylength=%d provider=%s sessionkeymethod=%s",
               addr, LogClientText(params.hashmethod).c_str(), params.sessionkeylength,
               LogClientText(params.provider).c_str(), LogClientText(params.sessionkeymethod).c_str());
    sLog.Error("Client", "%s: You must change your client to use Placebo crypto in common.ini to talk to this server!\n",
               addr);
    return false;
}

namespace {

void FillServerHandshake(CryptoServerHandshake& handshake, uint32_t userCount, uint32_t queuePosition,
                         const std::string& imageServerURL)
{
    handshake.serverChallenge = "";
    // The handshake owns its Python members, so each old object is released before its pointer is
    // overwritten; otherwise that reference would leak.
    PyDecRef(handshake.func_marshaled_code);
    // The cast settles that the first argument is a size, because a bare literal 0 also converts
    // to a null pointer.
    handshake.func_marshaled_code = new PyBuffer(static_cast<size_t>(0), 0);
    PyDecRef(handshake.verification);
    handshake.verification = new PyBool(false);
    // Clearing the map drops only the raw pointers, so the values have to be released first.
    for (auto& entry : handshake.context)
        PyDecRef(entry.second);
    handshake.context.clear();
    handshake.challenge_responsehash = kChallengeResponseHash;
    handshake.macho_version = MachoNetVersion;
    handshake.boot_version = QAXVersion;
    handshake.boot_build = QAXBuildVersion;
    handshake.boot_codename = QAXProjectCodename;
    handshake.boot_region = QAXProjectRegion;
    handshake.cluster_usercount = static_cast<int32_t>(userCount);
    handshake.proxy_nodeid = kProxyNodeID;
    handshake.user_logonqueueposition = static_cast<int32_t>(queuePosition);
    handshake.imageserverurl = imageServerURL;
}

void FillHandshakeAck(CryptoHandshakeAck& ack, PyList* liveUpdates, const std::string& languageID, uint32_t userID,
                      uint64_t role, const std::string& address)
{
    PyDecRef(ack.live_updates);
    // The ack takes over the caller's reference to the list. Null becomes an empty list, so the
    // field always holds a list.
    ack.live_updates = liveUpdates != nullptr ? liveUpdates : new PyList();
    ack.jit = languageID;
    ack.userid = static_cast<int32_t>(userID);
    PyDecRef(ack.maxSessionTime);
    ack.maxSessionTime = new PyNone();
    ack.userType = 1;
    // The unsigned role goes into a signed field with its bits kept: a role with the top bit set
    // shows up as a negative number.
    ack.role = static_cast<int64_t>(role);
    ack.address = address;
    PyDecRef(ack.inDetention);
    ack.inDetention = new PyNone();
    PyDecRef(ack.client_hashes);
    ack.client_hashes = new PyList();
    ack.user_clientid = static_cast<int64_t>(userID);
}

}  // namespace

// A refused login gets the reason as its only answer and false is returned. An accepted one first
// has the account's older client closed, then gets the integer reply and the server handshake, in
// that order.
bool AnswerLogin(const LoginContext& context, const LoginCheck& check)
{
    if (!check.accepted) {
        Send(context.net, new GPSTransportClosed(check.reason));
        return false;
    }
    // Whatever the stored flag says: the sessions in memory are the ones that count.
    if (context.closeOlderClient)
        context.closeOlderClient(check.account.accountID, check.ticket);
    Send(context.net, new PyInt(2));
    sLog.Log("Client", "successful");

    CryptoServerHandshake handshake;
    FillServerHandshake(handshake, context.userCount, context.queuePosition, context.imageServerURL);
    Send(context.net, handshake.Encode());
    return true;
}

// Consumes the reference to liveUpdates, so the caller must not release it. Null is allowed, which
// is what LiveUpdateDB::GenerateUpdates returns when its query fails.
void SendHandshakeAck(QAXTCPConnection& net, PyList* liveUpdates, const std::string& languageID, uint32_t userID,
                      uint64_t role, const std::string& address)
{
    QLOG(NET__PRES_DEBUG, "%s: Handshake result received.", address.c_str());
    CryptoHandshakeAck ack;
    FillHandshakeAck(ack, liveUpdates, languageID, userID, role, address);
    Send(net, ack.Encode());
}
