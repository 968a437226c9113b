#ifndef QAX_QAXSERVER_MARKET_MARKETDB_H
#define QAX_QAXSERVER_MARKET_MARKETDB_H

#include <cstdint>
#include <vector>

#include "qax-server/core/ServiceDB.h"
#include "qax-server/market/MarketBook.h"

class PyRep;

// The market's database access: orders, trade records, the read side (asks, order
// books, price history, market groups) and bills. Holds no state; every value it writes
// into SQL is a number. Failures are logged under MARKET__ERROR.
class MarketDB : public ServiceDB
{
public:
    // One day in file-time units.
    static const uint64_t kDay = 864000000000ULL;

    // Every stored order, and the types of the columns of an order row (MarketOrderRow)
    // as the database gives them; false when the query fails.
    bool LoadOrders(std::vector<MarketOrder>& into, OrderRowTypes& rowTypes);
    // Inserts the order and fills in its id, its issue time and its price as stored;
    // false on failure.
    bool StoreOrder(MarketOrder& order);
    // A price as the column keeps it: written with six decimals.
    static double StoredPrice(double price);

    // The statements of an order's change, queued in the caller's transaction: each must
    // find the order as the book holds it, or the transaction fails.
    bool AlterOrderQuantity(uint32_t orderID, uint32_t volRemaining, uint32_t wasRemaining);
    bool AlterOrderPrice(uint32_t orderID, double price);
    bool DeleteOrder(uint32_t orderID);

    // The wallet of a character that no client holds, with its journal row (payer, the
    // order's id): both queued. NPC owners have no wallet: nothing is written for them.
    bool PayCharacter(uint32_t characterID, double amount, uint32_t refTypeID, uint32_t payer, uint32_t orderID,
                      uint32_t accountKey);
    // One row of a trade, queued; transactionType 0 for the seller's row, 1 for the buyer's.
    bool RecordTransaction(uint32_t typeID, uint32_t quantity, double price, int32_t transactionType,
                           uint32_t clientID, uint32_t regionID, uint32_t stationID);

    // "util.IndexRowset" by typeID of the cheapest sell order of each type there, or null.
    PyRep* GetStationAsks(uint32_t stationID);
    PyRep* GetSystemAsks(uint32_t solarSystemID);
    PyRep* GetRegionBest(uint32_t regionID);
    // [sell orders, buy orders] of the type in the region, as two CRowsets by price and
    // then order id; or null.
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
    PyRep* _GetAsks(const char* column, uint32_t id);
    PyRep* _QueryRowset(const char* query, uint32_t id);
};

#endif
