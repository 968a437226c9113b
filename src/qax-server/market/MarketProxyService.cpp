#include "qax-server/market/MarketProxyService.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/packets/Market.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/account/AccountService.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/inventory/ItemTransaction.h"

namespace {

// Who owns a new stack until it is handed over.
const uint32_t kSystemOwner = 1;

// A price from the wire, in whole cents within the bounds.
bool ToValidPrice(double& price)
{
    return AccountService::ToWholeCents(price) && price >= MarketProxyService::kMinPrice &&
           price <= MarketProxyService::kMaxPrice;
}
// What a quantity costs at a price, in whole cents.
double Total(uint32_t quantity, double price) { return AccountService::RoundToCents(quantity * price); }

// Releases a borrowed-or-owned row at the end of a scope.
struct RowHolder {
    PyRep* row = nullptr;
    ~RowHolder() { PyDecRef(row); }
};

}  // namespace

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
}

std::string MarketProxyService::OrdersMethod(uint32_t regionID, uint32_t typeID)
{
    return "GetOrders_" + std::to_string(regionID) + "_" + std::to_string(typeID);
}

/************************************************************************/
/* Queries                                                              */
/************************************************************************/
PyResult MarketProxyService::Handle_GetStationAsks(PyCallArgs& call)
{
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

uint32_t MarketProxyService::_CallerRegion(Client* client)
{
    const uint32_t system = client->GetSystemID();
    if (!IsSolarSystemID(system)) {
        QLOG_FN(SERVICE__ERROR, "%s: GetSystemID() returned a non-system %u!", client->GetName(), system);
        return 0;
    }
    uint32_t region = 0;
    if (!mManager->serviceDB().GetSystemInfo(system, nullptr, &region, nullptr, nullptr) || region == 0) {
        QLOG_FN(SERVICE__ERROR, "%s: Failed to find parents of system %u!", client->GetName(), system);
        return 0;
    }
    return region;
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
    return mManager->cache_service->CachedCallResult(GetName(), "GetMarketGroups",
                                                     [this] { return mDB.GetMarketGroups(); });
}

PyResult MarketProxyService::Handle_GetOrders(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(MARKET__ERROR, "Invalid arguments");
    const uint32_t region = _CallerRegion(call.client);
    if (region == 0)
        return PyResult();
    const uint32_t typeID = static_cast<uint32_t>(args.arg);
    // One book per region and type.
    return mManager->cache_service->CachedCallResult(GetName(), OrdersMethod(region, typeID).c_str(),
                                                     [this, region, typeID] { return mDB.GetOrders(region, typeID); });
}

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
    if (!ToValidPrice(price) || args.quantity <= 0 || args.minVolume <= 0 || args.minVolume > args.quantity ||
        args.duration < 0 || args.duration > kMaxDuration) {
        client->SendErrorMsg("Invalid order.");
        return PyRefuse(MARKET__ERROR, "%s: Refused order of %d of type %u at %f credits (minimum %d, duration %d).",
                        client->GetName(), args.quantity, typeID, args.price, args.minVolume, args.duration);
    }
    // The station before any money moves.
    MarketDB::NewOrder order;
    if (!IsStationID(stationID) ||
        !mDB.GetStationInfo(stationID, &order.solarSystemID, nullptr, &order.regionID, nullptr, nullptr, nullptr)) {
        client->SendErrorMsg("Invalid station.");
        return PyRefuseFN(MARKET__ERROR, "%s: Char %u: Failed to find parents for station %u", client->GetName(),
                          client->GetCharacterID(), stationID);
    }
    order.charID = client->GetCharacterID();
    order.accountID = client->GetAccountID();
    order.stationID = stationID;
    order.typeID = typeID;
    order.price = price;
    order.quantity = quantity;
    order.range = args.orderRange;
    order.duration = args.duration;
    order.minVolume = static_cast<uint32_t>(args.minVolume);
    order.isCorp = args.useCorp;
    order.bid = args.bid;

    if (args.bid) {
        const uint32_t sellOrder = mDB.FindSellOrder(stationID, typeID, price, quantity);
        if (sellOrder != 0) {
            QLOG(MARKET__TRACE, "%s: Found sell order %u to satisfy (type %u, station %u, price %f, qty %u, range %u)",
                 client->GetName(), sellOrder, typeID, stationID, args.price, quantity,
                 static_cast<uint32_t>(args.orderRange));
            MarketDB::OrderInfo info;
            if (!mDB.GetOrderInfo(sellOrder, info))
                return PyRefuse(MARKET__ERROR, "%s: Failed to get info about sell order %u.", client->GetName(),
                                sellOrder);
            _ExecuteSellOrder(info, quantity, client);
            return PyResult();
        }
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
    if (!item) {
        client->SendErrorMsg("Unable to find items %d to sell!", args.itemID);
        return PyRefuse(MARKET__ERROR, "%s: Failed to find item %d for sell order.", client->GetName(), args.itemID);
    }
    if (item->ownerID() != client->GetCharacterID()) {
        client->SendErrorMsg("You cannot sell items you do not own.");
        return PyRefuse(MARKET__ERROR, "%s: Char %d Tried to sell item %d with owner %d.", client->GetName(),
                        client->GetCharacterID(), args.itemID, item->ownerID());
    }
    bool atHand = item->locationID() == stationID && !item->IsHeldByJob();
    if (!atHand && client->GetStationID() == stationID && item->locationID() == client->GetShipID()) {
        Inventory* ship = factory.GetInventory(client->GetShipID(), true);
        atHand = ship != nullptr && ship->ContainsItem(item->itemID());
    }
    if (!atHand) {
        client->SendErrorMsg("You cannot sell that item in that station.");
        return PyRefuse(MARKET__ERROR, "%s: Tried to sell item %d which is in location %d through station %d while in station %d",
                        client->GetName(), args.itemID, item->locationID(), stationID, client->GetStationID());
    }
    if ((item->singleton() && quantity != 1) || static_cast<uint32_t>(item->quantity()) < quantity) {
        client->SendErrorMsg("You cannot sell more than you have.");
        return PyRefuse(MARKET__ERROR, "%s: Tried to sell %d of item %d which has qty %d singleton %d",
                        client->GetName(), args.quantity, args.itemID, item->quantity(), item->singleton() ? 1 : 0);
    }
    if (item->typeID() != typeID) {
        client->SendErrorMsg("Invalid sell order item type.");
        return PyRefuse(MARKET__ERROR, "%s: Tried to sell item %d of type %d using type ID %d", client->GetName(),
                        args.itemID, item->typeID(), typeID);
    }
    // What an item holds would be left without a place.
    std::vector<uint32_t> contents;
    if (!factory.db().GetItemContents(item->itemID(), contents) || !contents.empty()) {
        client->SendErrorMsg("You cannot sell an item that holds other items.");
        return PyRefuse(MARKET__ERROR, "%s: Tried to sell item %d which holds %zu items", client->GetName(),
                        args.itemID, contents.size());
    }

    const uint32_t buyOrder = mDB.FindBuyOrder(stationID, typeID, price, quantity);
    if (buyOrder != 0) {
        QLOG(MARKET__TRACE, "%s: Found order %u to satisfy (type %u, station %u, price %f, qty %u, range %u)",
             client->GetName(), buyOrder, typeID, stationID, args.price, quantity,
             static_cast<uint32_t>(args.orderRange));
        MarketDB::OrderInfo info;
        if (!mDB.GetOrderInfo(buyOrder, info))
            return PyRefuse(MARKET__ERROR, "%s: Failed to get info about buy order %u.", client->GetName(), buyOrder);
        _ExecuteBuyOrder(info, quantity, client, item);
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

void MarketProxyService::_StoreOrder(MarketDB::NewOrder& order, Client* client, RefPtr<InventoryItem> item)
{
    const double total = Total(order.quantity, order.price);
    if (order.bid && client->GetBalance() < total) {
        QLOG(MARKET__ERROR, "%s: Client requested buy order exceeding their balance (%f credits total).",
             client->GetName(), total);
        client->SendErrorMsg("You cannot afford that.");
        return;
    }
    ItemTransaction transaction(*mManager->item_factory);
    bool ok = transaction.Begun();
    if (ok && !order.bid) {
        // The goods leave with the order.
        transaction.Touch(item);
        if (static_cast<uint32_t>(item->quantity()) == order.quantity) {
            ok = item->Delete();
        } else if (!item->AlterQuantity(-static_cast<int32_t>(order.quantity), false)) {
            QLOG(MARKET__ERROR, "%s: Failed to consume %u units from item %u", client->GetName(), order.quantity,
                 item->itemID());
            ok = false;
        }
    }
    const uint32_t orderID = ok ? mDB.StoreOrder(order) : 0;
    ok = orderID != 0;
    // The escrow of a buy order is its whole value.
    if (ok && order.bid)
        ok = _ChangeWallet(transaction, client, -total, kEntryMarketEscrow, client->GetCharacterID(), orderID);
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        QLOG(MARKET__ERROR, "%s: Failed to record order in the DB.", client->GetName());
        client->SendErrorMsg("Failed to record the order in the DB!");
        return;
    }
    _InvalidateOrdersCache(order.regionID, order.typeID);
    _SendOnOwnOrderChanged(order.charID, orderID, "Add", order.isCorp, nullptr);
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
    const uint32_t self = client->GetCharacterID();
    const uint32_t payer = amount < 0 ? self : otherParty;
    const uint32_t payee = amount < 0 ? otherParty : self;
    return mAccountDB.AddJournalEntry(self, entryType, payer, payee, std::to_string(orderID).c_str(),
                                      client->GetAccountID(), AccountService::kCashAccountKey, amount,
                                      client->GetBalance(), "");
}

bool MarketProxyService::_PayCharacter(ItemTransaction& transaction, uint32_t characterID, double amount,
                                       uint32_t payer, uint32_t orderID)
{
    if (Client* online = mManager->entity_list->FindCharacter(characterID))
        return _ChangeWallet(transaction, online, amount, kEntryMarketTrade, payer, orderID);
    const std::string arg = std::to_string(orderID);
    // A character in memory keeps its wallet there, and saves it.
    ItemFactory& factory = *mManager->item_factory;
    RefPtr<InventoryItem> loaded = factory.FindLoadedItem(characterID);
    if (Character* character = dynamic_cast<Character*>(loaded.get())) {
        if (!character->AlterBalance(amount))
            return false;
        return mAccountDB.AddJournalEntry(characterID, kEntryMarketTrade, payer, characterID, arg.c_str(),
                                          character->accountID(), AccountService::kCashAccountKey, amount,
                                          character->balance(), "");
    }
    bool found = false;
    double balance = 0.0;
    uint32_t accountID = 0;
    if (!mDB.AddCharacterBalance(characterID, amount, found, balance, accountID))
        return false;
    // NPC owners have no wallet: the money leaves the game.
    if (!found)
        return true;
    return mAccountDB.AddJournalEntry(characterID, kEntryMarketTrade, payer, characterID, arg.c_str(), accountID,
                                      AccountService::kCashAccountKey, amount, balance, "");
}

bool MarketProxyService::_SpawnGoods(ItemTransaction& transaction, const MarketDB::OrderInfo& order, uint32_t owner,
                                     uint32_t quantity)
{
    ItemData data(order.typeID, owner, order.stationID, kFlagHangar, static_cast<int32_t>(quantity));
    RefPtr<InventoryItem> goods = mManager->item_factory->SpawnItem(data);
    transaction.Spawned(goods);
    return static_cast<bool>(goods);
}

bool MarketProxyService::_FillOrder(const MarketDB::OrderInfo& order, uint32_t quantity, PyRep** expired)
{
    if (quantity == order.volRemaining) {
        QLOG(MARKET__TRACE, "Completely satisfied order %u, deleting.", order.orderID);
        *expired = mDB.GetOrderRow(order.orderID);
        if (*expired == nullptr || !mDB.DeleteOrder(order.orderID)) {
            QLOG_FN(MARKET__ERROR, "Failed to delete order %u.", order.orderID);
            return false;
        }
        return true;
    }
    QLOG(MARKET__TRACE, "Partially satisfied order %u, altering quantity to %u.", order.orderID,
         order.volRemaining - quantity);
    if (!mDB.AlterOrderQuantity(order.orderID, order.volRemaining - quantity)) {
        QLOG_FN(MARKET__ERROR, "Failed to alter quantity of order %u.", order.orderID);
        return false;
    }
    return true;
}

void MarketProxyService::_AnnounceFill(const MarketDB::OrderInfo& order, uint32_t quantity, PyRep* expired)
{
    _InvalidateOrdersCache(order.regionID, order.typeID);
    if (expired != nullptr) {
        _SendOnOwnOrderChanged(order.charID, order.orderID, "Expiry", order.isCorp, expired);
        _BroadcastOnMarketRefresh(order.regionID);
    } else {
        _SendOnOwnOrderChanged(order.charID, order.orderID, "Modify", order.isCorp, nullptr);
    }
}

void MarketProxyService::_ExecuteSellOrder(const MarketDB::OrderInfo& order, uint32_t quantity, Client* client)
{
    if (quantity > order.volRemaining) {
        QLOG(MARKET__ERROR, "%s: Tried to buy more (%u) than available (%u). Buying all available.",
             client->GetName(), quantity, order.volRemaining);
        quantity = order.volRemaining;
    }
    const uint32_t buyer = client->GetCharacterID();
    if (order.charID == buyer)
        QLOG(MARKET__WARNING, "%s: Buying an item from ourself... this may not work...", client->GetName());
    const double cost = Total(quantity, order.price);
    if (client->GetBalance() < cost) {
        QLOG(MARKET__ERROR, "%s: Failed to take buyer %s (%u)'s money (%.2f credits) for order %u", client->GetName(),
             client->GetName(), buyer, cost, order.orderID);
        client->SendErrorMsg("You cannot afford that.");
        return;
    }

    ItemFactory& factory = *mManager->item_factory;
    ItemTransaction transaction(factory);
    RowHolder expired;
    bool ok = transaction.Begun() &&
              _ChangeWallet(transaction, client, -cost, kEntryMarketTrade, order.charID, order.orderID);
    // The goods appear in the order's station, the buyer's.
    ok = ok && _SpawnGoods(transaction, order, buyer, quantity);
    ok = ok && _PayCharacter(transaction, order.charID, cost, buyer, order.orderID) &&
         _FillOrder(order, quantity, &expired.row) &&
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
    _AnnounceFill(order, quantity, expired.row);
}

void MarketProxyService::_ExecuteBuyOrder(const MarketDB::OrderInfo& order, uint32_t quantity, Client* client,
                                          RefPtr<InventoryItem> item)
{
    if (item->typeID() != order.typeID) {
        QLOG(MARKET__ERROR, "%s: Type mismatch executing order %u: order %u item %u", client->GetName(),
             order.orderID, order.typeID, item->typeID());
        client->SendErrorMsg("Order type mismatch.");
        return;
    }
    if (quantity > order.volRemaining) {
        QLOG(MARKET__ERROR, "%s: Tried to sell more (%u) than %u required (%u). Selling only what required.",
             client->GetName(), quantity, order.orderID, order.volRemaining);
        quantity = order.volRemaining;
    }
    if (item->ownerID() == order.charID)
        QLOG(MARKET__WARNING, "%s: Selling an item to ourself... this may not work...", client->GetName());
    const uint32_t seller = client->GetCharacterID();

    ItemTransaction transaction(*mManager->item_factory);
    RowHolder expired;
    bool ok = transaction.Begun();
    // The goods end in the order's station, the buyer's; the buyer paid when the order was stored.
    RefPtr<InventoryItem> goods = item;
    transaction.Touch(item);
    if (ok && !item->singleton() && static_cast<uint32_t>(item->quantity()) != quantity) {
        goods = item->Split(static_cast<int32_t>(quantity), false);
        transaction.Spawned(goods);
        if (!goods)
            QLOG_FN(MARKET__ERROR, "Failed to split item %u.", item->itemID());
        ok = static_cast<bool>(goods);
    }
    if (ok && goods->locationID() != order.stationID)
        ok = goods->Move(order.stationID, kFlagHangar, false);
    ok = ok && goods->ChangeOwner(order.charID, false);
    ok = ok && _ChangeWallet(transaction, client, Total(quantity, order.price), kEntryMarketTrade, order.charID,
                             order.orderID) &&
         _FillOrder(order, quantity, &expired.row) &&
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
    _AnnounceFill(order, quantity, expired.row);
}

/************************************************************************/
/* Changing and cancelling                                              */
/************************************************************************/
bool MarketProxyService::_GetOwnOrder(Client* client, uint32_t orderID, const char* change,
                                      MarketDB::OrderInfo& into)
{
    if (!mDB.GetOrderInfo(orderID, into)) {
        QLOG(MARKET__ERROR, "%s: Failed to get info about order %u.", client->GetName(), orderID);
        return false;
    }
    if (into.charID != client->GetCharacterID()) {
        QLOG(MARKET__ERROR, "%s: Tried to %s order %u of character %u.", client->GetName(), change, orderID,
             into.charID);
        return false;
    }
    return true;
}

PyResult MarketProxyService::Handle_ModifyCharOrder(PyCallArgs& call)
{
    Call_ModifyCharOrder args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(MARKET__ERROR, "Invalid arguments");
    Client* client = call.client;
    const uint32_t orderID = static_cast<uint32_t>(args.orderID);
    double newPrice = args.new_price;
    if (!ToValidPrice(newPrice))
        return PyRefuse(MARKET__ERROR, "%s: Refused price %f for order %u.", client->GetName(), args.new_price,
                        orderID);
    MarketDB::OrderInfo order;
    if (!_GetOwnOrder(client, orderID, "modify", order))
        return PyResult();
    if (newPrice == order.price)
        return PyResult();

    // A buy order's escrow follows its price: a lower price refunds, a higher one charges.
    const double change = Total(order.volRemaining, order.price) - Total(order.volRemaining, newPrice);
    if (order.bid && change < 0 && client->GetBalance() < -change) {
        client->SendErrorMsg("You cannot afford that.");
        return PyRefuse(MARKET__ERROR, "%s: Cannot afford %.2f credits to raise order %u.", client->GetName(),
                        -change, orderID);
    }
    ItemTransaction transaction(*mManager->item_factory);
    bool ok = transaction.Begun();
    if (ok && order.bid)
        ok = _ChangeWallet(transaction, client, change, kEntryMarketEscrow, client->GetCharacterID(), orderID);
    ok = ok && mDB.AlterOrderPrice(orderID, newPrice);
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        return PyRefuse(MARKET__ERROR, "%s: Failed to modify price for order %u.", client->GetName(), orderID);
    }
    _InvalidateOrdersCache(order.regionID, order.typeID);
    _SendOnOwnOrderChanged(order.charID, orderID, "Modify", order.isCorp, nullptr);
    return PyResult();
}

PyResult MarketProxyService::Handle_CancelCharOrder(PyCallArgs& call)
{
    Call_CancelCharOrder args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(MARKET__ERROR, "Invalid arguments");
    Client* client = call.client;
    const uint32_t orderID = static_cast<uint32_t>(args.orderID);
    MarketDB::OrderInfo order;
    if (!_GetOwnOrder(client, orderID, "cancel", order))
        return PyResult();

    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    ItemTransaction transaction(factory);
    RowHolder expired;
    bool ok = transaction.Begun();
    // What the order holds goes back: its escrow, or its goods into the order's station.
    if (ok && order.bid) {
        ok = _ChangeWallet(transaction, client, Total(order.volRemaining, order.price), kEntryMarketEscrow,
                           client->GetCharacterID(), orderID);
    } else if (ok) {
        ok = _SpawnGoods(transaction, order, order.charID, order.volRemaining);
    }
    if (ok) {
        expired.row = mDB.GetOrderRow(orderID);
        ok = expired.row != nullptr && mDB.DeleteOrder(orderID);
        if (!ok)
            QLOG_FN(MARKET__ERROR, "Failed to delete order %u.", orderID);
    }
    // A cancel whose delete fails gives nothing back.
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        return PyRefuse(MARKET__ERROR, "%s: Failed to cancel order %u; nothing has changed.", client->GetName(),
                        orderID);
    }
    _InvalidateOrdersCache(order.regionID, order.typeID);
    _SendOnOwnOrderChanged(order.charID, orderID, "Expiry", order.isCorp, expired.row);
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
    if (args.minPrice->IsInt())
        minPrice = args.minPrice->AsInt()->value();
    else if (args.minPrice->IsFloat())
        minPrice = args.minPrice->AsFloat()->value();
    else
        return PyRefuseFN(CLIENT__ERROR, "%s: Invalid type %s for minPrice argument received.", client->GetName(),
                          args.minPrice->TypeName());
    const uint32_t character = client->GetCharacterID();
    if (args.clientID != 0 && static_cast<uint32_t>(args.clientID) != character)
        return PyRefuse(MARKET__ERROR, "%s: Asked for the transactions of %d.", client->GetName(), args.clientID);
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
/* Notifications                                                        */
/************************************************************************/
void MarketProxyService::_InvalidateOrdersCache(uint32_t regionID, uint32_t typeID)
{
    ObjectCachedMethodID id(GetName().c_str(), OrdersMethod(regionID, typeID).c_str());
    mManager->cache_service->InvalidateCache(id);
}

void MarketProxyService::_SendOnOwnOrderChanged(uint32_t ownerID, uint32_t orderID, const char* reason, bool isCorp,
                                                PyRep* row)
{
    Client* owner = mManager->entity_list->FindCharacter(ownerID);
    if (owner == nullptr)
        return;
    Notify_OnOwnOrderChanged notify;
    if (row != nullptr) {
        PyIncRef(row);
        notify.order = row;
    } else {
        notify.order = mDB.GetOrderRow(orderID);
    }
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
        PyTuple* payload = new PyTuple(0);
        client->SendNotification("OnMarketRefresh", "clientID", &payload, true);
    }
}
