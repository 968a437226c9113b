// Applications to corporations, their answers and the acceptance that makes a member.

#include <memory>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/StrUtils.h"
#include "qax-common/packets/CorporationApplication.h"
#include "qax-common/packets/CorporationMember.h"
#include "qax-common/packets/CorporationNotify.h"
#include "qax-common/packets/CorporationOffice.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/corporation/CorpRegistryService.h"
#include "qax-server/inventory/CharacterRecords.h"

namespace {

// One event name serves new, changed and deleted applications. Receivers tell them apart by the
// sides: an old side of None means a new application, a new side of None a removed one.
const char* const kApplicationChanged = "OnCorporationApplicationChanged";

// The application's values on one side of a change: None throughout for no application.
void FillSide(const ApplicationInfo& info, PyRep*& status, PyRep*& corporationID, PyRep*& roles,
              PyRep*& grantableRoles, PyRep*& deleted, PyRep*& text, PyRep*& lastCorpUpdaterID, PyRep*& dateTime,
              PyRep*& characterID)
{
    // The parameters are references, so these addresses point at the packet's own members and the
    // loops below write straight into the packet.
    PyRep** members[] = {&status, &corporationID, &roles,    &grantableRoles, &deleted,
                         &text,   &lastCorpUpdaterID, &dateTime, &characterID};
    // Whatever the members hold is released before they are overwritten, or those references would
    // be lost.
    for (PyRep** member : members)
        PyDecRef(*member);
    if (!info.valid) {
        // Each member gets a None of its own, because each one holds and later releases its own
        // reference.
        for (PyRep** member : members)
            *member = new PyNone();
        return;
    }
    status = new PyInt(static_cast<int32_t>(info.status));
    corporationID = new PyInt(static_cast<int32_t>(info.corporationID));
    // Only the low 32 bits of the roles are sent: a value of 0x100000001 arrives as 1. The same
    // holds for the grantable roles and the date.
    roles = Low32(info.roles);
    grantableRoles = Low32(info.grantableRoles);
    deleted = new PyInt(static_cast<int32_t>(info.deleted));
    text = new PyString(info.applicationText);
    // An updater id of 0 means that nobody from the corporation has answered yet, and it is sent
    // as None. The cast gives both branches of the conditional one common pointer type.
    lastCorpUpdaterID = info.lastCorpUpdaterID != 0 ? static_cast<PyRep*>(new PyInt(static_cast<int32_t>(
                                                          info.lastCorpUpdaterID)))
                                                    : new PyNone();
    dateTime = Low32(info.applicationDateTime);
    characterID = new PyInt(static_cast<int32_t>(info.characterID));
}

// The payload of "OnCorporationApplicationChanged" (a new tree).
PyTuple* ApplicationChange(uint32_t characterID, uint32_t corporationID, const ApplicationInfo& before,
                           const ApplicationInfo& after)
{
    // Both sides are filled in by FillSide, so a caller describes a creation or a deletion by
    // passing ApplicationInfo(false) for the side that does not exist.
    Notify_OnCorporationApplicationChanged n;
    FillSide(before, n.statusOld, n.corporationIDOld, n.rolesOld, n.grantableRolesOld, n.deletedOld,
             n.applicationTextOld, n.lastCorpUpdaterIDOld, n.applicationDateTimeOld, n.characterIDOld);
    FillSide(after, n.statusNew, n.corporationIDNew, n.rolesNew, n.grantableRolesNew, n.deletedNew,
             n.applicationTextNew, n.lastCorpUpdaterIDNew, n.applicationDateTimeNew, n.characterIDNew);
    // The ids are also set outside the two sides, because either side may be None throughout and
    // the receiver still has to know whose application it is.
    n.charID = static_cast<int32_t>(characterID);
    n.corpID = static_cast<int32_t>(corporationID);
    return n.Encode();
}

// Names the receivers of one Multicast: single characters and whole corporations. Either list may
// be empty.
MulticastTarget Target(std::initializer_list<uint32_t> characters, std::initializer_list<uint32_t> corporations)
{
    MulticastTarget target;
    target.characters.insert(characters.begin(), characters.end());
    target.corporations.insert(corporations.begin(), corporations.end());
    return target;
}

}  // namespace

// Lists the caller's own applications. The character comes from the session, so the arguments
// cannot ask for somebody else's.
PyResult CorpRegistryBound::Handle_GetMyApplications(PyCallArgs& call)
{
    return mDB.GetMyApplications(call.client->GetCharacterID());
}

// Lists the applications made to the caller's corporation, which is likewise taken from the
// session and not from the arguments.
PyResult CorpRegistryBound::Handle_GetApplications(PyCallArgs& call)
{
    return mDB.GetApplications(call.client->GetCorporationID());
}

// Stores a new application, then tells the applicant and the corporation, and last mails the CEO.
// The checks all come before the insert, so a refused call leaves nothing behind.
PyResult CorpRegistryBound::Handle_InsertApplication(PyCallArgs& call)
{
    Client* client = call.client;
    const char* name = call.CallerName();
    Call_InsertApplication args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    const uint32_t charID = client->GetCharacterID();
    const uint32_t corporationID = static_cast<uint32_t>(args.corpID);
    uint32_t ceoID = 0;
    uint32_t members = 0;
    bool npc = false;
    // The lookup does two jobs: it shows that the corporation exists, and it gives the CEO who
    // receives the mail below. A character id of 0 means that the session has no character who
    // could apply.
    if (charID == 0 || !mDB.GetCorporationHead(corporationID, ceoID, npc, members))
        return PyRefuseFN(SERVICE__ERROR, "%s: No corporation %u to apply to", name, corporationID);
    if (!_Fits(client, "application", args.message, kMaxApplicationLength))
        return nullptr;

    // Created as valid, since FillSide would otherwise send None for all its values.
    ApplicationInfo application(true);
    application.corporationID = corporationID;
    application.characterID = charID;
    application.applicationText = args.message;
    if (!mDB.InsertApplication(application))
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to insert application request", name);

    PyTuple* payload = ApplicationChange(charID, corporationID, ApplicationInfo(false), application);
    // The tree is passed by address and not used again here. Other handlers likewise build a new
    // one for each send.
    mManager->entity_list->Multicast(kApplicationChanged, "clientID", &payload, Target({charID}, {corporationID}));
    // A long name is cut from the subject: the notice always fits.
    const std::string subject =
        Utf8Prefix(std::string("New application from ") + name, LSCService::kMaxMailSubjectLength);
    // By now the application is stored and announced, so a mail that fails is logged and does not
    // undo it. The chat service may also be absent, in which case no mail is tried.
    if (mManager->lsc_service != nullptr && !mManager->lsc_service->SendMail(charID, ceoID, subject, args.message))
        QLOG_FN(SERVICE__ERROR, "%s: The notice of the application to corp %u was not sent", name, corporationID);
    return nullptr;
}

// Lets an applicant change the text of an application already made. Failures after the arguments
// and the length are checked return 0, while success returns null.
PyResult CorpRegistryBound::Handle_UpdateApplication(PyCallArgs& call)
{
    Client* client = call.client;
    const char* name = call.CallerName();
    Call_UpdateApplication args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    if (!_Fits(client, "application", args.message, kMaxApplicationLength))
        return nullptr;
    const uint32_t charID = client->GetCharacterID();
    const uint32_t corporationID = static_cast<uint32_t>(args.corpID);
    ApplicationInfo stored(false);
    // The lookup uses the session's character, so a caller can reach no application but their own.
    if (charID == 0 || !mDB.GetCurrentApplicationInfo(charID, corporationID, stored)) {
        QLOG_FN(SERVICE__ERROR, "%s: Failed to query application info for char %u corp %u", name, charID,
                corporationID);
        return new PyInt(0);
    }
    // Only the corporation answers an application: its status stays.
    ApplicationInfo changed = stored;
    changed.applicationText = args.message;
    // A different status in the request is not an error: it is logged and dropped, and the new
    // text is still saved.
    if (static_cast<uint32_t>(args.status) != stored.status)
        QLOG(SERVICE__MESSAGE, "%s: Application status %d asked for; it stays %u", name, args.status, stored.status);
    if (!mDB.UpdateApplication(changed)) {
        QLOG_FN(SERVICE__ERROR, "%s: Failed to update application info for char %u corp %u", name, charID,
                corporationID);
        return new PyInt(0);
    }
    EntityList& entities = *mManager->entity_list;
    // The applicant gets the real change, from the stored values to the new ones.
    PyTuple* payload = ApplicationChange(charID, corporationID, stored, changed);
    entities.Unicast(charID, kApplicationChanged, "clientID", &payload);
    // The corporation gets the same application with an empty old side, so to its members it looks
    // like a newly added one. This needs a second tree, as the first was handed to Unicast.
    payload = ApplicationChange(charID, corporationID, ApplicationInfo(false), changed);
    entities.BroadcastScoped(kApplicationChanged, "clientID", &payload, EntityList::ScopeCorporation, corporationID);
    return nullptr;
}

// Removes an application and returns 1, or 0 for bad arguments, a caller without the right, a
// missing application or a failed delete.
PyResult CorpRegistryBound::Handle_DeleteApplication(PyCallArgs& call)
{
    Client* client = call.client;
    const char* name = call.CallerName();
    Call_TwoIntegerArgs args;
    if (!args.Decode(&call.tuple)) {
        QLOG_FN(SERVICE__ERROR, "%s: Bad arguments", name);
        return new PyInt(0);
    }
    // The first argument is the corporation and the second the applicant. Both come from the
    // caller, which is why the rights check below is needed.
    const uint32_t corporationID = static_cast<uint32_t>(args.arg1);
    const uint32_t applicantID = static_cast<uint32_t>(args.arg2);
    const uint32_t charID = client->GetCharacterID();
    // The applicant, or the corporation's CEO.
    uint32_t ceoID = 0;
    uint32_t members = 0;
    bool npc = false;
    // The corporation is looked up only when the caller is not the applicant. Character 7 may
    // delete the application of 7 at once; character 9 may do so only as CEO of that corporation,
    // and not if it is an NPC corporation.
    const bool may = charID != 0 && (charID == applicantID ||
                                     (mDB.GetCorporationHead(corporationID, ceoID, npc, members) && !npc &&
                                      ceoID == charID));
    if (!may) {
        sLog.Error("CorpRegistryBound", "%s: Character %u may not delete the application of %u to corporation %u",
                   name, charID, applicantID, corporationID);
        return new PyInt(0);
    }
    ApplicationInfo stored(false);
    // Read before the delete, because the notice below still has to carry the old values once the
    // row is gone.
    if (!mDB.GetCurrentApplicationInfo(applicantID, corporationID, stored)) {
        QLOG_FN(SERVICE__ERROR, "%s: Failed to query application info for char %u corp %u", name, applicantID,
                corporationID);
        return new PyInt(0);
    }
    if (!mDB.DeleteApplication(stored)) {
        QLOG_FN(SERVICE__ERROR, "%s: Failed to delete application info for char %u corp %u", name, applicantID,
                corporationID);
        return new PyInt(0);
    }
    // The new side is None, which tells the receivers that the application no longer exists.
    PyTuple* payload = ApplicationChange(applicantID, corporationID, stored, ApplicationInfo(false));
    mManager->entity_list->Multicast(kApplicationChanged, "*corpid&corprole", &payload,
                                     Target({applicantID}, {corporationID}));
    return new PyInt(1);
}

// Takes the corporation's answer, checks the right to give it, and passes the stored application
// on to the refusing or the accepting method.
PyResult CorpRegistryBound::Handle_UpdateApplicationOffer(PyCallArgs& call)
{
    Call_UpdateApplicationOffer args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    // Only the corporation's CEO answers its applications.
    if (!_MayManage(call.client, true))
        return nullptr;
    // Any other status is answered with 1 and changes nothing, so a result of 1 does not prove
    // that an answer was recorded.
    if (args.newStatus != kOfferRefuse && args.newStatus != kOfferAccept)
        return new PyInt(1);
    const uint32_t applicantID = static_cast<uint32_t>(args.charID);
    // The corporation comes from the session, so a CEO can answer only applications to their own
    // corporation, whatever applicant id is sent.
    const uint32_t corporationID = call.client->GetCorporationID();
    ApplicationInfo stored(false);
    if (!mDB.GetCurrentApplicationInfo(applicantID, corporationID, stored))
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to query application info for char %u corp %u",
                          call.CallerName(), applicantID, corporationID);
    return args.newStatus == kOfferRefuse ? _RefuseApplication(call, stored) : _AcceptApplication(call, stored);
}

// Marks the application as refused and keeps its row. The applicant and the corporation are then
// told different things about it.
PyResult CorpRegistryBound::_RefuseApplication(PyCallArgs& call, const ApplicationInfo& stored)
{
    // Working on a copy keeps the stored values intact for the old side of both notices.
    ApplicationInfo changed = stored;
    changed.status = kStatusRefused;
    changed.lastCorpUpdaterID = call.client->GetCharacterID();
    if (!mDB.UpdateApplication(changed))
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to update application", call.CallerName());
    EntityList& entities = *mManager->entity_list;
    // The applicant sees the application change to the refused status.
    PyTuple* payload = ApplicationChange(stored.characterID, stored.corporationID, stored, changed);
    entities.Unicast(stored.characterID, kApplicationChanged, "*corpid&corprole", &payload);
    // For the corporation the new side is None, so its members see the application disappear
    // although the row still exists.
    payload = ApplicationChange(stored.characterID, stored.corporationID, stored, ApplicationInfo(false));
    entities.BroadcastScoped(kApplicationChanged, "*corpid&corprole", &payload, EntityList::ScopeCorporation,
                             stored.corporationID);
    return new PyInt(1);
}

// Makes the applicant a member. The order is: checks that write nothing, then the transaction with
// the new status and the move, and last the notices, which are registered early but sent at
// commit.
PyResult CorpRegistryBound::_AcceptApplication(PyCallArgs& call, const ApplicationInfo& stored)
{
    const char* name = call.CallerName();
    const uint32_t applicantID = stored.characterID;
    const uint32_t corporationID = stored.corporationID;
    // An accepted application is used up. Without this check, a character who joined and later
    // left could be moved back in with the old one.
    if (stored.status == kStatusAccepted)
        return PyRefuseFN(SERVICE__ERROR, "%s: The application of char %u to corp %u is accepted already", name,
                          applicantID, corporationID);
    // Shared, because the commit callback below needs the same data and holds its own reference to
    // it.
    auto member = std::make_shared<MemberAttributeUpdate>();
    if (!mDB.CreateMemberAttributeUpdate(*member, corporationID, applicantID))
        return PyRefuseFN(SERVICE__ERROR, "Couldn't get data from the character. Sorry.");
    const uint32_t oldCorporationID = static_cast<uint32_t>(member->corporationIDOld->AsInt()->value());
    // A move from a corporation to itself is refused here, before the old and new ids are treated
    // as two different corporations.
    if (oldCorporationID == corporationID)
        return PyRefuseFN(SERVICE__ERROR, "%s: Char %u is a member of corp %u already", name, applicantID,
                          corporationID);
    // Asked before the transaction begins, so an applicant who may not leave the old corporation
    // causes no write at all.
    if (!_MayLeave(nullptr, applicantID, oldCorporationID))
        return nullptr;

    ApplicationInfo changed = stored;
    changed.status = kStatusAccepted;
    changed.lastCorpUpdaterID = call.client->GetCharacterID();
    // The answer and the move: both or neither.
    DBTransaction transaction;
    // If the transaction did not begin, the update is not even tried, since it would then be
    // written without the protection of a rollback.
    if (!transaction.Begun() || !mDB.UpdateApplication(changed))
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to update application for char %u corp %u", name, applicantID,
                          corporationID);
    // Told once the move stands, before the applicant's session changes.
    EntityList* entities = mManager->entity_list;
    const std::string bindStr = GetBindStr();
    // The callback captures its data by value and does not use this object, so it does not depend
    // on the handler's locals. If the commit never happens, nobody is told of a move that did not
    // take place.
    DBcore::get()->AtCommit([entities, bindStr, member, stored, changed, applicantID, corporationID,
                             oldCorporationID]() {
        PyTuple* payload = ApplicationChange(applicantID, corporationID, stored, changed);
        entities->Multicast(kApplicationChanged, "*corpid&corprole", &payload, Target({applicantID}, {corporationID}));

        Notify_OnObjectPublicAttributesUpdated attributes;
        attributes.bindID = bindStr;
        attributes.realRowCount = 4;
        attributes.changePKIndexValue = static_cast<int32_t>(applicantID);
        attributes.notificationParams = new PyDict();
        // Each Encode builds a separate tree, so the same member data can be sent again further
        // down.
        attributes.changes = member->Encode();
        payload = attributes.Encode();
        entities->BroadcastScoped("OnObjectPublicAttributesUpdated", "objectID", &payload,
                                  EntityList::ScopeCorporation, corporationID);

        // The old corporation loses a member and the new one gains one, so both are told. The
        // applicant is not listed separately.
        const MulticastTarget corporations = Target({}, {corporationID, oldCorporationID});
        // The application's date, as its change carried it: the low 32 bits, widened with the sign.
        const int64_t date = static_cast<int32_t>(static_cast<uint32_t>(stored.applicationDateTime));
        Notify_OnCorpMemberChange move;
        move.charID = static_cast<int32_t>(applicantID);
        move.oldCorpID = static_cast<int32_t>(oldCorporationID);
        move.newCorpID = static_cast<int32_t>(corporationID);
        // Both dates carry the same value. An application date of 0x1FFFFFFFE has the low half
        // 0xFFFFFFFE, which is sent as -2.
        move.oldDate = move.newDate = date;
        payload = move.Encode();
        entities->Multicast("OnCorporationMemberChanged", "corpid", &payload, corporations);
        // The same event is sent again with another payload, the applicant's id and the encoded
        // member data. The packet is built anew in each round because the previous tree was handed
        // to Multicast.
        for (int i = 0; i < 2; ++i) {
            Notify_IntRaw raw;
            raw.key = static_cast<int32_t>(applicantID);
            raw.data = member->Encode();
            payload = raw.Encode();
            entities->Multicast("OnCorporationMemberChanged", "corpid", &payload, corporations);
        }
    });
    // The order matters: if the join fails, Commit is not reached, so the accepted status is not
    // kept either. The caller gets 1 only after both have succeeded.
    if (!JoinCorporation(applicantID, oldCorporationID, corporationID, CorpMemberInfo()) || !transaction.Commit())
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to record corp join for char %u corp %u", name, applicantID,
                          corporationID);
    return new PyInt(1);
}
