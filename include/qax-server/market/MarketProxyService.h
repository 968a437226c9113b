#ifndef QAX_QAXSERVER_MARKET_MARKETPROXYSERVICE_H
#define QAX_QAXSERVER_MARKET_MARKETPROXYSERVICE_H

#include <cstdint>
#include <string>

#include "common/utils/RefPtr.h"
#include "qax-server/account/AccountDB.h"
#include "qax-server/core/PyService.h"
#include "qax-server/market/MarketDB.h"

class Client;
class InventoryItem;
class ItemTransaction;
class PyRep;

// "marketProxy": orders placed, matched, changed and cancelled at a station, and the
// market's read side. A request is matched against one stored order of its type at its
// station that covers the whole quantity, and trades at the stored order's price; what
// is not matched is stored (or, with duration 0, refused). A trade, a stored order with
// its escrow or its goods, a price change and a cancel each change the order rows,
// both wallets, their journal rows and the items in one transaction: all of it or none.
// Refusals answer None and tell the player through a "CustomError" message.
class MarketProxyService : public PyService
{
public:
    // What a request may carry: prices in credits per unit, durations in days.
    static constexpr double kMinPrice = 0.01;
    static constexpr double kMaxPrice = 1e12;
    static const int32_t kMaxDuration = 365;
    // Journal entry types of the wallet changes.
    static const uint32_t kEntryMarketTrade = 2;
    static const uint32_t kEntryMarketEscrow = 42;

    explicit MarketProxyService(PyServiceMgr* mgr);

    PyResult Handle_GetStationAsks(PyCallArgs& call);
    PyResult Handle_GetSystemAsks(PyCallArgs& call);
    PyResult Handle_GetRegionBest(PyCallArgs& call);
    PyResult Handle_GetMarketGroups(PyCallArgs& call);
    PyResult Handle_GetOrders(PyCallArgs& call);
    PyResult Handle_GetOldPriceHistory(PyCallArgs& call);
    PyResult Handle_GetNewPriceHistory(PyCallArgs& call);
    PyResult Handle_PlaceCharOrder(PyCallArgs& call);
    PyResult Handle_GetCharOrders(PyCallArgs& call);
    PyResult Handle_ModifyCharOrder(PyCallArgs& call);
    PyResult Handle_CancelCharOrder(PyCallArgs& call);
    PyResult Handle_CharGetNewTransactions(PyCallArgs& call);
    PyResult Handle_StartupCheck(PyCallArgs& call);

    // The cached-method id of the order book of a type in a region.
    static std::string OrdersMethod(uint32_t regionID, uint32_t typeID);

protected:
    // A buy request takes quantity from the stored sell order.
    void _ExecuteSellOrder(const MarketDB::OrderInfo& order, uint32_t quantity, Client* client);
    // A sell request delivers quantity of item into the stored buy order.
    void _ExecuteBuyOrder(const MarketDB::OrderInfo& order, uint32_t quantity, Client* client,
                          RefPtr<InventoryItem> item);
    // Stores the unmatched request with its escrow (buy) or its goods (sell).
    void _StoreOrder(MarketDB::NewOrder& order, Client* client, RefPtr<InventoryItem> item);
    // The order's row after a fill: shrunk ("Modify") or gone ("Expiry", with the row
    // read before the delete in *expired); false when a statement failed.
    bool _FillOrder(const MarketDB::OrderInfo& order, uint32_t quantity, PyRep** expired);
    // A new stack of the order's type in its station.
    bool _SpawnGoods(ItemTransaction& transaction, const MarketDB::OrderInfo& order, uint32_t owner,
                     uint32_t quantity);
    // After a trade stands: the book dropped, the owner told, the region refreshed.
    void _AnnounceFill(const MarketDB::OrderInfo& order, uint32_t quantity, PyRep* expired);

    // Wallet changes inside the transaction, each with its journal row and its undo.
    // The caller's wallet: false when it cannot cover a payment.
    bool _ChangeWallet(ItemTransaction& transaction, Client* client, double amount, uint32_t entryType,
                       uint32_t otherParty, uint32_t orderID);
    // Any character's: online through its client, else in memory when loaded, else in its row.
    bool _PayCharacter(ItemTransaction& transaction, uint32_t characterID, double amount, uint32_t payer,
                       uint32_t orderID);

    // The caller's order, for a change; false (logged) when it is missing or another's.
    bool _GetOwnOrder(Client* client, uint32_t orderID, const char* change, MarketDB::OrderInfo& into);

    void _InvalidateOrdersCache(uint32_t regionID, uint32_t typeID);
    // "OnOwnOrderChanged" to the order's owner when online; row borrowed, null reads it.
    void _SendOnOwnOrderChanged(uint32_t ownerID, uint32_t orderID, const char* reason, bool isCorp, PyRep* row);
    // "OnMarketRefresh" to every client of the region.
    void _BroadcastOnMarketRefresh(uint32_t regionID);
    // The region of the caller's solar system; 0 (logged) outside a system.
    uint32_t _CallerRegion(Client* client);
    PyResult _PriceHistory(PyCallArgs& call, bool old);

    MarketDB mDB;
    AccountDB mAccountDB;
};

#endif
