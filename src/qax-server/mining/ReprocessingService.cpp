/*
 * Turns items in a station into the materials they are made of, and quotes the result beforehand.
 * Binding to a station creates an object that loads the station's efficiency and tax once and then
 * serves the client's calls. Quotes only read and calculate. Reprocessing filters the requested
 * items down to the caller's own in its station, works out every yield, and then swaps each item
 * for its materials inside a transaction of its own. Both paths use the same efficiency, tax and
 * material list, but they round separately.
 */
#include "qax-server/mining/ReprocessingService.h"

#include <cinttypes>
#include <limits>
#include <map>
#include <string>

#include "common/log/logsys.h"
#include "qax-common/packets/Reprocessing.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/CallLists.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/inventory/ItemTransaction.h"

namespace {

// The largest quantity one stack can have, as ItemData is given a 32-bit quantity.
const int64_t kMaxStack = std::numeric_limits<int32_t>::max();
// More stacks of one material than this from one item are a fault of the static data.
const int64_t kMaxStacks = 64;

// A share of a quantity, cut toward zero, as the quote's 32-bit column holds it.
int32_t QuoteShare(double share)
{
    // Written as a negation so that NaN gives 0 as well.
    if (!(share > 0.0))
        return 0;
    // The limit is tested before the cast, because casting a double that does not fit into an
    // int32_t is undefined.
    return share >= static_cast<double>(kMaxStack) ? static_cast<int32_t>(kMaxStack) : static_cast<int32_t>(share);
}

// The yield of one material, cut toward zero; never negative, never past what 64 bits hold.
int64_t YieldOf(int64_t processed, int32_t amountPerBatch, double efficiency, double tax, int32_t portion)
{
    // Calculated in doubles, so the product cannot overflow an integer. For example, 300 units at
    // 50 per batch of 100, efficiency 0.875 and tax 0.05 give 300 * 41.5625 / 100 = 124.6875,
    // which is cut to 124.
    const double amount =
        static_cast<double>(processed) * (amountPerBatch * efficiency * (1.0 - tax)) / static_cast<double>(portion);
    // Catches everything that would be cut to zero, and negative amounts and NaN too.
    if (!(amount >= 1.0))
        return 0;
    // Lies below the int64_t maximum of about 9.22e18, so the cast is always defined.
    const double limit = 4.0e18;
    return amount >= limit ? static_cast<int64_t>(limit) : static_cast<int64_t>(amount);
}

// The user error of a stack smaller than one portion.
PyException LessThanOnePortion(const InventoryItem& item, int32_t portion)
{
    std::map<std::string, PyRep*> args;
    args["typename"] = new PyString(item.itemName());
    args["portion"] = new PyInt(portion);
    return PyException(MakeUserError("QuantityLessThanMinimumPortion", args));
}

}  // namespace

/************************************************************************/
/* ReprocessingService                                                  */
/************************************************************************/
ReprocessingService::ReprocessingService(PyServiceMgr* mgr) : PyService(mgr, "reprocessingSvc") {}

// Accepts only an integer that is a station ID, and returns null for anything else. The object is
// handed out only after its static data has loaded; otherwise it would calculate with an
// efficiency and tax of 0 for the station.
PyBoundObject* ReprocessingService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    if (bindArgs == nullptr || !bindArgs->IsInt()) {
        QLOG_FN(CLIENT__ERROR, "%s: Non-integer bind argument '%s'", client->GetName(),
                bindArgs != nullptr ? bindArgs->TypeName() : "null");
        return nullptr;
    }
    const int32_t stationID = bindArgs->AsInt()->value();
    if (!IsStationID(stationID)) {
        QLOG_FN(CLIENT__ERROR, "%s: Expected stationID, but hasn't got any.", client->GetName());
        return nullptr;
    }
    // The bound object keeps a pointer to this service's m_db, so the service must outlive it.
    ReprocessingServiceBound* bound = new ReprocessingServiceBound(mManager, m_db, static_cast<uint32_t>(stationID));
    if (!bound->Load()) {
        QLOG(SERVICE__ERROR, "Failed to load static info for station %d.", stationID);
        // Nothing else holds the object yet, so it has to be released here.
        delete bound;
        return nullptr;
    }
    return bound;
}

/************************************************************************/
/* ReprocessingServiceBound                                             */
/************************************************************************/
ReprocessingServiceBound::ReprocessingServiceBound(PyServiceMgr* mgr, ReprocessingDB& db, uint32_t stationID)
    : PyBoundObject(mgr), m_db(&db), m_stationID(stationID), m_staEfficiency(0.0), m_tax(0.0)
{
    mName = "ReprocessingServiceBound";
    RegisterCall("GetOptionsForItemTypes", &ReprocessingServiceBound::Handle_GetOptionsForItemTypes);
    RegisterCall("GetReprocessingInfo", &ReprocessingServiceBound::Handle_GetReprocessingInfo);
    RegisterCall("GetQuote", &ReprocessingServiceBound::Handle_GetQuote);
    RegisterCall("GetQuotes", &ReprocessingServiceBound::Handle_GetQuotes);
    RegisterCall("Reprocess", &ReprocessingServiceBound::Handle_Reprocess);
}

// Must succeed before any call is served, as the constructor leaves both values at 0.
bool ReprocessingServiceBound::Load() { return m_db->LoadStatic(m_stationID, m_staEfficiency, m_tax); }

// Adds a fixed 0.375 to the station's efficiency and caps the sum at 1: 0.5 becomes 0.875, while
// 0.7 would be 1.075 and becomes 1. The cap keeps the unrecoverable share of a quote from going
// negative. The item may be null, as GetReprocessingInfo asks without one.
double ReprocessingServiceBound::_CalcReprocessingEfficiency(const Client* client, const InventoryItem* item) const
{
    const double efficiency = m_staEfficiency + 0.375;
    return efficiency > 1.0 ? 1.0 : efficiency;
}

PyResult ReprocessingServiceBound::Handle_GetOptionsForItemTypes(PyCallArgs& call)
{
    Call_GetOptionsForItemTypes args;
    CheckCallListArg(call, 0, "item types");
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Unable to decode args.");
    std::vector<uint32_t> typeIDs;
    for (const auto& entry : args.typeIDs)
        typeIDs.push_back(static_cast<uint32_t>(entry.first));
    // A failed lookup answers every type as neither.
    std::set<uint32_t> refinable, recyclable;
    m_db->GetOptions(typeIDs, refinable, recyclable);
    Rsp_GetOptionsForItemTypes rsp;
    for (const auto& entry : args.typeIDs) {
        const uint32_t typeID = static_cast<uint32_t>(entry.first);
        Rsp_GetOptionsForItemTypes_Arg options;
        // A type found in neither set still gets an answer, with both flags false.
        options.isRecyclable = recyclable.count(typeID) != 0;
        options.isRefinable = refinable.count(typeID) != 0;
        rsp.typeIDs[entry.first] = options.Encode();
    }
    return rsp.Encode();
}

PyResult ReprocessingServiceBound::Handle_GetReprocessingInfo(PyCallArgs& call)
{
    Rsp_GetReprocessingInfo rsp;
    rsp.tax = m_tax;
    rsp.reputation = 0.0;
    // The station's own rate goes out as yield, and the rate really used for the calculation as
    // combinedyield: 0.5 and 0.875 for a station at 0.5.
    rsp.yield = m_staEfficiency;
    rsp.combinedyield = _CalcReprocessingEfficiency(call.client, nullptr);
    return rsp.Encode();
}

// Returns null when the item is missing, belongs to someone else, has no portion size or its
// materials cannot be read. A stack below one portion throws a user error instead, so callers must
// be ready for both. The item itself is not changed.
PyRep* ReprocessingServiceBound::_GetQuote(uint32_t itemID, Client* client)
{
    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    RefPtr<InventoryItem> item = factory.GetItem(itemID);
    if (!item)
        return nullptr;
    // GetQuote passes on the client's ID unfiltered, so ownership has to be checked here.
    if (item->ownerID() != client->GetCharacterID()) {
        QLOG(SERVICE__ERROR, "Character %u tried to reprocess item %u of character %u.", client->GetCharacterID(),
             itemID, item->ownerID());
        return nullptr;
    }
    const int32_t portion = static_cast<int32_t>(item->type().portionSize());
    // The portion is a divisor below, so zero must not get past this point.
    if (portion <= 0) {
        QLOG(SERVICE__ERROR, "Type %u of item %u has no portion size.", item->typeID(), itemID);
        return nullptr;
    }
    if (item->quantity() < portion)
        throw LessThanOnePortion(*item, portion);

    Rsp_GetQuote quote;
    // Only whole portions are processed: 250 units with a portion of 100 leave 50 over and process
    // 200.
    quote.leftOvers = item->quantity() % portion;
    quote.quantityToProcess = item->quantity() - quote.leftOvers;
    quote.playerStanding = 0.0;
    std::vector<Recoverable> recoverables;
    if (!m_db->GetRecoverables(item->typeID(), recoverables))
        return nullptr;
    const double efficiency = _CalcReprocessingEfficiency(client, item.get());
    const double tax = m_tax;
    quote.lines = new PyList();
    for (const Recoverable& material : recoverables) {
        // A negative amount in the data counts as zero. The 64-bit type keeps the product below
        // from overflowing.
        const int64_t perBatch = material.amountPerBatch > 0 ? material.amountPerBatch : 0;
        // The division leaves no remainder, since quantityToProcess is a multiple of portion: 50
        // per batch * 200 / 100 = 100.
        const double full = static_cast<double>(perBatch * quote.quantityToProcess / portion);
        Rsp_GetQuote_Recoverables_Line line;
        line.typeID = material.typeID;
        // The three shares add up to full before each is cut on its own, so the quoted sum can be
        // lower. With full = 100, efficiency 0.875 and tax 0.05 they are 12.5, 4.375 and 83.125,
        // quoted as 12, 4 and 83.
        line.unrecoverable = QuoteShare((1.0 - efficiency) * full);
        line.station = QuoteShare(efficiency * tax * full);
        line.client = QuoteShare((1.0 - tax) * efficiency * full);
        quote.lines->AddItem(line.Encode());
    }
    return quote.Encode();
}

PyResult ReprocessingServiceBound::Handle_GetQuote(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Unable to decode args.");
    // The user error for too small a stack is not caught here and reaches the client, unlike in
    // GetQuotes.
    return _GetQuote(static_cast<uint32_t>(args.arg), call.client);
}

// Answers with a quote for each item that can be quoted. Items that cannot be are left out without
// failing the call; a failed ownership query gives an empty result.
PyResult ReprocessingServiceBound::Handle_GetQuotes(PyCallArgs& call)
{
    Call_GetQuotes args;
    CheckCallListArg(call, 0, "items");
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Unable to decode args.");
    // Only the caller's own items are quoted, found with one query: no other id is loaded.
    std::set<uint32_t> own;
    if (!InventoryDB::FilterItems(DistinctIDs(args.itemIDs), call.client->GetCharacterID(), 0, own))
        return PyResult();
    Rsp_GetQuotes rsp;
    for (int32_t itemID : args.itemIDs) {
        if (own.count(static_cast<uint32_t>(itemID)) == 0)
            continue;
        PyRep* quote = nullptr;
        try {
            quote = _GetQuote(static_cast<uint32_t>(itemID), call.client);
        } catch (PyException&) {
            // Too small a stack drops only this item, so the others still get their quotes.
            continue;
        }
        if (quote == nullptr)
            continue;
        // The loop runs over the list as sent, which may name an item twice. The earlier quote is
        // released before it is replaced, or its reference would leak.
        auto it = rsp.quotes.find(itemID);
        if (it != rsp.quotes.end())
            PyDecRef(it->second);
        rsp.quotes[itemID] = quote;
    }
    return rsp.Encode();
}

// Replaces one item with its materials and returns true only after the commit. The caller must
// have checked the owner and that nothing holds the item. All refusals, including the exception
// for a stack below one portion, come before the transaction starts.
bool ReprocessingServiceBound::_Reprocess(Client* client, const RefPtr<InventoryItem>& item)
{
    const uint32_t charID = client->GetCharacterID();
    const uint32_t stationID = client->GetStationID();
    // Only what lies in the caller's own station, never the ship flown or anything that
    // holds items.
    ItemFactory& factory = *mManager->item_factory;
    std::vector<uint32_t> contents;
    if (item->locationID() != stationID || item->itemID() == client->GetShipID()) {
        QLOG(SERVICE__ERROR, "Character %u tried to reprocess item %u outside the station %u. Skipping.", charID,
             item->itemID(), stationID);
        return false;
    }
    // A failed read refuses as well, since the item is then not known to be empty.
    if (!factory.db().GetItemContents(item->itemID(), contents) || !contents.empty()) {
        QLOG(SERVICE__ERROR, "Character %u tried to reprocess item %u, which holds items. Skipping.", charID,
             item->itemID());
        return false;
    }
    const int32_t portion = static_cast<int32_t>(item->type().portionSize());
    if (portion <= 0) {
        QLOG(SERVICE__ERROR, "Type %u of item %u has no portion size. Skipping.", item->typeID(), item->itemID());
        return false;
    }
    if (item->quantity() < portion)
        throw LessThanOnePortion(*item, portion);

    const double efficiency = _CalcReprocessingEfficiency(client, item.get());
    const double tax = m_tax;
    std::vector<Recoverable> recoverables;
    if (!m_db->GetRecoverables(item->typeID(), recoverables))
        return false;
    // Without this check the item would be used up in return for nothing.
    if (recoverables.empty()) {
        QLOG(SERVICE__ERROR, "Character %u tried to reprocess item %u of type %u, which yields nothing. Skipping.",
             charID, item->itemID(), item->typeID());
        return false;
    }
    const int32_t leftover = item->quantity() % portion;
    const int64_t processed = item->quantity() - leftover;
    // All yields are worked out before the first item is created, so an excessive one is refused
    // with nothing to undo.
    std::vector<int64_t> yields;
    for (const Recoverable& material : recoverables) {
        yields.push_back(YieldOf(processed, material.amountPerBatch, efficiency, tax, portion));
        // Refuses from 64 * 2147483647 = 137438953408 units on. Anything below fits into at most
        // 64 stacks, the last of them possibly partial.
        if (yields.back() / kMaxStack >= kMaxStacks) {
            QLOG(SERVICE__ERROR, "Item %u would yield %" PRId64 " of type %d, more than %" PRId64 " stacks. Skipping.",
                 item->itemID(), yields.back(), material.typeID, kMaxStacks);
            return false;
        }
    }

    ItemTransaction transaction(factory);
    // If the transaction did not begin, both the loop and the change to the source item are
    // skipped, and the failure branch below handles it.
    bool ok = transaction.Begun();
    for (size_t i = 0; ok && i < recoverables.size(); ++i) {
        const int32_t typeID = recoverables[i].typeID;
        // A yield larger than one stack holds comes as several stacks.
        for (int64_t left = yields[i]; left > 0;) {
            // A yield of 5000000000 becomes two stacks of 2147483647 and one of 705032706. A yield
            // of 0 never enters the loop and creates no item.
            const int64_t quantity = left < kMaxStack ? left : kMaxStack;
            ItemData data(static_cast<uint32_t>(typeID), charID, stationID, kFlagHangar,
                          static_cast<int32_t>(quantity));
            RefPtr<InventoryItem> made = factory.SpawnItem(data);
            if (!made) {
                QLOG(SERVICE__ERROR, "Failed to create %" PRId64 " of type %d for item %u.", quantity, typeID,
                     item->itemID());
                ok = false;
                break;
            }
            // Each new stack is made known to the transaction at once, so a later failure can take
            // it back.
            transaction.Spawned(made);
            left -= quantity;
        }
    }
    if (ok) {
        // The source item changes last, when all materials exist, and is named to the transaction
        // before the change so that a rollback covers it. Of 250 units with a portion of 100, 50
        // stay in the stack; with nothing left over the item is deleted.
        transaction.Touch(item);
        ok = leftover == 0 ? item->Delete() : item->SetQuantity(static_cast<uint32_t>(leftover), false);
    }
    // The commit is tried only if every step succeeded; a failed commit is rolled back like a
    // failed step.
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        QLOG(SERVICE__ERROR, "Reprocessing item %u of character %u failed; nothing changed.", item->itemID(), charID);
        return false;
    }
    return true;
}

PyResult ReprocessingServiceBound::Handle_Reprocess(PyCallArgs& call)
{
    Client* client = call.client;
    if (!IsStationID(client->GetLocationID()))
        return PyRefuse(SERVICE__MESSAGE, "Character %s tried to reprocess, but isn't is station.", client->GetName());
    Call_Reprocess args;
    CheckCallListArg(call, 0, "items");
    CheckCallListArg(call, 4, "checks to skip");
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to parse args.");
    const uint32_t charID = client->GetCharacterID();
    // An owner ID of 0 stands for the caller. Any other value must be the caller's own character,
    // and a character ID of 0 is refused because it would otherwise match itself.
    const uint32_t ownerID = args.ownerID == 0 ? charID : static_cast<uint32_t>(args.ownerID);
    if (ownerID != charID || charID == 0)
        return PyRefuse(SERVICE__ERROR, "Character %u tried to reprocess items of character %u.", charID, ownerID);
    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    // Only the caller's own items in its station, found with one query: no other id is loaded.
    const std::vector<uint32_t> ids = DistinctIDs(args.items);
    std::set<uint32_t> own;
    if (!InventoryDB::FilterItems(ids, charID, client->GetStationID(), own))
        return PyResult();
    SkippedElements skipped(SERVICE__ERROR, "Character " + std::to_string(charID) + ": Reprocess", args.items.size(),
                            "items");
    // Goes through the distinct IDs, so an item named twice is processed once and its leftover is
    // not taken up again.
    for (const uint32_t itemID : ids) {
        // An ID the query did not confirm is never loaded. The owner is checked once more on the
        // loaded item.
        RefPtr<InventoryItem> item = own.count(itemID) != 0 ? factory.GetItem(itemID) : RefPtr<InventoryItem>();
        if (!item || item->ownerID() != charID) {
            skipped.Add("not found, not yours or not in the station", itemID);
            continue;
        }
        if (item->IsHeld()) {
            QLOG(SERVICE__ERROR, "Character %u tried to reprocess item %u, which a job or an order holds. Skipping.", charID,
                 item->itemID());
            continue;
        }
        // Items already done stay done when a later one fails, as each has its own transaction. A
        // false result has been logged by then and the loop goes on, while a stack below one
        // portion ends the call with its user error.
        _Reprocess(client, item);
    }
    return PyResult();
}
