/*
 * Answers the market calls of players and carries out their orders. A placed order is checked,
 * matched against the order book in memory, and then either traded at once or stored. Changes to
 * items, wallets and order rows run inside one ItemTransaction; only after its commit do the book,
 * the list encoder and the cached lists follow, and then the owner is notified. Order lists are
 * produced asynchronously: a call that finds no current list is parked, and Process answers it
 * when the encoder is done, so Process has to be called regularly.
 */
#include "qax-server/market/MarketProxyService.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "common/utils/Buffer.h"
#include "qax-common/packets/Market.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/account/AccountService.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/QAXServerConfig.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/inventory/ItemTransaction.h"

namespace {

// A price from the wire, in whole cents within the bounds.
bool ToValidPrice(double& price)
{
    // The conversion to whole cents comes first and works on the caller's variable, so the limits
    // apply to the price that will really be used. A NaN fails both comparisons and is refused as
    // well.
    return AccountService::ToWholeCents(price) && price >= MarketProxyService::kMinPrice &&
           price <= MarketProxyService::kMaxPrice;
}
// What a quantity costs at a price, in whole cents.
double Total(uint32_t quantity, double price) { return AccountService::RoundToCents(quantity * price); }

}  // namespace

// The calls are registered by name, then the history is folded, the book is loaded and the hook
// for deleted characters is set. The hook comes last because it works on the loaded book.
MarketProxyService::MarketProxyService(PyServiceMgr* mgr) : PyService(mgr, "marketProxy")
{
    RegisterCall("GetStationAsks", &MarketProxyService::Handle_GetStationAsks);
    RegisterCall("GetSystemAsks", &MarketProxyService::Handle_GetSystemAsks);
    RegisterCall("GetRegionBest", &MarketProxyService::Handle_GetRegionBest);
    RegisterCall("GetMarketGroups", &MarketProxyService::Handle_GetMarketGroups);
    RegisterCall("GetOrders", &MarketProxyService::Handle_GetOrders);
    RegisterCall("GetOldPriceHistory", &MarketProxyService::Handle_GetOldPriceHistory);
    RegisterCall("GetNewPriceHistory", &MarketProxyService::Handle_GetNewPriceHistory);
    RegisterCall("PlaceCharOrder", &MarketProxyService::Handle_PlaceCharOrder);
    RegisterCall("GetCharOrders", &MarketProxyService::Handle_GetCharOrders);
    RegisterCall("ModifyCharOrder", &MarketProxyService::Handle_ModifyCharOrder);
    RegisterCall("CancelCharOrder", &MarketProxyService::Handle_CancelCharOrder);
    RegisterCall("CharGetNewTransactions", &MarketProxyService::Handle_CharGetNewTransactions);
    RegisterCall("StartupCheck", &MarketProxyService::Handle_StartupCheck);

    // The days before the last five leave the trade rows for the daily history once a run.
    mDB.BuildOldPriceHistory(GetFileTimeNow());
    LoadBook();
    // A deleted character's orders are gone with it.
    if (mManager->item_factory != nullptr)
        mManager->item_factory->classes().characterDeleted = [this](uint32_t characterID) {
            _DropOrdersOf(characterID);
        };
}

MarketProxyService::~MarketProxyService()
{
    // The hook holds a pointer to this service, so it must be cleared before the service is gone;
    // otherwise the next deleted character would call into a destroyed object.
    if (mManager->item_factory != nullptr)
        mManager->item_factory->classes().characterDeleted = nullptr;
}

// Rebuilds the book and the encoder from the database and can also run while calls are waiting.
// The result tells whether the column types are known, which does not depend on there being any
// orders.
bool MarketProxyService::LoadBook()
{
    std::vector<MarketOrder> orders;
    if (!mDB.LoadOrders(orders, mRowTypes)) {
        QLOG(MARKET__ERROR, "Failed to load the stored orders; the market starts without them.");
        orders.clear();
    }
    // The book and the encoder each get the same orders, and from here on _Put and _Remove keep
    // the two in step.
    mBook.Assign(orders);
    // The encoder starts again from the same book; lists asked of the old one are asked anew.
    mEncoder.reset(new OrderBookEncoder(orders, mRowTypes));
    // Requests made to the old encoder are lost with it, so each list with waiting calls is
    // requested again. Raising the version first makes any cached list outdated; the waiting calls
    // carry a lower version and will be answered by the new list. The keys exist already, so
    // _InvalidateOrdersCache adds nothing to the map during the loop.
    for (auto& list : mLists) {
        _InvalidateOrdersCache(list.first.first, list.first.second);
        list.second.encoding = !list.second.waiting.empty();
        if (list.second.encoding)
            mEncoder->Request(list.first.first, list.first.second, list.second.version);
    }
    return !mRowTypes.empty();
}

std::string MarketProxyService::OrdersMethod(uint32_t regionID, uint32_t typeID)
{
    // The cache knows a list by this name alone, so region and type are both part of it: region
    // 10000002 and type 34 give "GetOrders_10000002_34". The calls that read, fill and invalidate
    // a list must all build the name here.
    return "GetOrders_" + std::to_string(regionID) + "_" + std::to_string(typeID);
}

/************************************************************************/
/* Queries                                                              */
/************************************************************************/
PyResult MarketProxyService::Handle_GetStationAsks(PyCallArgs& call)
{
    // The station is taken from the caller's location, not from an argument, so a player gets the
    // offers of the station they are in and is refused in space.
    const uint32_t location = call.client->GetLocationID();
    if (!IsStationID(location))
        return PyRefuse(SERVICE__ERROR, "%s: Requested StationAsks when in non-station location %u",
                        call.client->GetName(), location);
    PyRep* result = mDB.GetStationAsks(location);
    if (result == nullptr)
        return PyRefuse(SERVICE__ERROR, "%s: Failed to load StationAsks for location %u", call.client->GetName(),
                        location);
    return result;
}

PyResult MarketProxyService::Handle_GetSystemAsks(PyCallArgs& call)
{
    const uint32_t system = call.client->GetSystemID();
    if (!IsSolarSystemID(system))
        return PyRefuseFN(SERVICE__ERROR, "%s: GetSystemID() returned a non-system %u!", call.client->GetName(),
                          system);
    PyRep* result = mDB.GetSystemAsks(system);
    if (result == nullptr)
        return PyRefuse(SERVICE__ERROR, "%s: Failed to load SystemAsks for location %u", call.client->GetName(),
                        system);
    return result;
}

// Returns 0 when the region cannot be told, after logging the reason; callers then answer with an
// empty result.
uint32_t MarketProxyService::_CallerRegion(Client* client)
{
    const uint32_t system = client->GetSystemID();
    if (!IsSolarSystemID(system)) {
        QLOG_FN(SERVICE__ERROR, "%s: GetSystemID() returned a non-system %u!", client->GetName(), system);
        return 0;
    }
    auto known = mSystemRegions.find(system);
    if (known != mSystemRegions.end())
        return known->second;
    uint32_t region = 0;
    if (!mManager->serviceDB().GetSystemInfo(system, nullptr, &region, nullptr, nullptr) || region == 0) {
        QLOG_FN(SERVICE__ERROR, "%s: Failed to find parents of system %u!", client->GetName(), system);
        return 0;
    }
    // Only a region that was found is remembered. A failed lookup is tried again on the next call.
    mSystemRegions[system] = region;
    return region;
}

// Writes the two outputs only on success, so after a false return the caller's values are
// unchanged.
bool MarketProxyService::_StationPlace(uint32_t stationID, uint32_t& solarSystemID, uint32_t& regionID)
{
    auto known = mStationPlaces.find(stationID);
    if (known == mStationPlaces.end()) {
        uint32_t system = 0, region = 0;
        // The ID range is tested first, which keeps arbitrary numbers from the wire away from the
        // database and out of the map.
        if (!IsStationID(stationID) ||
            !mDB.GetStationInfo(stationID, &system, nullptr, &region, nullptr, nullptr, nullptr))
            return false;
        known = mStationPlaces.emplace(stationID, std::make_pair(system, region)).first;
    }
    solarSystemID = known->second.first;
    regionID = known->second.second;
    return true;
}

PyResult MarketProxyService::Handle_GetRegionBest(PyCallArgs& call)
{
    const uint32_t region = _CallerRegion(call.client);
    if (region == 0)
        return PyResult();
    PyRep* result = mDB.GetRegionBest(region);
    if (result == nullptr)
        return PyRefuse(SERVICE__ERROR, "%s: Failed to load GetRegionBest for region %u", call.client->GetName(),
                        region);
    return result;
}

PyResult MarketProxyService::Handle_GetMarketGroups(PyCallArgs& call)
{
    // Building the group tree takes three queries and a walk over all groups, so it is handed to
    // the cache service as a callback and not run here for each call.
    return mManager->cache_service->CachedCallResult(GetName(), "GetMarketGroups",
                                                     [this] { return mDB.GetMarketGroups(); });
}

PyResult MarketProxyService::Handle_GetOrders(PyCallArgs& call)
{
    // Answers from the cache when the list is current; otherwise the call is parked with the
    // version it needs and Process answers it later. The empty result at the end is therefore not
    // the answer the client receives.
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(MARKET__ERROR, "Invalid arguments");
    const uint32_t region = _CallerRegion(call.client);
    if (region == 0)
        return PyResult();
    const uint32_t typeID = static_cast<uint32_t>(args.arg);
    // One list per region and type, answered from the cache while no order of it changed;
    // else once the encoder has it.
    ObjCacheService& cache = *mManager->cache_service;
    ObjectCachedMethodID id(GetName().c_str(), OrdersMethod(region, typeID).c_str());
    OrderList& list = mLists[std::make_pair(region, typeID)];
    // Both tests are needed: the version tells whether an order has changed since the list was
    // made, and the cache may no longer hold the list even if none has.
    if (list.cached == list.version && cache.IsCacheLoaded(id))
        return cache.MakeObjectCachedMethodCallResult(id, "run");
    // The limit is checked before the call is parked, so a refused call gets its answer
    // immediately and leaves nothing in the queue.
    if (list.waiting.size() >= kMaxWaitingCalls)
        return PyRefuse(MARKET__ERROR, "%s: Too many calls wait for the orders of type %u.", call.client->GetName(),
                        typeID);
    // The version at the time of asking is the oldest list this caller may be given. A list made
    // from an earlier state would lack changes that had already happened.
    list.waiting.emplace_back(list.version, call.client->AnswerCallLater());
    // One list of a type is made at a time.
    if (!list.encoding) {
        // While a list is being made, no second request is sent; Process makes the next one if
        // someone still needs a newer version.
        mEncoder->Request(region, typeID, list.version);
        list.encoding = true;
    }
    return PyResult();
}

// Collects the finished lists, puts them into the cache and answers the parked calls they satisfy.
void MarketProxyService::Process()
{
    ObjCacheService& cache = *mManager->cache_service;
    for (OrderBookEncoder::Encoded& done : mEncoder->TakeDone()) {
        OrderList& list = mLists[std::make_pair(done.regionID, done.typeID)];
        ObjectCachedMethodID id(GetName().c_str(), OrdersMethod(done.regionID, done.typeID).c_str());
        if (done.bytes) {
            // The buffer leaves the unique owner here, since the cache service takes it through a
            // plain pointer.
            Buffer* bytes = done.bytes.release();
            cache.GiveEncodedCache(id, &bytes, done.checksum);
        } else {
            QLOG_FN(SERVICE__ERROR, "Failed to load cache, generating empty contents.");
            // Without a result, None is stored under the list's name, so the waiting callers still
            // get an answer and do not wait forever.
            PyRep* none = new PyNone();
            cache.GiveCache(id, &none);
        }
        // This may be lower than list.version if orders changed during the encoding. The next
        // GetOrders call then sees the difference and asks for a new list.
        list.cached = done.version;
        list.encoding = false;
        // Whoever asked before a later change gets this one; the others wait for the next.
        std::vector<std::pair<uint64_t, Client::LaterAnswer>> still;
        // With calls waiting for versions 5 and 7 and a finished list of version 6, the first is
        // answered now and the second is kept.
        for (auto& waiting : list.waiting) {
            if (waiting.first > done.version) {
                still.push_back(waiting);
                continue;
            }
            Client::AnswerLater(*mManager->entity_list, waiting.second,
                                cache.MakeObjectCachedMethodCallResult(id, "run"));
        }
        list.waiting.swap(still);
        // The flag is true only while a request is outstanding. The new request names the current
        // version, which is at least as high as that of any waiting call, so the next list
        // satisfies all who are waiting now.
        if (!list.waiting.empty()) {
            mEncoder->Request(done.regionID, done.typeID, list.version);
            list.encoding = true;
        }
    }
}

// Shared by both history calls; the flag chooses between the stored days and those worked out from
// recent trades. The region is the caller's own, and only the type comes from the request.
PyResult MarketProxyService::_PriceHistory(PyCallArgs& call, bool old)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(MARKET__ERROR, "Invalid arguments");
    const uint32_t region = _CallerRegion(call.client);
    if (region == 0)
        return PyResult();
    const uint32_t typeID = static_cast<uint32_t>(args.arg);
    PyRep* result = old ? mDB.GetOldPriceHistory(region, typeID) : mDB.GetNewPriceHistory(region, typeID);
    if (result == nullptr)
        return PyRefuse(SERVICE__ERROR, "%s: Failed to load %s Price History for item %u of region %u",
                        call.client->GetName(), old ? "Old" : "New", typeID, region);
    return result;
}

PyResult MarketProxyService::Handle_GetOldPriceHistory(PyCallArgs& call) { return _PriceHistory(call, true); }

PyResult MarketProxyService::Handle_GetNewPriceHistory(PyCallArgs& call) { return _PriceHistory(call, false); }

PyResult MarketProxyService::Handle_GetCharOrders(PyCallArgs& call)
{
    PyRep* result = mDB.GetCharOrders(call.client->GetCharacterID());
    if (result == nullptr)
        return PyRefuse(SERVICE__ERROR, "%s: Failed to load GetCharOrders", call.client->GetName());
    return result;
}

PyResult MarketProxyService::Handle_StartupCheck(PyCallArgs& call) { return PyResult(); }

/************************************************************************/
/* Placing an order                                                     */
/************************************************************************/
PyResult MarketProxyService::Handle_PlaceCharOrder(PyCallArgs& call)
{
    // The checks run from cheap to costly: first the numbers, then the station, and for a sale the
    // goods. After that a matching order is traded with at once; without one, the request is
    // stored or, with a duration of 0, refused.
    Call_PlaceCharOrder args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(MARKET__ERROR, "Invalid arguments");
    Client* client = call.client;
    if (client->GetCharacterID() == 0)
        return PyRefuse(MARKET__ERROR, "%s: Order placed without a character", client->GetName());
    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    const uint32_t stationID = static_cast<uint32_t>(args.stationID);
    const uint32_t typeID = static_cast<uint32_t>(args.typeID);
    const uint32_t quantity = static_cast<uint32_t>(args.quantity);

    // Nothing reaches a wallet or a statement unbounded; prices are in whole cents.
    double price = args.price;
    // The signed values from the wire are tested, not the unsigned copies: a quantity of -1 would
    // have become 4294967295 and passed as a large order. The minimum volume must lie between 1
    // and the quantity.
    if (!ToValidPrice(price) || args.quantity <= 0 || args.minVolume <= 0 || args.minVolume > args.quantity ||
        args.duration < 0 || args.duration > kMaxDuration) {
        client->SendErrorMsg("Invalid order.");
        return PyRefuse(MARKET__ERROR, "%s: Refused order of %d of type %u at %f credits (minimum %d, duration %d).",
                        client->GetName(), args.quantity, typeID, args.price, args.minVolume, args.duration);
    }
    // The station before any money moves.
    MarketOrder order;
    // Also fills the order's solar system and region, which the client does not send.
    if (!_StationPlace(stationID, order.solarSystemID, order.regionID)) {
        client->SendErrorMsg("Invalid station.");
        return PyRefuseFN(MARKET__ERROR, "%s: Char %u: Failed to find parents for station %u", client->GetName(),
                          client->GetCharacterID(), stationID);
    }
    // From here the order is filled with checked values, apart from the ID and the issue time,
    // which MarketDB::StoreOrder sets. The owner comes from the session, not from the arguments.
    // Cutting the range to 8 bits below turns -1 into 255.
    order.charID = client->GetCharacterID();
    order.accountID = client->GetAccountID();
    order.stationID = stationID;
    order.typeID = typeID;
    order.price = price;
    order.volEntered = quantity;
    order.volRemaining = quantity;
    // Both keep their low 8 bits.
    order.range = static_cast<uint32_t>(args.orderRange) & 0xFF;
    order.duration = static_cast<uint32_t>(args.duration) & 0xFF;
    order.minVolume = static_cast<uint32_t>(args.minVolume);
    order.isCorp = args.useCorp;
    order.bid = args.bid;

    if (args.bid) {
        // The price is the most the buyer will pay; the trade itself is made at the price of the
        // order found. The pointer refers to an entry of the book and is good only until the book
        // changes.
        const MarketOrder* sellOrder = mBook.BestSell(stationID, typeID, price, quantity);
        if (sellOrder != nullptr) {
            QLOG(MARKET__TRACE, "%s: Found sell order %u to satisfy (type %u, station %u, price %f, qty %u, range %u)",
                 client->GetName(), sellOrder->orderID, typeID, stationID, args.price, quantity,
                 static_cast<uint32_t>(args.orderRange));
            // The order is passed by value because filling it changes or removes the entry the
            // pointer refers to. If it holds less than was asked for, the rest is dropped: no
            // order is stored for it.
            _ExecuteSellOrder(*sellOrder, quantity, client);
            return PyResult();
        }
        // A duration of 0 asks for an immediate trade only, so nothing is left to be stored.
        if (args.duration == 0) {
            client->SendErrorMsg("No such order found.");
            return PyRefuse(MARKET__ERROR, "%s: Failed to satisfy order for %d of %d at %f credits.",
                            client->GetName(), typeID, args.quantity, args.price);
        }
        _StoreOrder(order, client, RefPtr<InventoryItem>());
        return PyResult();
    }

    // A sell request: the goods must be the caller's, at hand in the station, enough of them.
    RefPtr<InventoryItem> item = factory.GetItem(static_cast<uint32_t>(args.itemID));
    // The item ID comes from the client and proves nothing, so the checks that follow establish
    // owner, place, amount and type before the item is used.
    if (!item) {
        client->SendErrorMsg("Unable to find items %d to sell!", args.itemID);
        return PyRefuse(MARKET__ERROR, "%s: Failed to find item %d for sell order.", client->GetName(), args.itemID);
    }
    if (item->ownerID() != client->GetCharacterID()) {
        client->SendErrorMsg("You cannot sell items you do not own.");
        return PyRefuse(MARKET__ERROR, "%s: Char %d Tried to sell item %d with owner %d.", client->GetName(),
                        client->GetCharacterID(), args.itemID, item->ownerID());
    }
    if (!_AtHand(client, *item, stationID)) {
        client->SendErrorMsg("You cannot sell that item in that station.");
        return PyRefuse(MARKET__ERROR, "%s: Tried to sell item %d which is in location %d through station %d while in station %d",
                        client->GetName(), args.itemID, item->locationID(), stationID, client->GetStationID());
    }
    // A singleton counts as exactly one unit whatever its quantity field says, so only a request
    // for 1 fits it. A stack has to cover the whole quantity, which _Portion relies on later.
    if ((item->singleton() && quantity != 1) || static_cast<uint32_t>(item->quantity()) < quantity) {
        client->SendErrorMsg("You cannot sell more than you have.");
        return PyRefuse(MARKET__ERROR, "%s: Tried to sell %d of item %d which has qty %d singleton %d",
                        client->GetName(), args.quantity, args.itemID, item->quantity(), item->singleton() ? 1 : 0);
    }
    // The order's type comes from the request and decides which orders it is matched with, so it
    // has to be the type of the goods really given.
    if (item->typeID() != typeID) {
        client->SendErrorMsg("Invalid sell order item type.");
        return PyRefuse(MARKET__ERROR, "%s: Tried to sell item %d of type %d using type ID %d", client->GetName(),
                        args.itemID, item->typeID(), typeID);
    }
    // What an item holds would be left without a place; only an assembled item holds any.
    std::vector<uint32_t> contents;
    // A failed lookup of the contents refuses the sale too, because it is then unknown whether the
    // item is empty.
    if (item->singleton() && (!factory.db().GetItemContents(item->itemID(), contents) || !contents.empty())) {
        client->SendErrorMsg("You cannot sell an item that holds other items.");
        return PyRefuse(MARKET__ERROR, "%s: Tried to sell item %d which holds %zu items", client->GetName(),
                        args.itemID, contents.size());
    }

    // Here the price is the least the seller accepts; the buyer's order price is what gets paid.
    const MarketOrder* buyOrder = mBook.BestBuy(stationID, typeID, price, quantity);
    if (buyOrder != nullptr) {
        QLOG(MARKET__TRACE, "%s: Found order %u to satisfy (type %u, station %u, price %f, qty %u, range %u)",
             client->GetName(), buyOrder->orderID, typeID, stationID, args.price, quantity,
             static_cast<uint32_t>(args.orderRange));
        // As with a purchase, the order goes in by value and any quantity beyond it is not sold or
        // stored; the unsold goods stay with the seller.
        _ExecuteBuyOrder(*buyOrder, quantity, client, item);
        return PyResult();
    }
    QLOG(MARKET__TRACE, "%s: Unable to find an immediate order to satisfy (type %u, station %u, price %f, qty %u, range %u)",
         client->GetName(), typeID, stationID, args.price, quantity, static_cast<uint32_t>(args.orderRange));
    if (args.duration == 0) {
        client->SendErrorMsg("No such order found.");
        return PyRefuse(MARKET__ERROR, "%s: Failed to satisfy order for %d of %d at %f credits.", client->GetName(),
                        typeID, args.quantity, args.price);
    }
    _StoreOrder(order, client, item);
    return PyResult();
}

// Tells whether an item may be sold through the station: it lies in the station's hangar, or in
// the cargo hold of the caller's ship while the caller is docked there. Ownership is not tested
// here but by the caller.
bool MarketProxyService::_AtHand(Client* client, const InventoryItem& item, uint32_t stationID)
{
    // Never the ship the caller sits in, nor the pilot, nor what a job or an order holds.
    if (item.itemID() == client->GetShipID() || item.itemID() == client->GetCharacterID() || item.IsHeld())
        return false;
    // For an item directly in the station the hangar flag alone decides, so one that lies there
    // under another flag is turned down without looking at the ship.
    if (item.locationID() == stationID)
        return item.flag() == kFlagHangar;
    // Of the ship, the cargo hold only: not its fitted modules, their charges or its bays.
    if (client->GetStationID() != stationID || item.locationID() != client->GetShipID() || item.flag() != kFlagCargo)
        return false;
    // The item's own record already names the ship; the ship's inventory has to list the item as
    // well before it counts as aboard.
    Inventory* ship = mManager->item_factory->GetInventory(client->GetShipID(), true);
    return ship != nullptr && ship->ContainsItem(item.itemID());
}

// Gives an item of exactly the wanted quantity. From a stack of 100, asking for 30 splits off a
// new item of 30, while asking for 100 returns the stack itself. The quantity must not exceed the
// stack, and an empty pointer means that the split failed.
RefPtr<InventoryItem> MarketProxyService::_Portion(ItemTransaction& transaction, const RefPtr<InventoryItem>& item,
                                                   uint32_t quantity)
{
    // The transaction is told of the item before anything about it changes, also when no split is
    // needed, since the callers go on to move it.
    transaction.Touch(item);
    if (item->singleton() || static_cast<uint32_t>(item->quantity()) == quantity)
        return item;
    RefPtr<InventoryItem> part = item->Split(static_cast<int32_t>(quantity), false);
    transaction.Spawned(part);
    if (!part)
        QLOG_FN(MARKET__ERROR, "Failed to split item %u.", item->itemID());
    return part;
}

// Puts an order on the market that found no match, for a buyer with an empty item. The order is
// changed on the way: it gains its item, ID, stored price and issue time.
void MarketProxyService::_StoreOrder(MarketOrder& order, Client* client, RefPtr<InventoryItem> item)
{
    // A configured limit of 0 means no limit. With a limit of 5, a character with 5 open orders is
    // refused the sixth; buy and sell orders are counted together.
    const uint32_t open = mBook.CountOf(order.charID);
    const uint32_t limit = QAXServerConfig::get()->market.maxOpenOrders;
    if (limit != 0 && open >= limit) {
        QLOG(MARKET__ERROR, "%s: Refused an order beyond the limit of %u open orders.", client->GetName(), limit);
        client->SendErrorMsg("You cannot have more than %u open orders.", limit);
        return;
    }
    // Worked out once, so the balance is tested against the same amount that is later taken.
    const double total = Total(order.volRemaining, order.price);
    if (order.bid && client->GetBalance() < total) {
        QLOG(MARKET__ERROR, "%s: Client requested buy order exceeding their balance (%f credits total).",
             client->GetName(), total);
        client->SendErrorMsg("You cannot afford that.");
        return;
    }
    ItemTransaction transaction(*mManager->item_factory);
    bool ok = transaction.Begun();
    if (ok && !order.bid) {
        // The goods go with the order as they are, held in its station until they are sold.
        RefPtr<InventoryItem> goods = _Portion(transaction, item, order.volRemaining);
        // The flag takes the goods out of the hangar while they stay in the same station, and
        // _HeldGoods later looks for exactly this place and flag. The owner remains the seller
        // until a trade.
        ok = goods && goods->Move(order.stationID, kFlagMarketOrder, false);
        if (!ok)
            QLOG(MARKET__ERROR, "%s: Failed to consume %u units from item %u", client->GetName(), order.volRemaining,
                 item->itemID());
        else
            order.itemID = goods->itemID();
    }
    // The row is stored before the wallet is charged, because the journal entry of the escrow
    // needs the order's new ID. It comes after the goods, because the row contains their item ID.
    ok = ok && mDB.StoreOrder(order);
    // The escrow of a buy order is its whole value.
    if (ok && order.bid)
        ok = _ChangeWallet(transaction, client, -total, kEntryMarketEscrow, client->GetCharacterID(), order.orderID);
    // Any failed step ends here, and the rollback takes back goods, row and money together. The
    // order in the book is still untouched at this point.
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        QLOG(MARKET__ERROR, "%s: Failed to record order in the DB.", client->GetName());
        client->SendErrorMsg("Failed to record the order in the DB!");
        return;
    }
    // The book is changed only after the commit, so no one can be matched with an order the
    // database does not have.
    _Put(order);
    _SendOnOwnOrderChanged(order, "Add", order.isCorp);
}

/************************************************************************/
/* Trades                                                               */
/************************************************************************/
bool MarketProxyService::_ChangeWallet(ItemTransaction& transaction, Client* client, double amount,
                                       uint32_t entryType, uint32_t otherParty, uint32_t orderID)
{
    // The wallet follows the transaction's outcome by itself.
    if (!client->AddBalance(amount))
        return false;
    // The sign decides who pays: -75 makes the client the payer and the other party the payee, +75
    // the reverse. For an escrow the client is passed as the other party too and so stands on both
    // sides.
    const uint32_t self = client->GetCharacterID();
    const uint32_t payer = amount < 0 ? self : otherParty;
    const uint32_t payee = amount < 0 ? otherParty : self;
    // The balance is read after the change, so the entry shows what the wallet holds once the
    // amount is booked.
    return mAccountDB.AddJournalEntry(self, entryType, payer, payee, std::to_string(orderID).c_str(),
                                      client->GetAccountID(), AccountService::kCashAccountKey, amount,
                                      client->GetBalance(), "");
}

// Pays the seller of a sell order, who need not be online. The three ways are tried in the order
// in which a wallet would be in use: a connected client, a character in memory, and last the
// database row.
bool MarketProxyService::_PayCharacter(ItemTransaction& transaction, uint32_t characterID, double amount,
                                       uint32_t payer, uint32_t orderID)
{
    if (Client* online = mManager->entity_list->FindCharacter(characterID))
        return _ChangeWallet(transaction, online, amount, kEntryMarketTrade, payer, orderID);
    // A character in memory keeps its wallet there, and saves it.
    ItemFactory& factory = *mManager->item_factory;
    RefPtr<InventoryItem> loaded = factory.FindLoadedItem(characterID);
    // If nothing is loaded, the pointer is null and the cast yields null as well, so the payment
    // goes on to the database.
    if (Character* character = dynamic_cast<Character*>(loaded.get())) {
        if (!character->AlterBalance(amount))
            return false;
        return mAccountDB.AddJournalEntry(characterID, kEntryMarketTrade, payer, characterID,
                                          std::to_string(orderID).c_str(), character->accountID(),
                                          AccountService::kCashAccountKey, amount, character->balance(), "");
    }
    // NPC owners have no wallet: the money leaves the game.
    return mDB.PayCharacter(characterID, amount, kEntryMarketTrade, payer, orderID, AccountService::kCashAccountKey);
}

// Makes new goods for an order that holds no item (itemID 0), as one stack in the hangar of the
// order's station. The owner is the buyer in a trade and the order's own character when it is
// cancelled.
bool MarketProxyService::_SpawnGoods(ItemTransaction& transaction, const MarketOrder& order, uint32_t owner,
                                     uint32_t quantity)
{
    ItemData data(order.typeID, owner, order.stationID, kFlagHangar, static_cast<int32_t>(quantity));
    RefPtr<InventoryItem> goods = mManager->item_factory->SpawnItem(data);
    transaction.Spawned(goods);
    return static_cast<bool>(goods);
}

// Fetches the goods a sell order keeps, and only if place, flag and owner are still as the order
// left them. An empty result makes the caller give up the trade or the cancel, so goods that went
// elsewhere are never handed over.
RefPtr<InventoryItem> MarketProxyService::_HeldGoods(ItemTransaction& transaction, const MarketOrder& order)
{
    RefPtr<InventoryItem> goods = mManager->item_factory->GetItem(order.itemID);
    if (!goods || goods->locationID() != order.stationID || goods->flag() != kFlagMarketOrder ||
        goods->ownerID() != order.charID) {
        QLOG(MARKET__ERROR, "The goods %u of order %u are not where the order keeps them.", order.itemID,
             order.orderID);
        return RefPtr<InventoryItem>();
    }
    transaction.Touch(goods);
    return goods;
}

// The database half of a fill, to be called inside the transaction; _AfterFill does the same for
// the book after the commit. Both need the order as it was before the trade: with 100 remaining
// and 30 traded, 70 is written on the condition that the row still says 100.
bool MarketProxyService::_FillOrder(const MarketOrder& order, uint32_t quantity)
{
    if (quantity == order.volRemaining) {
        QLOG(MARKET__TRACE, "Completely satisfied order %u, deleting.", order.orderID);
        if (!mDB.DeleteOrder(order.orderID)) {
            QLOG_FN(MARKET__ERROR, "Failed to delete order %u.", order.orderID);
            return false;
        }
        return true;
    }
    QLOG(MARKET__TRACE, "Partially satisfied order %u, altering quantity to %u.", order.orderID,
         order.volRemaining - quantity);
    if (!mDB.AlterOrderQuantity(order.orderID, order.volRemaining - quantity, order.volRemaining)) {
        QLOG_FN(MARKET__ERROR, "Failed to alter quantity of order %u.", order.orderID);
        return false;
    }
    return true;
}

void MarketProxyService::_AfterFill(MarketOrder order, uint32_t quantity)
{
    // Has the same test as _FillOrder and must be given the same order and quantity, or the book
    // and the database would part. The order is a copy, so it can still be sent after its entry
    // has left the book.
    if (quantity == order.volRemaining) {
        // The owner is told with the order's last row.
        _Remove(order);
        _SendOnOwnOrderChanged(order, "Expiry", order.isCorp);
        // The whole region is told only when an order disappears; a partial fill is reported to
        // its owner alone.
        _BroadcastOnMarketRefresh(order.regionID);
        return;
    }
    order.volRemaining -= quantity;
    _Put(order);
    _SendOnOwnOrderChanged(order, "Modify", order.isCorp);
}

void MarketProxyService::_ExecuteSellOrder(MarketOrder order, uint32_t quantity, Client* client)
{
    // Has to come before the cost is worked out, so that the buyer pays only for what the order
    // can deliver.
    if (quantity > order.volRemaining) {
        QLOG(MARKET__ERROR, "%s: Tried to buy more (%u) than available (%u). Buying all available.",
             client->GetName(), quantity, order.volRemaining);
        quantity = order.volRemaining;
    }
    const uint32_t buyer = client->GetCharacterID();
    if (order.charID == buyer)
        QLOG(MARKET__WARNING, "%s: Buying an item from ourself... this may not work...", client->GetName());
    const double cost = Total(quantity, order.price);
    // Checked before the transaction begins, which lets the buyer be told the real reason and not
    // just that the trade failed.
    if (client->GetBalance() < cost) {
        QLOG(MARKET__ERROR, "%s: Failed to take buyer %s (%u)'s money (%.2f credits) for order %u", client->GetName(),
             client->GetName(), buyer, cost, order.orderID);
        client->SendErrorMsg("You cannot afford that.");
        return;
    }

    ItemTransaction transaction(*mManager->item_factory);
    // The steps are chained so that the first failure skips the others. Buying 30 of 100 units at
    // 2.50 takes 75.00 from the buyer, hands over 30 units, pays the seller 75.00 and leaves the
    // order with 70.
    bool ok = transaction.Begun() &&
              _ChangeWallet(transaction, client, -cost, kEntryMarketTrade, order.charID, order.orderID);
    // The goods end in the order's station, the buyer's: those the order holds, or new ones.
    if (ok && order.itemID != 0) {
        RefPtr<InventoryItem> held = _HeldGoods(transaction, order);
        // For a partial purchase the rest of the stack stays where it is, still held for the order
        // under the same item ID. If the whole stack is bought, the held item itself changes
        // hands.
        RefPtr<InventoryItem> goods = held ? _Portion(transaction, held, quantity) : held;
        ok = goods && goods->Move(order.stationID, kFlagHangar, false) && goods->ChangeOwner(buyer, false);
    } else if (ok) {
        ok = _SpawnGoods(transaction, order, buyer, quantity);
    }
    // The same cost goes to the seller as was taken from the buyer. The trade is then recorded
    // from both sides, as type 0 for the seller and type 1 for the buyer.
    ok = ok && _PayCharacter(transaction, order.charID, cost, buyer, order.orderID) && _FillOrder(order, quantity) &&
         mDB.RecordTransaction(order.typeID, quantity, order.price, 0, order.charID, order.regionID,
                               order.stationID) &&
         mDB.RecordTransaction(order.typeID, quantity, order.price, 1, buyer, order.regionID, order.stationID);
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        QLOG(MARKET__ERROR, "%s: Failed to buy %u from sell order %u; nothing has changed.", client->GetName(),
             quantity, order.orderID);
        client->SendErrorMsg("The trade failed; nothing has changed.");
        return;
    }
    // The copy still has the volume from before the trade, which _AfterFill needs to tell a
    // complete fill from a partial one.
    _AfterFill(order, quantity);
}

void MarketProxyService::_ExecuteBuyOrder(MarketOrder order, uint32_t quantity, Client* client,
                                          RefPtr<InventoryItem> item)
{
    // The goods are about to become the buyer's, so their type is compared with the order itself
    // and not just with the seller's request.
    if (item->typeID() != order.typeID) {
        QLOG(MARKET__ERROR, "%s: Type mismatch executing order %u: order %u item %u", client->GetName(),
             order.orderID, order.typeID, item->typeID());
        client->SendErrorMsg("Order type mismatch.");
        return;
    }
    // Must happen before the goods are split, so that only the part the buyer wants leaves the
    // seller's stack.
    if (quantity > order.volRemaining) {
        QLOG(MARKET__ERROR, "%s: Tried to sell more (%u) than %u required (%u). Selling only what required.",
             client->GetName(), quantity, order.orderID, order.volRemaining);
        quantity = order.volRemaining;
    }
    if (item->ownerID() == order.charID)
        QLOG(MARKET__WARNING, "%s: Selling an item to ourself... this may not work...", client->GetName());
    const uint32_t seller = client->GetCharacterID();

    ItemTransaction transaction(*mManager->item_factory);
    bool ok = transaction.Begun();
    // The goods end in the order's station, the buyer's; the buyer paid when the order was stored.
    RefPtr<InventoryItem> goods = ok ? _Portion(transaction, item, quantity) : RefPtr<InventoryItem>();
    ok = static_cast<bool>(goods);
    // Goods in the order's station are already in its hangar; only those from elsewhere, such as
    // the cargo hold of a docked ship, have to be moved.
    if (ok && goods->locationID() != order.stationID)
        ok = goods->Move(order.stationID, kFlagHangar, false);
    ok = ok && goods->ChangeOwner(order.charID, false);
    // The money comes out of the escrow, so no wallet of the buyer is touched. An order for 100 at
    // 2.50 set 250.00 aside; selling 30 into it pays 75.00, and the 175.00 left is exactly the
    // value of the 70 units still wanted.
    ok = ok && _ChangeWallet(transaction, client, Total(quantity, order.price), kEntryMarketTrade, order.charID,
                             order.orderID) &&
         _FillOrder(order, quantity) &&
         mDB.RecordTransaction(order.typeID, quantity, order.price, 0, seller, order.regionID, order.stationID) &&
         mDB.RecordTransaction(order.typeID, quantity, order.price, 1, order.charID, order.regionID,
                               order.stationID);
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        QLOG(MARKET__ERROR, "%s: Failed to sell %u into buy order %u; nothing has changed.", client->GetName(),
             quantity, order.orderID);
        client->SendErrorMsg("The trade failed; nothing has changed.");
        return;
    }
    _AfterFill(order, quantity);
}

/************************************************************************/
/* Changing and cancelling                                              */
/************************************************************************/
const MarketOrder* MarketProxyService::_GetOwnOrder(Client* client, uint32_t orderID, const char* change)
{
    // The result points into the book, so the callers copy the order before they change anything.
    // A null result has already been logged and covers both an unknown order and one of another
    // character; the verb in change is used for the log only.
    const MarketOrder* order = mBook.Find(orderID);
    if (order == nullptr) {
        QLOG(MARKET__ERROR, "Order %u not found.", orderID);
        QLOG(MARKET__ERROR, "%s: Failed to get info about order %u.", client->GetName(), orderID);
        return nullptr;
    }
    if (order->charID != client->GetCharacterID()) {
        QLOG(MARKET__ERROR, "%s: Tried to %s order %u of character %u.", client->GetName(), change, orderID,
             order->charID);
        return nullptr;
    }
    return order;
}

PyResult MarketProxyService::Handle_ModifyCharOrder(PyCallArgs& call)
{
    Call_ModifyCharOrder args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(MARKET__ERROR, "Invalid arguments");
    Client* client = call.client;
    const uint32_t orderID = static_cast<uint32_t>(args.orderID);
    // The price is checked before the order is looked up and is brought into whole cents in place,
    // while the log shows the value as it was sent.
    double newPrice = args.new_price;
    if (!ToValidPrice(newPrice))
        return PyRefuse(MARKET__ERROR, "%s: Refused price %f for order %u.", client->GetName(), args.new_price,
                        orderID);
    const MarketOrder* found = _GetOwnOrder(client, orderID, "modify");
    if (found == nullptr)
        return PyResult();
    // A copy is needed because the book's own entry must keep the old price until the commit.
    MarketOrder order = *found;
    // The order in the book holds a price in stored form, so the new one is brought into the same
    // form before the comparison. An unchanged price ends the call without a statement or a
    // notification.
    newPrice = MarketDB::StoredPrice(newPrice);
    if (newPrice == order.price)
        return PyResult();

    // A buy order's escrow follows its price: a lower price refunds, a higher one charges.
    const double change = Total(order.volRemaining, order.price) - Total(order.volRemaining, newPrice);
    // With 100 units left, going from 2.50 to 3.00 gives 250 - 300 = -50, so the buyer must have
    // 50.00 more; going down to 2.00 gives +50, a refund. A sell order has no escrow, and its
    // price changes freely.
    if (order.bid && change < 0 && client->GetBalance() < -change) {
        client->SendErrorMsg("You cannot afford that.");
        return PyRefuse(MARKET__ERROR, "%s: Cannot afford %.2f credits to raise order %u.", client->GetName(),
                        -change, orderID);
    }
    ItemTransaction transaction(*mManager->item_factory);
    bool ok = transaction.Begun();
    // Only the units still open are counted, since those already traded were paid for at the old
    // price.
    if (ok && order.bid)
        ok = _ChangeWallet(transaction, client, change, kEntryMarketEscrow, client->GetCharacterID(), orderID);
    ok = ok && mDB.AlterOrderPrice(orderID, newPrice);
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        return PyRefuse(MARKET__ERROR, "%s: Failed to modify price for order %u.", client->GetName(), orderID);
    }
    order.price = newPrice;
    // The order keeps its ID and takes the place of its old entry. The new price is not matched
    // against the opposite orders here.
    _Put(order);
    _SendOnOwnOrderChanged(order, "Modify", order.isCorp);
    return PyResult();
}

PyResult MarketProxyService::Handle_CancelCharOrder(PyCallArgs& call)
{
    Call_CancelCharOrder args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(MARKET__ERROR, "Invalid arguments");
    Client* client = call.client;
    const uint32_t orderID = static_cast<uint32_t>(args.orderID);
    const MarketOrder* found = _GetOwnOrder(client, orderID, "cancel");
    if (found == nullptr)
        return PyResult();
    // A copy, because the entry is removed from the book below while the order is still needed for
    // the notification and the region.
    const MarketOrder order = *found;

    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    ItemTransaction transaction(factory);
    bool ok = transaction.Begun();
    // What the order holds goes back: its escrow, or its goods into the order's station.
    if (ok && order.bid) {
        ok = _ChangeWallet(transaction, client, Total(order.volRemaining, order.price), kEntryMarketEscrow,
                           client->GetCharacterID(), orderID);
    } else if (ok && order.itemID != 0) {
        RefPtr<InventoryItem> held = _HeldGoods(transaction, order);
        ok = held && held->Move(order.stationID, kFlagHangar, false);
    } else if (ok) {
        ok = _SpawnGoods(transaction, order, order.charID, order.volRemaining);
    }
    if (ok && !mDB.DeleteOrder(orderID)) {
        QLOG_FN(MARKET__ERROR, "Failed to delete order %u.", orderID);
        ok = false;
    }
    // A cancel whose delete fails gives nothing back.
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        return PyRefuse(MARKET__ERROR, "%s: Failed to cancel order %u; nothing has changed.", client->GetName(),
                        orderID);
    }
    // The same steps follow as after a complete fill: the order leaves the book, its owner is told
    // that it has ended, and the region is told to refresh.
    _Remove(order);
    _SendOnOwnOrderChanged(order, "Expiry", order.isCorp);
    _BroadcastOnMarketRefresh(order.regionID);
    return PyResult();
}

PyResult MarketProxyService::Handle_CharGetNewTransactions(PyCallArgs& call)
{
    Call_CharGetNewTransactions args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(MARKET__ERROR, "Invalid arguments");
    Client* client = call.client;
    double minPrice;
    // The client may send the lower bound as an integer or as a float, so both are accepted; a
    // value of another type is refused.
    if (args.minPrice->IsInt())
        minPrice = args.minPrice->AsInt()->value();
    else if (args.minPrice->IsFloat())
        minPrice = args.minPrice->AsFloat()->value();
    else
        return PyRefuseFN(CLIENT__ERROR, "%s: Invalid type %s for minPrice argument received.", client->GetName(),
                          args.minPrice->TypeName());
    const uint32_t character = client->GetCharacterID();
    // A clientID of 0 stands for the caller. Any other character is refused, and the query below
    // uses the session's character in either case.
    if (args.clientID != 0 && static_cast<uint32_t>(args.clientID) != character)
        return PyRefuse(MARKET__ERROR, "%s: Asked for the transactions of %d.", client->GetName(), args.clientID);
    // The bounds are printed into the statement with %f, and an infinity or a NaN would come out
    // as a word where SQL expects a number.
    if (!std::isfinite(minPrice) || !std::isfinite(args.maxPrice))
        return PyRefuse(MARKET__ERROR, "%s: Invalid price bounds.", client->GetName());
    PyRep* result = mDB.GetTransactions(character, static_cast<uint32_t>(args.typeID),
                                        static_cast<uint32_t>(args.quantity), minPrice, args.maxPrice,
                                        static_cast<uint64_t>(args.fromDate), args.buySell);
    if (result == nullptr)
        return PyRefuse(SERVICE__ERROR, "%s: Failed to load CharGetNewTransactions", client->GetName());
    return result;
}

/************************************************************************/
/* The book and the notifications                                       */
/************************************************************************/
void MarketProxyService::_Put(const MarketOrder& order)
{
    // Used for new and for changed orders alike. The encoder gets the order before the version is
    // raised, so a list requested for the new version includes it.
    mBook.Put(order);
    mEncoder->Put(order);
    _InvalidateOrdersCache(order.regionID, order.typeID);
}

void MarketProxyService::_Remove(const MarketOrder& order)
{
    // The order passed in must not be a reference to the book's own entry: its region and type are
    // read after that entry has been removed.
    mBook.Remove(order.orderID);
    mEncoder->Remove(order.orderID);
    _InvalidateOrdersCache(order.regionID, order.typeID);
}

void MarketProxyService::_InvalidateOrdersCache(uint32_t regionID, uint32_t typeID)
{
    // The version is raised as well as the cache emptied, because a list still being encoded may
    // arrive after this call. It will carry the older version, so it is not taken for the current
    // one.
    ++mLists[std::make_pair(regionID, typeID)].version;
    ObjectCachedMethodID id(GetName().c_str(), OrdersMethod(regionID, typeID).c_str());
    mManager->cache_service->InvalidateCache(id);
}

void MarketProxyService::_DropOrdersOf(uint32_t characterID)
{
    // Changes only the book, the encoder and the cached lists; no statement is run and no one is
    // notified.
    for (uint32_t orderID : mBook.OrdersOf(characterID)) {
        // The copy keeps region and type available while _Remove takes the entry out of the book.
        const MarketOrder order = *mBook.Find(orderID);
        _Remove(order);
    }
}

void MarketProxyService::_SendOnOwnOrderChanged(const MarketOrder& order, const char* reason, bool isCorp)
{
    // An owner who is not online is simply passed over, so a missing message is no sign of a
    // failure.
    Client* owner = mManager->entity_list->FindCharacter(order.charID);
    if (owner == nullptr)
        return;
    Notify_OnOwnOrderChanged notify;
    // The row is built with the column types taken from the database at load time, so an order in
    // a notification has the same layout as one in an order list.
    notify.order = MarketOrderRow(order, mRowTypes);
    notify.reason = reason;
    notify.isCorp = isCorp;
    PyTuple* payload = notify.Encode();
    owner->SendNotification("OnOwnOrderChanged", "clientID", &payload, true);
}

void MarketProxyService::_BroadcastOnMarketRefresh(uint32_t regionID)
{
    std::vector<Client*> clients;
    mManager->entity_list->FindByRegion(regionID, clients);
    for (Client* client : clients) {
        // Each client gets an empty tuple of its own, since SendNotification receives the pointer
        // by address and one tuple is not shared between calls.
        PyTuple* payload = new PyTuple(0);
        client->SendNotification("OnMarketRefresh", "clientID", &payload, true);
    }
}
