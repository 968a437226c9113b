// The mail calls of the chat service and the mail other areas send.

#include <algorithm>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/packets/Mail.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/CallLists.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/QAXServerConfig.h"

namespace {

// The reason a mail's texts are refused, or null.
const char* MailTextRefusal(const std::string& subject, const std::string& body)
{
    if (LSCService::TextLength(subject) > LSCService::kMaxMailSubjectLength)
        return "subject too long";
    if (LSCService::TextLength(body) > LSCService::kMaxMailBodyLength)
        return "body too long";
    return nullptr;
}

}  // namespace

bool LSCService::SendMail(uint32_t senderID, const std::vector<int32_t>& recipients, const std::string& subject,
                          const std::string& body)
{
    if (const char* reason = MailTextRefusal(subject, body)) {
        QLOG(SERVICE__ERROR, "Mail from %u refused: %s", senderID, reason);
        return false;
    }
    // Each character once, and characters only: nothing is stored for any other id.
    std::vector<uint32_t> to = DistinctIDs(recipients);
    std::set<uint32_t> characters;
    if (!to.empty() && !mDB.FindCharacters(to, characters))
        return false;
    to.erase(std::remove_if(to.begin(), to.end(), [&](uint32_t id) { return characters.count(id) == 0; }), to.end());
    if (to.size() != recipients.size())
        QLOG(SERVICE__MESSAGE, "Mail from %u: %zu of %zu recipients named twice or no character; left out", senderID,
             recipients.size() - to.size(), recipients.size());
    const uint32_t most = QAXServerConfig::get()->character.maxMailRecipients;
    if (most != 0 && to.size() > most) {
        QLOG(SERVICE__ERROR, "Mail from %u refused: %zu recipients (at most %u)", senderID, to.size(), most);
        return false;
    }
    // Stored for nobody: not sent.
    if (to.empty())
        return recipients.empty();

    NotifyOnMessage notify;
    notify.subject = subject;
    notify.sentTime = static_cast<int64_t>(GetFileTimeNow());
    notify.senderID = static_cast<int32_t>(senderID);
    std::vector<uint32_t> messageIDs;
    if (!mDB.StoreMail(senderID, to, subject, body, static_cast<uint64_t>(notify.sentTime), messageIDs)) {
        QLOG(SERVICE__ERROR, "Failed to store message from %u for %zu recipients", senderID, to.size());
        return false;
    }
    for (const uint32_t recipient : to) {
        QLOG(SERVICE__MESSAGE, "Delivered message from %u to recipient %u", senderID, recipient);
        notify.recipients.push_back(static_cast<int32_t>(recipient));
    }
    // The last copy's id.
    notify.messageID = static_cast<int32_t>(messageIDs.back());
    PyTuple* payload = notify.Encode();
    entityList().MulticastToCharacters(std::set<uint32_t>(to.begin(), to.end()), "OnMessage", "*multicastID",
                                       &payload);
    return true;
}

bool LSCService::SendMail(uint32_t senderID, uint32_t recipientID, const std::string& subject, const std::string& body)
{
    return SendMail(senderID, std::vector<int32_t>{static_cast<int32_t>(recipientID)}, subject, body);
}

PyResult LSCService::Handle_GetMyMessages(PyCallArgs& call)
{
    if (call.client->GetCharacterID() == 0)
        return PyRefuseError("LSCService", "%s: Mail needs a selected character", call.CallerName());
    return mDB.GetMailHeaders(call.client->GetCharacterID());
}

PyResult LSCService::Handle_GetMessageDetails(PyCallArgs& call)
{
    Call_TwoIntegerArgs args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    const uint32_t charID = call.client->GetCharacterID();
    // Only the caller's own mailbox is read.
    if (charID == 0 || static_cast<uint32_t>(args.arg1) != charID)
        return nullptr;
    return mDB.GetMailDetails(static_cast<uint32_t>(args.arg2), charID);
}

PyResult LSCService::Handle_Page(PyCallArgs& call)
{
    const char* name = call.CallerName();
    Call_Page args;
    CheckCallListArg(call, 0, "recipients", QAXServerConfig::get()->character.maxMailRecipients);
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    const uint32_t charID = call.client->GetCharacterID();
    if (charID == 0)
        return PyRefuseError("LSCService", "%s: Mail needs a selected character", name);
    if (const char* reason = MailTextRefusal(args.subject, args.body)) {
        sLog.Error("LSCService", "%s: Mail refused: %s", name, reason);
        throw PyException(MakeCustomError("Mail not sent: at most %u characters of subject and %u characters of text.",
                                          kMaxMailSubjectLength, kMaxMailBodyLength));
    }
    mMailQuota.SetPerMinute(QAXServerConfig::get()->character.mailsPerMinute);
    if (!mMailQuota.Take(charID, static_cast<uint32_t>(GetMSClock()))) {
        sLog.Error("LSCService", "%s: Mail refused: more than %u mails a minute", name, mMailQuota.perMinute());
        throw PyException(MakeCustomError("Mail not sent: at most %u mails a minute.", mMailQuota.perMinute()));
    }
    QLOG(SERVICE__MESSAGE, "%s: Received qaxmail msg with subject '%s': %s", name, args.subject.c_str(),
         args.body.c_str());
    SendMail(charID, args.recipients, args.subject, args.body);
    return nullptr;
}

PyResult LSCService::Handle_MarkMessagesRead(PyCallArgs& call)
{
    Call_SingleIntList args;
    CheckCallListArg(call, 0, "messages");
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    const uint32_t charID = call.client->GetCharacterID();
    if (charID == 0)
        return nullptr;
    mDB.MarkMessagesRead(std::vector<uint32_t>(args.ints.begin(), args.ints.end()), charID);
    return nullptr;
}

PyResult LSCService::Handle_DeleteMessages(PyCallArgs& call)
{
    const char* name = call.CallerName();
    Call_DeleteMessages args;
    CheckCallListArg(call, 1, "messages");
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    const uint32_t charID = call.client->GetCharacterID();
    const uint32_t channelID = static_cast<uint32_t>(args.channelID);
    if (charID == 0 || channelID != charID)
        return PyRefuse(SERVICE__ERROR, "%s (%d) tried to delete messages in channel %u. Denied.", name,
                        static_cast<int32_t>(charID), channelID);
    mDB.DeleteMessages(std::vector<uint32_t>(args.messages.begin(), args.messages.end()), channelID);
    return nullptr;
}
