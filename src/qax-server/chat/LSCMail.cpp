// The mail calls of the chat service and the mail other areas send.

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/packets/Mail.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"

namespace {

// The reason a mail is refused, or null.
const char* MailRefusal(size_t recipients, const std::string& subject, const std::string& body)
{
    // Counts and lengths equal to a limit are accepted. Text is measured with TextLength rather
    // than size(), so the same measure must be used wherever these limits are tested. An empty
    // recipient list is not refused here.
    if (recipients > LSCService::kMaxMailRecipients)
        return "too many recipients";
    if (LSCService::TextLength(subject) > LSCService::kMaxMailSubjectLength)
        return "subject too long";
    if (LSCService::TextLength(body) > LSCService::kMaxMailBodyLength)
        return "body too long";
    return nullptr;
}

}  // namespace

// Stores a separate copy for each recipient, then sends one notification to those whose copy was
// stored. True means that at least one copy was stored or that there was nobody to write to: with
// three recipients and one failure it is true, with three failures false.
bool LSCService::SendMail(uint32_t senderID, const std::vector<int32_t>& recipients, const std::string& subject,
                          const std::string& body)
{
    if (const char* reason = MailRefusal(recipients.size(), subject, body)) {
        QLOG(SERVICE__ERROR, "Mail from %u refused: %s", senderID, reason);
        return false;
    }
    NotifyOnMessage notify;
    notify.subject = subject;
    // The time is taken once, so all stored copies and the notification carry the same value.
    notify.sentTime = static_cast<int64_t>(GetFileTimeNow());
    notify.senderID = static_cast<int32_t>(senderID);
    notify.messageID = 0;
    std::set<uint32_t> online;
    for (const int32_t recipient : recipients) {
        const uint32_t to = static_cast<uint32_t>(recipient);
        // StoreMail commits each copy by itself, so a failure here skips one recipient and leaves
        // the copies already stored in place.
        const uint32_t messageID = mDB.StoreMail(senderID, to, subject, body, static_cast<uint64_t>(notify.sentTime));
        if (messageID == 0) {
            QLOG(SERVICE__ERROR, "Failed to store message from %u for recipient %u", senderID, to);
            continue;
        }
        notify.messageID = static_cast<int32_t>(messageID);
        QLOG(SERVICE__MESSAGE, "Delivered message from %u to recipient %u", senderID, to);
        notify.recipients.push_back(recipient);
        // The set holds everyone whose copy was stored, whether connected or not. A recipient
        // listed twice gets two stored copies but appears here once.
        online.insert(to);
    }
    // Stored for nobody: not sent.
    if (online.empty())
        return recipients.empty();
    PyTuple* payload = notify.Encode();
    entityList().MulticastToCharacters(online, "OnMessage", "*multicastID", &payload);
    return true;
}

// Uses the list version, so the same limits apply. With a single recipient, true means that the
// mail was stored.
bool LSCService::SendMail(uint32_t senderID, uint32_t recipientID, const std::string& subject, const std::string& body)
{
    return SendMail(senderID, std::vector<int32_t>{static_cast<int32_t>(recipientID)}, subject, body);
}

PyResult LSCService::Handle_GetMyMessages(PyCallArgs& call)
{
    // The character id is the mailbox id, so without a selected character there is no mailbox to
    // list.
    if (call.client->GetCharacterID() == 0)
        return PyRefuseError("LSCService", "%s: Mail needs a selected character", call.CallerName());
    return mDB.GetMailHeaders(call.client->GetCharacterID());
}

PyResult LSCService::Handle_GetMessageDetails(PyCallArgs& call)
{
    Call_TwoIntegerArgs args;
    // The first argument names the mailbox and the second the message.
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
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    if (call.client->GetCharacterID() == 0)
        return PyRefuseError("LSCService", "%s: Mail needs a selected character", name);
    // SendMail makes the same test but can only answer false. Testing here first lets the player
    // be told why; the message names all three limits, while the exact reason goes to the log.
    if (const char* reason = MailRefusal(args.recipients.size(), args.subject, args.body)) {
        sLog.Error("LSCService", "%s: Mail refused: %s", name, reason);
        throw PyException(
            MakeCustomError("Mail not sent: at most %u recipients, %u characters of subject and %u characters of text.",
                            kMaxMailRecipients, kMaxMailSubjectLength, kMaxMailBodyLength));
    }
    QLOG(SERVICE__MESSAGE, "%s: Received qaxmail msg with subject '%s': %s", name, args.subject.c_str(),
         args.body.c_str());
    // The limits have already been passed, so what can still fail is storing, which SendMail logs.
    // The client gets the same empty answer either way.
    SendMail(call.client->GetCharacterID(), args.recipients, args.subject, args.body);
    return nullptr;
}

PyResult LSCService::Handle_MarkMessagesRead(PyCallArgs& call)
{
    Call_SingleIntList args;
    // Each id costs a database statement, so the length of the list is bounded before the loop
    // starts.
    if (!args.Decode(&call.tuple) || args.ints.size() > kMaxMessagesPerCall)
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    const uint32_t charID = call.client->GetCharacterID();
    if (charID == 0)
        return nullptr;
    // The caller's id is passed as the mailbox, so ids from other mailboxes change nothing. One
    // failed update doesn't stop the rest.
    for (const int32_t messageID : args.ints)
        mDB.MarkMessageRead(static_cast<uint32_t>(messageID), charID);
    return nullptr;
}

PyResult LSCService::Handle_DeleteMessages(PyCallArgs& call)
{
    const char* name = call.CallerName();
    Call_DeleteMessages args;
    if (!args.Decode(&call.tuple) || args.messages.size() > kMaxMessagesPerCall)
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    const uint32_t charID = call.client->GetCharacterID();
    const uint32_t channelID = static_cast<uint32_t>(args.channelID);
    // The client names the mailbox itself, so it must equal the caller's character. The separate
    // test for 0 is needed because without a character a channelID of 0 would match.
    if (charID == 0 || channelID != charID)
        return PyRefuse(SERVICE__ERROR, "%s (%d) tried to delete messages in channel %u. Denied.", name,
                        static_cast<int32_t>(charID), channelID);
    // Each delete is a transaction of its own: if one fails, the earlier ones stay done and the
    // later ones are still tried.
    for (const int32_t messageID : args.messages)
        mDB.DeleteMessage(static_cast<uint32_t>(messageID), channelID);
    return nullptr;
}
