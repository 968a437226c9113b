/*
 * Holds market orders in memory and turns them into packed database rows. mOrders owns the orders
 * by ID, and three indexes point back to them by ID: by station and by region, each with type and
 * side and sorted by price, and by character. Put and Remove keep all four in step, and the
 * searches rely on that, since they look up each indexed ID with at(), which throws if the order
 * is gone.
 */
#include "qax-server/market/MarketBook.h"

#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/python/classes/PyDatabase.h"

// The position is the contract: column i here, types[i] and values[i] in FillMarketOrderRow must
// all describe the same field.
const char* const kOrderRowColumns[14] = {"price",    "volRemaining", "typeID",   "range",     "orderID",
                                          "volEntered", "minVolume",  "bid",      "issued",    "duration",
                                          "stationID", "regionID",    "solarSystemID", "jumps"};

DBRowDescriptor* NewOrderRowHeader(const OrderRowTypes& types)
{
    DBRowDescriptor* header = new DBRowDescriptor();
    for (size_t i = 0; i < types.size(); ++i)
        header->AddColumn(kOrderRowColumns[i], types[i]);
    return header;
}

PyPackedRow* MarketOrderRow(const MarketOrder& order, const OrderRowTypes& types)
{
    PyPackedRow* row = new PyPackedRow(NewOrderRowHeader(types));
    FillMarketOrderRow(order, types, row);
    return row;
}

void FillMarketOrderRow(const MarketOrder& order, const OrderRowTypes& types, PyPackedRow* row)
{
    // Slot 0 is only a filler that keeps the other positions aligned. The price is a double and
    // would lose its fraction in an int64_t, so it is written separately below.
    const int64_t values[14] = {0,
                                order.volRemaining,
                                order.typeID,
                                order.range,
                                order.orderID,
                                order.volEntered,
                                order.minVolume,
                                order.bid ? 1 : 0,
                                static_cast<int64_t>(order.issued),
                                order.duration,
                                order.stationID,
                                order.regionID,
                                order.solarSystemID,
                                order.jumps};
    row->SetField(0u, new PyFloat(order.price));
    for (uint32_t i = 1; i < types.size(); ++i)
        row->SetField(i, DBNumberToPyRep(types[i], values[i]));
}

// Replaces the whole book. If an order ID occurs twice in the input, the later entry wins, because
// Put replaces the earlier one.
void MarketBook::Assign(const std::vector<MarketOrder>& orders)
{
    mOrders.clear();
    mByStation.clear();
    mByRegion.clear();
    mByCharacter.clear();
    for (const MarketOrder& order : orders)
        Put(order);
}

// Adds an order to the three indexes or takes it out. For removal, the order must carry the same
// price, station, region, type, side and character it was indexed with, or its old entries are not
// found and stay behind.
void MarketBook::_Index(const MarketOrder& order, bool add)
{
    // Pairing the price with the order ID lets several orders share one price without one
    // displacing another.
    const std::pair<double, uint32_t> at(order.price, order.orderID);
    const Key station(order.stationID, order.typeID, order.bid), region(order.regionID, order.typeID, order.bid);
    if (add) {
        mByStation[station].insert(at);
        mByRegion[region].insert(at);
        mByCharacter[order.charID].insert(order.orderID);
        return;
    }
    // Empty sets go, so that the maps hold only what is there.
    auto erase = [&at](std::map<Key, Prices>& index, const Key& key) {
        auto found = index.find(key);
        if (found == index.end())
            return;
        found->second.erase(at);
        if (found->second.empty())
            index.erase(found);
    };
    erase(mByStation, station);
    erase(mByRegion, region);
    auto mine = mByCharacter.find(order.charID);
    if (mine != mByCharacter.end()) {
        mine->second.erase(order.orderID);
        if (mine->second.empty())
            mByCharacter.erase(mine);
    }
}

// Adds an order or replaces the one with the same ID. When volRemaining drops from 100 to 40, only
// the stored copy changes; when the price goes from 5 to 6, the entry (5, ID) must leave the
// indexes and (6, ID) enter. The argument must not refer to the book's own stored order, since
// Remove would destroy it before it is copied.
void MarketBook::Put(const MarketOrder& order)
{
    auto found = mOrders.find(order.orderID);
    // A change of what the indexes hold moves it; any other change is made in place.
    if (found != mOrders.end() && found->second.price == order.price && found->second.charID == order.charID &&
        found->second.stationID == order.stationID && found->second.regionID == order.regionID &&
        found->second.typeID == order.typeID && found->second.bid == order.bid) {
        found->second = order;
        return;
    }
    // Does nothing for a new ID; for a known one it clears the old index entries while the old
    // values are still stored.
    Remove(order.orderID);
    mOrders[order.orderID] = order;
    _Index(order, true);
}

void MarketBook::Remove(uint32_t orderID)
{
    auto found = mOrders.find(orderID);
    if (found == mOrders.end())
        return;
    // The indexes go first, because their keys are worked out from the stored order that the next
    // step destroys. An unknown ID has already returned without effect.
    _Index(found->second, false);
    mOrders.erase(found);
}

// Returns null for an unknown ID. The pointer leads into the book, so don't keep it across Put,
// Remove or Assign; the same goes for the pointers from BestSell, BestBuy and Side.
const MarketOrder* MarketBook::Find(uint32_t orderID) const
{
    auto found = mOrders.find(orderID);
    return found != mOrders.end() ? &found->second : nullptr;
}

// Finds the cheapest sell order at the station, at or below price, that can fill the whole
// quantity alone; volumes of several orders are not added up. With a limit of 12 and a quantity of
// 20, an order at 10 with 5 left is skipped and one at 11 with 50 left is returned.
const MarketOrder* MarketBook::BestSell(uint32_t stationID, uint32_t typeID, double price, uint32_t quantity) const
{
    auto prices = mByStation.find(Key(stationID, typeID, false));
    if (prices == mByStation.end())
        return nullptr;
    for (const auto& at : prices->second) {
        // Prices ascend, so each later order is too dear as well.
        if (at.first > price)
            break;
        const MarketOrder& order = mOrders.at(at.second);
        if (order.volRemaining >= quantity)
            return &order;
    }
    return nullptr;
}

// The mirror of BestSell: walks from the highest price down and stops at the first bid below
// price, so the seller gets the best bid that takes the whole quantity.
const MarketOrder* MarketBook::BestBuy(uint32_t stationID, uint32_t typeID, double price, uint32_t quantity) const
{
    auto prices = mByStation.find(Key(stationID, typeID, true));
    if (prices == mByStation.end())
        return nullptr;
    for (auto at = prices->second.rbegin(); at != prices->second.rend(); ++at) {
        if (at->first < price)
            break;
        const MarketOrder& order = mOrders.at(at->second);
        if (order.volRemaining >= quantity)
            return &order;
    }
    return nullptr;
}

// Lists one side of a region's market for a type by ascending price, for bids too, so the best bid
// comes last. Empty if there are no orders.
std::vector<const MarketOrder*> MarketBook::Side(uint32_t regionID, uint32_t typeID, bool bid) const
{
    std::vector<const MarketOrder*> side;
    auto prices = mByRegion.find(Key(regionID, typeID, bid));
    if (prices == mByRegion.end())
        return side;
    side.reserve(prices->second.size());
    for (const auto& at : prices->second)
        side.push_back(&mOrders.at(at.second));
    return side;
}

uint32_t MarketBook::CountOf(uint32_t charID) const
{
    auto mine = mByCharacter.find(charID);
    return mine != mByCharacter.end() ? static_cast<uint32_t>(mine->second.size()) : 0;
}

// Returns a copy of the IDs, so the caller can remove orders from the book while going through the
// list.
std::vector<uint32_t> MarketBook::OrdersOf(uint32_t charID) const
{
    auto mine = mByCharacter.find(charID);
    if (mine == mByCharacter.end())
        return std::vector<uint32_t>();
    return std::vector<uint32_t>(mine->second.begin(), mine->second.end());
}
