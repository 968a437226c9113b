#ifndef QAX_QAXSERVER_CLIENTHANDSHAKE_H
#define QAX_QAXSERVER_CLIENTHANDSHAKE_H

#include <cstdint>
#include <functional>
#include <string>

#include "qax-common/packets/Handshake.h"
#include "qax-server/core/LoginWorker.h"

class PyList;
class QAXTCPConnection;

// The server's side of a client's handshake, as the Client's session
// operations answer it (the Client's _GetVersion, _VerifyVersion,
// _VerifyCrypto, _VerifyLogin and _VerifyFuncResult call these).

// The fixed challenge response hash of every server handshake.
extern const char* const kChallengeResponseHash;
// The proxy node id the server handshake names.
const int32_t kProxyNodeID = 65450;

// The server's version record.
void FillServerVersion(VersionExchangeServer& version, uint32_t userCount);
// Logs the client's version record and each field that differs from ours;
// a mismatch is never refused, so always true.
bool VerifyClientVersion(const std::string& address, const VersionExchangeClient& version);
// "placebo" is answered with "OK CC" on net and accepted; any other request is
// logged and refused without an answer.
bool VerifyCryptoRequest(const std::string& address, const CryptoRequestPacket& request, QAXTCPConnection& net);

// What answering a login needs of the Client.
struct LoginContext {
    // The session's connection; the answers go out on it.
    QAXTCPConnection& net;
    uint32_t userCount;
    uint32_t queuePosition;
    std::string imageServerURL;
    // Makes this session the account's one (one live session per account): ends every
    // other session of it, unless a newer login (a later ticket) holds the account, when
    // this session ends.
    std::function<void(uint32_t accountID, uint64_t ticket)> closeOlderClient;
};

// Answers a login the LoginWorker has checked: a refusal with a GPSTransportClosed of its
// reason; an accepted login ends the account's other sessions (closeOlderClient), sends 2,
// logs "successful" and sends the server handshake. Whether it was accepted; the Client
// then sets its session values from the check's account row.
bool AnswerLogin(const LoginContext& context, const LoginCheck& check);

// The end of the handshake: sends the acknowledgement with the live updates (taken over;
// null sends an empty list) and the session's values. The Client then sends its session
// change.
void SendHandshakeAck(QAXTCPConnection& net, PyList* liveUpdates, const std::string& languageID, uint32_t userID,
                      uint64_t role, const std::string& address);

#endif
