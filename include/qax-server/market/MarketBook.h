#ifndef QAX_QAXSERVER_MARKET_MARKETBOOK_H
#define QAX_QAXSERVER_MARKET_MARKETBOOK_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/database/dbtype.h"

class DBRowDescriptor;
class PyPackedRow;
class PyRep;

// One stored order: its market_orders row.
struct MarketOrder {
    uint32_t orderID = 0;
    uint32_t typeID = 0;
    uint32_t charID = 0;
    uint32_t regionID = 0;
    uint32_t stationID = 0;
    uint32_t solarSystemID = 0;
    uint32_t range = 0;
    uint32_t volEntered = 0;
    uint32_t volRemaining = 0;
    uint32_t minVolume = 0;
    uint32_t duration = 0;
    uint32_t jumps = 1;
    uint32_t accountID = 0;
    // The goods a sell order holds; 0 for none (an order of the seed: its goods are made
    // when they are sold).
    uint32_t itemID = 0;
    uint64_t issued = 0;
    double price = 0.0;
    bool bid = false;
    bool isCorp = false;
};

// The types of the columns of an order row (MarketOrderRow), as the database gives them.
typedef std::vector<DBTYPE> OrderRowTypes;

// The order's row as the order lists and the order notifications carry it: price,
// volRemaining, typeID, range, orderID, volEntered, minVolume, bid, issued, duration,
// stationID, regionID, solarSystemID, jumps. A new tree.
PyPackedRow* MarketOrderRow(const MarketOrder& order, const OrderRowTypes& types);
// The same into a row of a new descriptor of those columns (NewOrderRowHeader).
void FillMarketOrderRow(const MarketOrder& order, const OrderRowTypes& types, PyPackedRow* row);
DBRowDescriptor* NewOrderRowHeader(const OrderRowTypes& types);
// The names of those columns, in that order.
extern const char* const kOrderRowColumns[14];

// Every stored order, with what the market looks them up by: the orders of a type at a
// station for matching, of a type in a region for the order lists, and the count of
// each character's. It holds plain values only, so a copy can live on another thread.
class MarketBook
{
public:
    void Assign(const std::vector<MarketOrder>& orders);
    // Adds the order, or replaces the one of its id.
    void Put(const MarketOrder& order);
    void Remove(uint32_t orderID);

    // Null when there is no such order.
    const MarketOrder* Find(uint32_t orderID) const;
    // The stored sell order a buy request takes: the cheapest at or below price that
    // covers the whole quantity, the oldest among equals; null when none.
    const MarketOrder* BestSell(uint32_t stationID, uint32_t typeID, double price, uint32_t quantity) const;
    // The stored buy order a sell request fills: the dearest at or above price that covers
    // the whole quantity, the newest among equals; null when none.
    const MarketOrder* BestBuy(uint32_t stationID, uint32_t typeID, double price, uint32_t quantity) const;
    // The orders of one side of a type in a region, by price and then order id.
    std::vector<const MarketOrder*> Side(uint32_t regionID, uint32_t typeID, bool bid) const;
    // How many orders the character has open, and which.
    uint32_t CountOf(uint32_t charID) const;
    std::vector<uint32_t> OrdersOf(uint32_t charID) const;
    size_t size() const { return mOrders.size(); }

private:
    // (station or region, type, side) -> (price, order id).
    typedef std::tuple<uint32_t, uint32_t, bool> Key;
    typedef std::set<std::pair<double, uint32_t>> Prices;

    void _Index(const MarketOrder& order, bool add);

    std::unordered_map<uint32_t, MarketOrder> mOrders;
    std::map<Key, Prices> mByStation;
    std::map<Key, Prices> mByRegion;
    std::unordered_map<uint32_t, std::set<uint32_t>> mByCharacter;
};

#endif
