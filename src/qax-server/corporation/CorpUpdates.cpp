// Changes of a corporation's public data: description, URL and tax, division names, logo.

#include <cmath>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/Account.h"
#include "qax-common/packets/CorporationMember.h"
#include "qax-common/packets/CorporationNotify.h"
#include "qax-server/account/AccountDB.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/corporation/CorpRegistryService.h"

namespace {

// "OnCorporationChanged" with (corporation, changes) to the clients of the target.
void SendCorporationChanged(EntityList& entities, const char* idType, uint32_t corporationID, PyDict* changes,
                            const MulticastTarget& target)
{
    Notify_IntRaw notify;
    notify.key = static_cast<int32_t>(corporationID);
    // The notification takes over one reference to changes, so it gets its own here and the
    // caller's stays valid. That lets UpdateDivisionNames send one dictionary several times, and
    // it leaves each caller to release its own reference at the end.
    PyIncRef(changes);
    notify.data = changes;
    PyTuple* payload = notify.Encode();
    entities.Multicast("OnCorporationChanged", idType, &payload, target);
}

// Covers the whole corporation. The result is a copy that the caller may widen, as UpdateLogo does
// with a location.
MulticastTarget Members(uint32_t corporationID)
{
    MulticastTarget target;
    target.corporations.insert(corporationID);
    return target;
}

}  // namespace

// Works from the character and corporation of the session and the stored CEO. An NPC corporation,
// a missing character or a failed lookup refuses. Past those tests the CEO passes, and another
// character passes only with the kRoleDirector bit and with ceoOnly false. If the CEO is 7,
// character 9 with that bit may change the logo, but would be refused where ceoOnly is true.
bool CorpRegistryBound::_MayManage(Client* client, bool ceoOnly)
{
    const uint32_t charID = client->GetCharacterID();
    const uint32_t corporationID = client->GetCorporationID();
    uint32_t ceoID = 0;
    uint32_t members = 0;
    bool npc = false;
    bool may = charID != 0 && mDB.GetCorporationHead(corporationID, ceoID, npc, members) && !npc;
    if (may && ceoID != charID)
        may = !ceoOnly && (static_cast<uint64_t>(client->GetCorpRole()) & kRoleDirector) != 0;
    if (!may)
        sLog.Error("CorpRegistryBound", "%s: Character %u may not do that for corporation %u (only its %s may)",
                   client->GetName(), charID, corporationID, ceoOnly ? "CEO" : "CEO or a director");
    return may;
}

// Rights are tested before lengths, and lengths before the write, so a refused call leaves the
// corporation as it was. A tax of NaN or infinity is turned away together with undecodable
// arguments.
PyResult CorpRegistryBound::Handle_UpdateCorporation(PyCallArgs& call)
{
    Client* client = call.client;
    Call_UpdateCorporation args;
    if (!args.Decode(&call.tuple) || !std::isfinite(args.tax))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    if (!_MayManage(client, false) || !_Fits(client, "description", args.description, kMaxDescriptionLength) ||
        !_Fits(client, "URL", args.address, kMaxURLLength))
        return nullptr;
    const uint32_t corporationID = client->GetCorporationID();
    PyDict* changes = new PyDict();
    if (!mDB.UpdateCorporation(corporationID, args, changes)) {
        PyDecRef(changes);
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to update corporation data for corp %u", call.CallerName(),
                          corporationID);
    }
    // The database call is given changes to fill. If it stays empty there is nothing to tell the
    // members, and no notice goes out.
    if (!changes->empty())
        SendCorporationChanged(*mManager->entity_list, "corpid", corporationID, changes, Members(corporationID));
    PyDecRef(changes);
    return nullptr;
}

PyResult CorpRegistryBound::Handle_UpdateDivisionNames(PyCallArgs& call)
{
    Client* client = call.client;
    Call_UpdateDivisionNames args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    if (!_MayManage(client, false))
        return nullptr;
    // The seven names are checked before anything is written: if the sixth is too long, the call
    // is refused and the five before it are not stored either.
    for (const std::string* division :
         {&args.div1, &args.div2, &args.div3, &args.div4, &args.div5, &args.div6, &args.div7})
        if (!_Fits(client, "division name", *division, kMaxDivisionNameLength))
            return nullptr;
    const uint32_t corporationID = client->GetCorporationID();
    PyDict* changes = new PyDict();
    if (!mDB.UpdateDivisionNames(corporationID, args, changes)) {
        PyDecRef(changes);
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to update division names for corp %u", call.CallerName(),
                          corporationID);
    }
    for (const char* idType : {"corpid", "clientID", "clientID"})
        SendCorporationChanged(*mManager->entity_list, idType, corporationID, changes, Members(corporationID));
    PyDecRef(changes);
    return nullptr;
}

// The fee comes from the corporation's wallet, not from that of the character who asks. The cost
// is looked up first; the test for money, the new logo, the debit and the journal entry then run
// in one transaction, where ok skips the rest after a failure. On success the answer is the
// corporation, read again after the commit.
PyResult CorpRegistryBound::Handle_UpdateLogo(PyCallArgs& call)
{
    Client* client = call.client;
    const char* name = call.CallerName();
    Call_UpdateLogo args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    if (!_MayManage(client, false))
        return nullptr;
    uint32_t cost = 0;
    if (!mManager->serviceDB().GetConstant("corpLogoChangeCost", cost))
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to determine logo change costs.", name);

    const uint32_t corporationID = client->GetCorporationID();
    AccountDB accounts;
    // This method owns the dictionary, so each way out from here on has to release it: too little
    // money, a failed write or commit, and the normal end.
    PyDict* changes = new PyDict();
    double balance = 0.0;
    {
        // The logo, the fee and its journal entry: all of it or none.
        DBTransaction transaction;
        bool ok = transaction.Begun();
        if (ok && static_cast<double>(cost) > accounts.GetCorporationBalance(corporationID)) {
            QLOG(SERVICE__ERROR, "%s: Cannot afford corporation logo change costs!", name);
            client->SendErrorMsg("Your corporation doesn't have enough money (%u credits) to change it's logo!", cost);
            PyDecRef(changes);
            return nullptr;
        }
        if (ok && !mDB.UpdateLogo(corporationID, args, changes)) {
            QLOG_FN(SERVICE__ERROR, "Corporation logo change failed...");
            ok = false;
        }
        if (ok && !accounts.AlterCorporationBalance(corporationID, -static_cast<double>(cost))) {
            QLOG_FN(SERVICE__ERROR, "%s: Failed to take money for corp logo change!", name);
            ok = false;
        }
        if (ok) {
            // Read after the debit and before Commit, so the journal entry and the account notice
            // carry the balance without the fee: 500000 less 100000 gives 400000.
            balance = accounts.GetCorporationBalance(corporationID);
            if (!accounts.AddJournalEntry(corporationID, 40, corporationID, 1, "1", corporationID, 1000,
                                          -static_cast<double>(cost), balance, "Changing own corporation logo.")) {
                QLOG_FN(CLIENT__ERROR, "Failed to record corp logo change transaction.");
                ok = false;
            }
        }
        if (!ok || !transaction.Commit()) {
            PyDecRef(changes);
            return nullptr;
        }
    }

    EntityList& entities = *mManager->entity_list;
    OnAccountChange account;
    account.accountKey = "cash";
    account.ownerid = static_cast<int32_t>(corporationID);
    account.balance = balance;
    PyTuple* payload = account.Encode();
    entities.Multicast("OnAccountChange", "*corpid&corpAccountKey", &payload, Members(corporationID));
    // The caller's location is added to the members, so clients there get the new logo whatever
    // their corporation. The account notice above goes to the members alone.
    MulticastTarget watchers = Members(corporationID);
    watchers.locations.insert(client->GetLocationID());
    SendCorporationChanged(entities, "corpid", corporationID, changes, watchers);
    PyDecRef(changes);
    return mDB.GetCorporation(corporationID);
}
