#ifndef QAX_QAXSERVER_MARKET_MARKETPROXYSERVICE_H
#define QAX_QAXSERVER_MARKET_MARKETPROXYSERVICE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/utils/RefPtr.h"
#include "qax-server/account/AccountDB.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyService.h"
#include "qax-server/market/MarketBook.h"
#include "qax-server/market/MarketDB.h"
#include "qax-server/market/OrderBookEncoder.h"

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
//
// Every stored order is held in memory (MarketBook), matched there, and changed there
// once its change is committed. A sell order holds its goods as they are, in its
// station with the flag kFlagMarketOrder, until they are sold or the order is cancelled.
// The order list of GetOrders is encoded off the main loop (OrderBookEncoder): a call
// after a change is answered once the encoder is done.
class MarketProxyService : public PyService
{
public:
    // What a request may carry: prices in credits per unit, durations in days.
    static constexpr double kMinPrice = 0.01;
    static constexpr double kMaxPrice = 1e12;
    static const int32_t kMaxDuration = 365;
    // Calls that may wait for one order list at a time; more are answered None.
    static const size_t kMaxWaitingCalls = 1000;
    // Journal entry types of the wallet changes.
    static const uint32_t kEntryMarketTrade = 2;
    static const uint32_t kEntryMarketEscrow = 42;

    explicit MarketProxyService(PyServiceMgr* mgr);
    ~MarketProxyService() override;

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

    // The per-pass step: the order lists the encoder finished go to the callers waiting.
    void Process() override;
    // Reads every stored order into the book again (the service does so when it is made).
    bool LoadBook();

protected:
    // A buy request takes quantity from the stored sell order.
    void _ExecuteSellOrder(MarketOrder order, uint32_t quantity, Client* client);
    // A sell request delivers quantity of item into the stored buy order.
    void _ExecuteBuyOrder(MarketOrder order, uint32_t quantity, Client* client, RefPtr<InventoryItem> item);
    // Stores the unmatched request with its escrow (buy) or its goods (sell).
    void _StoreOrder(MarketOrder& order, Client* client, RefPtr<InventoryItem> item);
    // The statement of a fill: the order shrinks, or goes when it is used up.
    bool _FillOrder(const MarketOrder& order, uint32_t quantity);
    // Once a fill is committed: the book, the owner told, the region refreshed when it went.
    void _AfterFill(MarketOrder order, uint32_t quantity);
    // Whether the item may be sold at the station: it lies in the caller's hangar there,
    // or in the cargo hold of the ship the caller sits in, docked there.
    bool _AtHand(Client* client, const InventoryItem& item, uint32_t stationID);
    // quantity of a stack as a stack of its own: the item itself when that is all of it,
    // else a new stack split off it (null when that fails).
    RefPtr<InventoryItem> _Portion(ItemTransaction& transaction, const RefPtr<InventoryItem>& item,
                                   uint32_t quantity);
    // A new stack of the order's type in its station.
    bool _SpawnGoods(ItemTransaction& transaction, const MarketOrder& order, uint32_t owner, uint32_t quantity);
    // The goods a sell order holds, or null (logged) when they do not load.
    RefPtr<InventoryItem> _HeldGoods(ItemTransaction& transaction, const MarketOrder& order);

    // Wallet changes inside the transaction, each with its journal row and its undo.
    // The caller's wallet: false when it cannot cover a payment.
    bool _ChangeWallet(ItemTransaction& transaction, Client* client, double amount, uint32_t entryType,
                       uint32_t otherParty, uint32_t orderID);
    // Any character's: online through its client, else in memory when loaded, else in its row.
    bool _PayCharacter(ItemTransaction& transaction, uint32_t characterID, double amount, uint32_t payer,
                       uint32_t orderID);

    // The caller's order, for a change; null (logged) when it is missing or another's.
    const MarketOrder* _GetOwnOrder(Client* client, uint32_t orderID, const char* change);
    // The book follows a committed change of an order, and so does the encoder's; the
    // type's list is dropped.
    void _Put(const MarketOrder& order);
    void _Remove(const MarketOrder& order);
    void _InvalidateOrdersCache(uint32_t regionID, uint32_t typeID);
    // A deleted character's orders leave the book.
    void _DropOrdersOf(uint32_t characterID);
    // "OnOwnOrderChanged" with the order's row to its owner when online.
    void _SendOnOwnOrderChanged(const MarketOrder& order, const char* reason, bool isCorp);
    // "OnMarketRefresh" to every client of the region.
    void _BroadcastOnMarketRefresh(uint32_t regionID);
    // The region of the caller's solar system; 0 (logged) outside a system.
    uint32_t _CallerRegion(Client* client);
    // The solar system and region of a station; false when it is none.
    bool _StationPlace(uint32_t stationID, uint32_t& solarSystemID, uint32_t& regionID);
    PyResult _PriceHistory(PyCallArgs& call, bool old);

    MarketDB mDB;
    AccountDB mAccountDB;
    // Every stored order; the database's rows as committed.
    MarketBook mBook;
    OrderRowTypes mRowTypes;
    std::unique_ptr<OrderBookEncoder> mEncoder;
    // The order list of a type in a region: its version (one more with every change), the
    // version the cache holds, whether the encoder is making it, and the callers waiting
    // with the version they asked at.
    struct OrderList {
        uint64_t version = 1;
        uint64_t cached = 0;
        bool encoding = false;
        std::vector<std::pair<uint64_t, Client::LaterAnswer>> waiting;
    };
    std::map<std::pair<uint32_t, uint32_t>, OrderList> mLists;
    // Static places, read once each.
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> mStationPlaces;
    std::unordered_map<uint32_t, uint32_t> mSystemRegions;
};

#endif
