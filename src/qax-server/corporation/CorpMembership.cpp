// Founding a corporation and moving a character into one.

#include <cmath>
#include <memory>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/CorporationNotify.h"
#include "qax-common/packets/CorporationQuery.h"
#include "qax-server/account/AccountDB.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/Character.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/corporation/CorpRegistryService.h"
#include "qax-server/inventory/CharacterRecords.h"
#include "qax-server/inventory/ItemFactory.h"

// The length is what LSCService::TextLength counts, and a text of exactly limit characters passes:
// with a limit of 50, 50 fits and 51 is refused. The word in what follows "A" in the message to
// the client, so it has to read as a singular noun. On false the client has been told already, and
// the caller only has to return.
bool CorpRegistryBound::_Fits(Client* client, const char* what, const std::string& text, size_t limit)
{
    if (LSCService::TextLength(text) <= limit)
        return true;
    sLog.Error("CorpRegistryBound", "%s: Refused a %s of %zu characters", client->GetName(), what,
               LSCService::TextLength(text));
    client->SendErrorMsg("A %s is at most %zu characters long.", what, limit);
    return false;
}

// Keeps a CEO from walking out on other members. A refusal needs three things at once: the
// corporation is not an NPC one, characterID is its CEO, and it has more than one member. So the
// CEO of a corporation of three stays, while a CEO who is the only member may go. A null client is
// allowed and just means that nobody is told.
bool CorpRegistryBound::_MayLeave(Client* client, uint32_t characterID, uint32_t corporationID)
{
    uint32_t ceoID = 0;
    uint32_t members = 0;
    bool npc = false;
    if (!mDB.GetCorporationHead(corporationID, ceoID, npc, members))
        return true;
    if (npc || ceoID != characterID || members <= 1)
        return true;
    sLog.Error("CorpRegistryBound", "Character %u is the CEO of corporation %u, which has %u members: it stays.",
               characterID, corporationID, members);
    if (client != nullptr)
        client->SendErrorMsg("The CEO of a corporation with other members cannot leave it.");
    return false;
}

// Moves a character in two steps: first the rows, then the copy of the character in memory, if
// there is one. AddCorporation calls this inside its transaction and commits only if it returns
// true. Mind the argument order: mDB.JoinCorporation takes the new corporation before the old one,
// the reverse of this method.
bool CorpRegistryBound::JoinCorporation(uint32_t characterID, uint32_t oldCorporationID, uint32_t newCorporationID,
                                        const CorpMemberInfo& roles)
{
    if (!mDB.JoinCorporation(characterID, newCorporationID, oldCorporationID, roles)) {
        QLOG_FN(CLIENT__ERROR, "Failed to update database for corporation join of %u to corp %u", characterID,
                newCorporationID);
        return false;
    }
    // Memory takes what the rows now say (the headquarters is the new corporation's station).
    ItemFactory& factory = *mManager->item_factory;
    CorpMemberInfo stored;
    if (!factory.db().GetCorpMemberInfo(characterID, stored))
        return false;
    // A character who is online is updated through its client. One who is offline may still be
    // held by the item factory and is then updated directly. One found in neither place has no
    // copy to correct, so the database change alone counts as success.
    if (Client* online = mManager->entity_list->FindCharacter(characterID))
        return online->JoinCorporationUpdate(newCorporationID, stored);
    RefPtr<Character> loaded(dynamic_cast<Character*>(factory.FindLoadedItem(characterID).get()));
    return !loaded || loaded->JoinCorporation(newCorporationID, stored);
}

// Answers with the new corporation's ID, or with 0 on each refusal or failure. Arguments, names,
// fee and the founder's present corporation are tested before the transaction begins, so a refusal
// there changes nothing. Inside it, ok carries the first failure forward: the later steps are
// skipped and Commit is not reached.
PyResult CorpRegistryBound::Handle_AddCorporation(PyCallArgs& call)
{
    Client* client = call.client;
    const char* name = call.CallerName();
    Call_AddCorporation args;
    // The tax rate is a floating-point value, so NaN and the infinities have to be shut out before
    // the arguments go to the database.
    if (!args.Decode(&call.tuple) || !std::isfinite(args.taxRate)) {
        QLOG_FN(SERVICE__ERROR, "%s: Bad arguments", name);
        return new PyInt(0);
    }
    const uint32_t charID = client->GetCharacterID();
    if (charID == 0 || !client->GetChar()) {
        QLOG_FN(SERVICE__ERROR, "%s: A corporation is founded by a selected character", name);
        return new PyInt(0);
    }
    if (args.corpName.empty() || args.corpTicker.empty()) {
        sLog.Error("CorpRegistryBound", "%s: A corporation needs a name and a ticker", name);
        client->SendErrorMsg("A corporation needs a name and a ticker.");
        return new PyInt(0);
    }
    if (!_Fits(client, "corporation name", args.corpName, kMaxNameLength) ||
        !_Fits(client, "ticker", args.corpTicker, kMaxTickerLength) ||
        !_Fits(client, "description", args.description, kMaxDescriptionLength) ||
        !_Fits(client, "URL", args.url, kMaxURLLength))
        return new PyInt(0);
    if (mDB.IsNameOrTickerTaken(args.corpName, args.corpTicker)) {
        sLog.Error("CorpRegistryBound", "%s: The corporation name '%s' or the ticker '%s' is taken", name,
                   args.corpName.c_str(), args.corpTicker.c_str());
        client->SendErrorMsg("Another corporation has this name or this ticker.");
        return new PyInt(0);
    }

    uint32_t cost = 0;
    if (!mManager->serviceDB().GetConstant("corporationStartupCost", cost)) {
        QLOG_FN(SERVICE__ERROR, "%s: Failed to determine corporation costs.", name);
        return new PyInt(0);
    }
    if (client->GetBalance() < static_cast<double>(cost)) {
        QLOG(SERVICE__ERROR, "%s: Cannot afford corporation startup costs!", name);
        return new PyInt(0);
    }
    const uint32_t oldCorporationID = client->GetCorporationID();
    if (!_MayLeave(client, charID, oldCorporationID))
        return new PyInt(0);

    uint32_t corporationID = 0;
    // Shared, because the commit callback keeps its own hold on the packet that this method fills
    // in.
    auto created = std::make_shared<Notify_OnCorporaionChanged>();
    DBTransaction transaction;
    bool ok = transaction.Begun();
    if (ok && !mDB.AddCorporation(args, charID, client->GetStationID(), corporationID)) {
        QLOG_FN(SERVICE__ERROR, "New corporation creation failed...");
        ok = false;
    }
    if (ok && !client->AddBalance(-static_cast<double>(cost))) {
        QLOG_FN(SERVICE__ERROR, "%s: Failed to take money for corp startup!", name);
        ok = false;
    }
    // The balance is read after the charge, so the entry carries what is left: a fee of 1000 from
    // a wallet of 5000 is recorded as -1000 with 4000 remaining.
    if (ok && !AccountDB().AddJournalEntry(charID, 39, charID, 1, "1", client->GetAccountID(), 1000,
                                           -static_cast<double>(cost), client->GetBalance(),
                                           ("Creating new corporation: " + args.corpName).c_str())) {
        QLOG_FN(CLIENT__ERROR, "Failed to record corp creation transaction.");
        ok = false;
    }
    if (ok) {
        created->corpID = static_cast<int32_t>(corporationID);
        if (!mDB.CreateCorporationCreatePacket(*created, corporationID)) {
            QLOG_FN(SERVICE__ERROR, "Failed to create OnCorpChanged notification stream.");
            client->SendErrorMsg("Unable to notify about corp creation. Try logging in again.");
            ok = false;
        }
    }
    if (ok) {
        // Once the corporation stands: the owners table is built afresh, and the clients in the
        // founder's location hear of it before the founder's session changes.
        ObjCacheService* cache = mManager->cache_service;
        EntityList* entities = mManager->entity_list;
        const uint32_t locationID = client->GetLocationID();
        // Registered before JoinCorporation runs, which keeps the broadcast ahead of the founder's
        // session change. The callback holds copies of its values and does not reach into this
        // method's locals.
        DBcore::get()->AtCommit([cache, entities, created, locationID]() {
            if (cache != nullptr) {
                PyString* owners = new PyString("config.StaticOwners");
                cache->InvalidateCache(owners);
                PyDecRef(owners);
            }
            for (const char* idType : {"clientID", "stationid"}) {
                // Encoded anew for each ID type, because BroadcastScoped takes the tuple by its
                // address and the next send needs one of its own.
                PyTuple* payload = created->Encode();
                entities->BroadcastScoped("OnCorporationChanged", idType, &payload, EntityList::ScopeLocation,
                                          locationID);
            }
        });
        CorpMemberInfo founder;
        founder.corpRole = founder.rolesAtAll = founder.rolesAtBase = founder.rolesAtHQ = founder.rolesAtOther =
            kFounderRoles;
        if (!JoinCorporation(charID, oldCorporationID, corporationID, founder)) {
            QLOG_FN(CLIENT__ERROR, "Failed to force char '%s' to join new corporation %u. This will be interesting.",
                    name, corporationID);
            client->SendErrorMsg("Unable to notify about corp creation. Try logging in again.");
            ok = false;
        }
    }
    // Commit can fail too, so the ID is given out only after it has returned true.
    if (!ok || !transaction.Commit())
        return new PyInt(0);
    return new PyInt(static_cast<int32_t>(corporationID));
}
