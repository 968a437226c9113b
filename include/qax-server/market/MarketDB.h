#ifndef QAX_QAXSERVER_MARKET_MARKETDB_H
#define QAX_QAXSERVER_MARKET_MARKETDB_H

#include <cstdint>

#include "qax-server/core/ServiceDB.h"

class PyPackedRow;
class PyRep;

// The market's database access: orders and their matching, trade records, the read
// side (asks, order books, price history, market groups) and bills. Holds no state;
// every value it writes into SQL is a number. Failures are logged under MARKET__ERROR.
class MarketDB : public ServiceDB
{
public:
    // One day in file-time units.
    static const uint64_t kDay = 864000000000ULL;

    // One market_orders row as the order calls need it.
    struct OrderInfo {
        uint32_t orderID = 0;
        uint32_t charID = 0;
        uint32_t typeID = 0;
        uint32_t stationID = 0;
        uint32_t regionID = 0;
        uint32_t volRemaining = 0;
        double price = 0.0;
        bool bid = false;
        bool isCorp = false;
    };
    // What a new order is stored with.
    struct NewOrder {
        uint32_t charID = 0;
        uint32_t accountID = 0;
        uint32_t stationID = 0;
        uint32_t solarSystemID = 0;
        uint32_t regionID = 0;
        uint32_t typeID = 0;
        double price = 0.0;
        uint32_t quantity = 0;
        // Both keep their low 8 bits.
        int32_t range = 0;
        int32_t duration = 0;
        uint32_t minVolume = 0;
        bool isCorp = false;
        bool bid = false;
    };

    // Matching: the one stored order of the type at the station that covers the whole
    // quantity; 0 when none (or on error). A buy request takes the cheapest sell order at
    // or below its price, a sell request the dearest buy order at or above its price.
    uint32_t FindSellOrder(uint32_t stationID, uint32_t typeID, double price, uint32_t quantity);
    uint32_t FindBuyOrder(uint32_t stationID, uint32_t typeID, double price, uint32_t quantity);

    // False when the order does not exist ("Order %u not found.") or the query fails.
    bool GetOrderInfo(uint32_t orderID, OrderInfo& into);
    // The order's row as the order notifications carry it, or null.
    PyPackedRow* GetOrderRow(uint32_t orderID);
    bool AlterOrderQuantity(uint32_t orderID, uint32_t volRemaining);
    bool AlterOrderPrice(uint32_t orderID, double price);
    // False also when no row went.
    bool DeleteOrder(uint32_t orderID);
    // The new orderID, or 0.
    uint32_t StoreOrder(const NewOrder& order);

    // A character's wallet that no client holds. found tells whether the character has
    // a row (NPC owners have none); balance is its new balance then.
    bool AddCharacterBalance(uint32_t characterID, double amount, bool& found, double& balance,
                             uint32_t& accountID);
    // transactionType 0 for the seller's row, 1 for the buyer's.
    bool RecordTransaction(uint32_t typeID, uint32_t quantity, double price, int32_t transactionType,
                           uint32_t clientID, uint32_t regionID, uint32_t stationID);

    // "util.IndexRowset" by typeID of the cheapest sell order of each type there, or null.
    PyRep* GetStationAsks(uint32_t stationID);
    PyRep* GetSystemAsks(uint32_t solarSystemID);
    PyRep* GetRegionBest(uint32_t regionID);
    // [sell orders, buy orders] of the type in the region, as two CRowsets; or null.
    PyRep* GetOrders(uint32_t regionID, uint32_t typeID);
    // "util.Rowset" of the character's orders, or null.
    PyRep* GetCharOrders(uint32_t charID);
    // "dbutil.CRowset"s of the stored daily history and of the days still in the
    // transactions (buyers' rows only), or null.
    PyRep* GetOldPriceHistory(uint32_t regionID, uint32_t typeID);
    PyRep* GetNewPriceHistory(uint32_t regionID, uint32_t typeID);
    // "util.FilterRowset" of the market groups by parent, each with the types of its
    // whole subtree; or null.
    PyRep* GetMarketGroups();
    // Moves the buyers' rows of the days before the last five into market_history_old,
    // one row per region, type and day (merged into a day already kept), and deletes every
    // older row; one transaction.
    bool BuildOldPriceHistory(uint64_t now);
    // "util.Rowset" of the character's trade rows that pass the filters: typeID 0 any
    // type, maxPrice 0 no upper bound, buySell -1 both sides; or null.
    PyRep* GetTransactions(uint32_t clientID, uint32_t typeID, uint32_t quantity, double minPrice, double maxPrice,
                           uint64_t fromDate, int32_t buySell);

    // Bills: "util.Rowset"s, or null.
    PyRep* GetBillTypes();
    PyRep* GetCorporationBills(uint32_t corporationID, bool payable);

protected:
    uint32_t _FindOrder(const char* query, uint32_t typeID, uint32_t stationID, uint32_t quantity, double price);
    PyRep* _GetAsks(const char* column, uint32_t id);
    PyRep* _QueryRowset(const char* query, uint32_t id);
};

#endif
