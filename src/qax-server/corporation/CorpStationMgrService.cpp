/*
 * Serves the station side of corporations: a caller binds to a station by its ID and then lists
 * who is there, changes a clone type or rents an office. The service checks the bind argument and
 * creates the bound object, which does the work through CorporationDB. The listing goes by the
 * bound station, while quotes and rentals go by the station in the caller's session. Paid actions
 * write inside a DBTransaction, and loaded items and clients learn of the change after the commit.
 * Several calls give fixed answers without reading the database.
 */
#include "qax-server/corporation/CorpStationMgrService.h"

#include <string>
#include <vector>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/Account.h"
#include "qax-common/packets/CorporationOffice.h"
#include "qax-common/packets/ItemInfo.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/account/AccountDB.h"
#include "qax-server/character/Character.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/ItemFactory.h"

namespace {

// A loaded item whose row was changed behind its back comes back from its row, in the
// loaded inventory it lies in.
void ReloadItem(ItemFactory& factory, uint32_t itemID)
{
    RefPtr<InventoryItem> loaded = factory.FindLoadedItem(itemID);
    if (!loaded)
        return;
    // The location has to be read before _Forget, as it names the inventory that needs the new
    // object. GetItem has to come after _Forget, or it could hand back the old object instead of
    // reading the row.
    const uint32_t locationID = loaded->locationID();
    loaded->_Forget();
    RefPtr<InventoryItem> fresh = factory.GetItem(itemID);
    // An inventory that is not loaded, or whose contents are not, is left alone: it has no list of
    // items in memory to bring up to date.
    Inventory* inventory = factory.GetInventory(locationID, false);
    if (fresh && inventory != nullptr && inventory->ContentsLoaded())
        inventory->AddItem(fresh);
}

}  // namespace

CorpStationMgrService::CorpStationMgrService(PyServiceMgr* mgr) : PyService(mgr, "corpStationMgr") {}

// Only an integer, the station ID, is accepted; the IsInt test is what makes the AsInt call below
// valid. Other types are logged and answered with null.
PyBoundObject* CorpStationMgrService::_CreateBoundObject(Client*, const PyRep* bindArgs)
{
    if (!bindArgs->IsInt()) {
        QLOG_FN(SERVICE__ERROR, "%s Service: invalid bind argument type %s", mName.c_str(), bindArgs->TypeName());
        return nullptr;
    }
    return new CorpStationMgrIMBound(mManager, mDB, static_cast<uint32_t>(bindArgs->AsInt()->value()));
}

// The bound station stays the same when the client moves. GetCorporateStationInfo uses it, while
// GetQuoteForRentingAnOffice and RentOffice ask the client for its present station.
CorpStationMgrIMBound::CorpStationMgrIMBound(PyServiceMgr* mgr, CorporationDB& db, uint32_t stationID)
    : PyBoundObject(mgr), mDB(db), mStationID(stationID)
{
    mName = "CorpStationMgrIMBound";
    RegisterCall("GetQaxOwners", &CorpStationMgrIMBound::Handle_GetQaxOwners);
    RegisterCall("GetCorporateStationInfo", &CorpStationMgrIMBound::Handle_GetCorporateStationInfo);
    RegisterCall("DoStandingCheckForStationService", &CorpStationMgrIMBound::Handle_DoStandingCheckForStationService);
    RegisterCall("GetPotentialHomeStations", &CorpStationMgrIMBound::Handle_GetPotentialHomeStations);
    RegisterCall("SetHomeStation", &CorpStationMgrIMBound::Handle_SetHomeStation);
    RegisterCall("SetCloneTypeID", &CorpStationMgrIMBound::Handle_SetCloneTypeID);
    RegisterCall("GetQuoteForRentingAnOffice", &CorpStationMgrIMBound::Handle_GetQuoteForRentingAnOffice);
    RegisterCall("RentOffice", &CorpStationMgrIMBound::Handle_RentOffice);
    RegisterCall("GetCorporateStationOffice", &CorpStationMgrIMBound::Handle_GetCorporateStationOffice);
    RegisterCall("GetNumberOfUnrentedOffices", &CorpStationMgrIMBound::Handle_GetNumberOfUnrentedOffices);
}

// Answers with one fixed row. The values have to be added in the order of the header, since a line
// carries no column names.
PyResult CorpStationMgrIMBound::Handle_GetQaxOwners(PyCallArgs&)
{
    util_Rowset rowset;
    rowset.header = {"ownerID", "ownerName", "typeID"};
    rowset.lines = new PyList();
    PyList* line = new PyList();
    line->AddItemInt(static_cast<int32_t>(kFixedOwnerID));
    line->AddItemString("Mirek Oshane");
    line->AddItemInt(1378);
    rowset.lines->AddItem(line);
    return rowset.Encode();
}

// Builds a list of three parts that are told apart by position: owners, corporations, offices. If
// one part cannot be read, the call ends with an error and no shorter list goes out. Releasing the
// list on such a path also releases the parts already added to it.
PyResult CorpStationMgrIMBound::Handle_GetCorporateStationInfo(PyCallArgs&)
{
    PyList* answer = new PyList();
    PyObject* part = mDB.ListStationOwners(mStationID);
    if (part == nullptr) {
        PyDecRef(answer);
        return PyRefuseFN(SERVICE__ERROR, "Failed to get owners.");
    }
    answer->AddItem(part);
    part = mDB.ListStationCorps(mStationID);
    if (part == nullptr) {
        PyDecRef(answer);
        return PyRefuseFN(SERVICE__ERROR, "Failed to get corps");
    }
    answer->AddItem(part);
    part = mDB.ListStationOffices(mStationID);
    if (part == nullptr) {
        PyDecRef(answer);
        return PyRefuseFN(SERVICE__ERROR, "Failed to get offices.");
    }
    answer->AddItem(part);
    return answer;
}

PyResult CorpStationMgrIMBound::Handle_DoStandingCheckForStationService(PyCallArgs&) { return nullptr; }

PyResult CorpStationMgrIMBound::Handle_GetPotentialHomeStations(PyCallArgs& call)
{
    QLOG(CLIENT__ERROR, "Hacking GetPotentialHomeStations");
    return mDB.ListCorpStations(call.client->GetCorporationID());
}

PyResult CorpStationMgrIMBound::Handle_SetHomeStation(PyCallArgs&)
{
    sLog.Debug("CorpStationMgrIMBound", "Called SetHomeStation stub.");
    return nullptr;
}

// Charges the character for a new clone type, changes the clone rows, then refreshes the clones
// that are in memory. Null is the answer on success, but also for an unknown type or a wallet that
// is too small, so it is SendErrorMsg that tells the client about missing money.
PyResult CorpStationMgrIMBound::Handle_SetCloneTypeID(PyCallArgs& call)
{
    Client* client = call.client;
    const char* name = call.CallerName();
    Call_SetCloneTypeID args;
    if (!args.Decode(&call.tuple)) {
        sLog.Debug("CoporationMgrIMBound", "Failed to determine Clone Type");
        return nullptr;
    }
    const uint32_t charID = client->GetCharacterID();
    if (charID == 0 || !client->GetChar())
        return PyRefuseError("CorpStationMgrIMBound", "%s: A clone type needs a selected character", name);
    const uint32_t typeID = static_cast<uint32_t>(args.CloneTypeID);
    std::string typeName;
    uint32_t price = 0;
    if (!mDB.GetCloneType(typeID, typeName, price))
        return nullptr;
    // Paid first: a wallet short of the price changes nothing.
    if (client->GetBalance() < static_cast<double>(price)) {
        sLog.Error("CorpStationMgrIMBound", "%s: Cannot afford clone type %u (%u credits)", name, typeID, price);
        client->SendErrorMsg("You don't have enough money (%u credits) to change your clone!", price);
        return nullptr;
    }
    std::vector<uint32_t> clones;
    mManager->item_factory->SetUsingClient(client);
    {
        // The charge and the row changes stand or fall together. The inner block ends the
        // transaction before the reload, so ReloadItem reads committed rows. A failure returns
        // from inside the block, and the loaded clones are not touched.
        DBTransaction transaction;
        if (!transaction.Begun() || !client->AddBalance(-static_cast<double>(price)) ||
            !mDB.ChangeCloneType(charID, typeID, typeName, clones) || !transaction.Commit())
            return PyRefuseError("CorpStationMgrIMBound", "%s: The clone type of char %u stays", name, charID);
    }
    for (const uint32_t cloneID : clones)
        ReloadItem(*mManager->item_factory, cloneID);
    return nullptr;
}

PyResult CorpStationMgrIMBound::Handle_GetQuoteForRentingAnOffice(PyCallArgs& call)
{
    return new PyInt(static_cast<int32_t>(mDB.GetQuoteForRentingAnOffice(call.client->GetStationID())));
}

// Tests the rights, the price and an existing office first, then writes in one transaction, and
// announces the office only after the commit. The answer is the new office's ID, or 0 when the
// rental is refused or fails.
PyResult CorpStationMgrIMBound::Handle_RentOffice(PyCallArgs& call)
{
    Client* client = call.client;
    const char* name = call.CallerName();
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Wrong incoming param in RentOffice");
    // The office is rented for the caller's corporation, by its CEO, in the station the caller is in,
    // at that station's price (whatever the client says it is).
    const uint32_t charID = client->GetCharacterID();
    const uint32_t corporationID = client->GetCorporationID();
    const uint32_t stationID = client->GetStationID();
    AccountDB accounts;
    if (charID == 0 || !accounts.IsCorporationCEO(corporationID, charID)) {
        sLog.Error("CorpStationMgrIMBound", "%s: Only the CEO rents an office for corporation %u", name,
                   corporationID);
        return new PyInt(0);
    }
    uint32_t cost = 0;
    if (!mDB.GetOfficeRentalCost(stationID, cost))
        return new PyInt(0);
    // A station rents one office to a corporation.
    bool rented = true;
    // Because rented starts out true, a lookup that fails is treated like an office that exists.
    // Both refuse, so a database error cannot lead to a second office.
    if (!mDB.HasOffice(corporationID, stationID, rented) || rented) {
        sLog.Error("CorpStationMgrIMBound", "%s: Corporation %u has an office in station %u already", name,
                   corporationID, stationID);
        client->SendErrorMsg("Your corporation rents an office in this station already.");
        return new PyInt(0);
    }

    OfficeInfo office(corporationID, stationID);
    double balance = 0.0;
    {
        // The office, its bill, the rent and its journal entry: all of it or none.
        DBTransaction transaction;
        if (!transaction.Begun())
            return new PyInt(0);
        // Read inside the transaction that also takes the rent. A balance equal to the cost is
        // enough: 10000 pays a rent of 10000 and leaves 0.
        balance = accounts.GetCorporationBalance(corporationID);
        if (static_cast<double>(cost) > balance) {
            QLOG(SERVICE__ERROR, "%s: Corp doesn't have enough money to rent an office.", name);
            return new PyInt(0);
        }
        // The journal entry and the later account notice both need the balance after the rent, so
        // it is worked out here: 50000 less a rent of 10000 is 40000.
        balance -= static_cast<double>(cost);
        // ReserveOffice comes first, because the bill is made out for the office it reserves; 0
        // means that there is none. The chain stops at the first failure, so Commit is reached
        // only if each write before it succeeded.
        if (mDB.ReserveOffice(office) == 0 || !mDB.AddOfficeBill(office, mDB.GetStationOwner(stationID), cost) ||
            !accounts.AlterCorporationBalance(corporationID, -static_cast<double>(cost)) ||
            !accounts.AddJournalEntry(corporationID, 13, corporationID, stationID, "unknown", client->GetAccountID(),
                                      1000, -static_cast<double>(cost), balance, "Renting office for 30 days") ||
            !transaction.Commit()) {
            QLOG_FN(SERVICE__ERROR, "%s: Error at renting a new office", name);
            return new PyInt(0);
        }
    }
    _AnnounceOffice(client, office, balance);
    return new PyInt(static_cast<int32_t>(office.officeID));
}

// Runs after the commit, so clients do not hear of an office that was given up again. The office,
// item and rental notices go to the caller's location, the account notice to the corporation's
// members, and the bill to the caller. Each notice is encoded into payload right before its own
// send.
void CorpStationMgrIMBound::_AnnounceOffice(Client* client, const OfficeInfo& office, double balance)
{
    EntityList& entities = *mManager->entity_list;
    const uint32_t locationID = client->GetLocationID();

    OfficeAttributeUpdate change;
    change.newTypeID = static_cast<int32_t>(office.typeID);
    change.newStationID = static_cast<int32_t>(office.stationID);
    change.newOfficeFolderID = static_cast<int32_t>(office.officeFolderID);
    change.newOfficeID = static_cast<int32_t>(office.officeID);
    Notify_OnObjectPublicAttributesUpdated attributes;
    attributes.bindID = GetBindStr();
    attributes.realRowCount = 2;
    attributes.changePKIndexValue = static_cast<int32_t>(office.stationID);
    attributes.notificationParams = new PyDict();
    attributes.changes = change.Encode();
    PyTuple* payload = attributes.Encode();
    entities.BroadcastScoped("OnObjectPublicAttributesUpdated", "objectID", &payload, EntityList::ScopeLocation,
                             locationID, false);

    OnAccountChange account;
    account.accountKey = "cash";
    account.ownerid = static_cast<int32_t>(office.corporationID);
    account.balance = balance;
    payload = account.Encode();
    MulticastTarget members;
    members.corporations.insert(office.corporationID);
    entities.Multicast("OnAccountChange", "*corpid&corpAccountKey", &payload, members);

    // The office as the client shows it: in the station's office folder, flag 70.
    util_Row row;
    row.header = {"itemID", "typeID",    "ownerID", "locationID", "flag",      "contraband",
                  "singleton", "quantity", "groupID", "categoryID", "customInfo"};
    row.line = new PyList();
    // Ten numbers in the order of the header, followed by None as the eleventh value, for
    // customInfo. After the flag come contraband 0, singleton 1, quantity 1, group 16 and category
    // 3. A value added or moved here needs the same change in the header.
    for (const uint32_t value : {office.officeID, CorporationDB::kOfficeItemTypeID, office.corporationID,
                                 office.officeFolderID, 70u, 0u, 1u, 1u, 16u, 3u})
        row.line->AddItemInt(static_cast<int32_t>(value));
    row.line->AddItem(new PyNone());
    NotifyOnItemChange item;
    item.itemRow = row.Encode();
    item.changes[2] = new PyInt(4);
    payload = item.Encode();
    entities.BroadcastScoped("OnItemChange", "*stationid&corpid", &payload, EntityList::ScopeLocation, locationID,
                             false);

    Notify_OnOfficeRentalChanged rental;
    rental.ownerID = static_cast<int32_t>(office.corporationID);
    rental.officeID = static_cast<int32_t>(office.officeID);
    rental.officeFolderID = static_cast<int32_t>(office.officeFolderID);
    payload = rental.Encode();
    entities.BroadcastScoped("OnOfficeRentalChanged", "stationid", &payload, EntityList::ScopeLocation, locationID);

    payload = Notify_OnBillReceived().Encode();
    client->SendNotification("OnBillReceived", "*corpid&corprole", &payload, false);

    // Without a mail service the office is still rented and only the mail is left out.
    if (mManager->lsc_service != nullptr)
        mManager->lsc_service->SendMail(mDB.GetStationCorporationCEO(office.stationID), client->GetCharacterID(),
                                        "Bill issued", "Bill issued for renting an office");
}

// Answers in the form of a cached method result whose content is an empty list, built from fixed
// values whatever the station or the corporation.
PyResult CorpStationMgrIMBound::Handle_GetCorporateStationOffice(PyCallArgs&)
{
    sLog.Debug("CorpStationMgrIMBound", "Called GetCorporateStationOffice stub.");
    PyDict* info = new PyDict();
    info->SetItemString("versionCheck", NewTuple("always", new PyNone(), new PyNone()));
    PyTuple* args = new PyTuple(3);
    args->SetItem(0, info);
    args->SetItem(1, new PySubStream(new PyList()));
    args->SetItem(2, NewTuple(new PyLong(129533580031608440LL), new PyLong(52428965)));
    return new PyObject("objectCaching.CachedMethodCallResult", args);
}

// Reports one free office however many are rented; RentOffice does not consult this number.
PyResult CorpStationMgrIMBound::Handle_GetNumberOfUnrentedOffices(PyCallArgs&) { return new PyInt(1); }
