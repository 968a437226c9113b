#include "qax-server/market/MarketDB.h"

#include <cinttypes>
#include <map>
#include <set>
#include <string>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "common/utils/StrUtils.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/packets/Market.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {

// The columns of an order as the order book and the order notifications carry it.
#define QAX_ORDER_ROW_COLUMNS                                                                              \
    "price, volRemaining, typeID, `range`, orderID, volEntered, minVolume, bid, issued, duration, stationID, " \
    "regionID, solarSystemID, jumps"

// The day of a file time column, as SQL: the UTC midnight at or before it.
// (A format text: the modulo sign is doubled.)
#define QAX_DAY_OF(column) column "-(" column "%%864000000000)"

DBcore& DB() { return *DBcore::get(); }

}  // namespace

/************************************************************************/
/* Orders                                                               */
/************************************************************************/
uint32_t MarketDB::_FindOrder(const char* query, uint32_t typeID, uint32_t stationID, uint32_t quantity,
                              double price)
{
    DBResultSet res;
    if (!DB().RunQuery(res, query, stationID, typeID, quantity, price)) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return 0;
    }
    DBRowView row;
    return res.GetRow(row) ? row.GetUInt(0) : 0;
}

uint32_t MarketDB::FindSellOrder(uint32_t stationID, uint32_t typeID, double price, uint32_t quantity)
{
    return _FindOrder("SELECT orderID FROM market_orders WHERE stationID=%u AND bid=0 AND typeID=%u"
                      " AND volRemaining >= %u AND price <= %f ORDER BY price ASC, orderID ASC LIMIT 1",
                      typeID, stationID, quantity, price);
}

uint32_t MarketDB::FindBuyOrder(uint32_t stationID, uint32_t typeID, double price, uint32_t quantity)
{
    // A seller takes the best offer that pays at least the asked price (the newest among equals: the
    // index read backwards).
    return _FindOrder("SELECT orderID FROM market_orders WHERE stationID=%u AND bid=1 AND typeID=%u"
                      " AND volRemaining >= %u AND price >= %f ORDER BY price DESC, orderID DESC LIMIT 1",
                      typeID, stationID, quantity, price);
}

bool MarketDB::GetOrderInfo(uint32_t orderID, OrderInfo& into)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRow(res, row,
                          "SELECT volRemaining, price, typeID, stationID, charID, bid, isCorp, regionID"
                          " FROM market_orders WHERE orderID=%u",
                          orderID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG(MARKET__ERROR, "Order %u not found.", orderID);
        else
            QLOG(MARKET__ERROR, "Error in query: %s.", res.error.c_str());
        return false;
    }
    into.orderID = orderID;
    into.volRemaining = row.GetUInt(0);
    into.price = row.GetDouble(1);
    into.typeID = row.GetUInt(2);
    into.stationID = row.GetUInt(3);
    into.charID = row.GetUInt(4);
    into.bid = row.GetInt(5) != 0;
    into.isCorp = row.GetInt(6) != 0;
    into.regionID = row.GetUInt(7);
    return true;
}

PyPackedRow* MarketDB::GetOrderRow(uint32_t orderID)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRow(res, row, "SELECT " QAX_ORDER_ROW_COLUMNS " FROM market_orders WHERE orderID=%u",
                          orderID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG_FN(MARKET__ERROR, "Order %u not found.", orderID);
        else
            QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBRowToPackedRow(row);
}

bool MarketDB::AlterOrderQuantity(uint32_t orderID, uint32_t volRemaining)
{
    DBErrorInfo err;
    if (!DB().RunStatement(err, "UPDATE market_orders SET volRemaining = %u WHERE orderID = %u", volRemaining,
                           orderID)) {
        QLOG(MARKET__ERROR, "Error in query: %s.", err.c_str());
        return false;
    }
    return true;
}

bool MarketDB::AlterOrderPrice(uint32_t orderID, double price)
{
    DBErrorInfo err;
    if (!DB().RunStatement(err, "UPDATE market_orders SET price = %f WHERE orderID = %u", price, orderID)) {
        QLOG(MARKET__ERROR, "Error in query: %s.", err.c_str());
        return false;
    }
    return true;
}

bool MarketDB::DeleteOrder(uint32_t orderID)
{
    DBErrorInfo err;
    uint32_t rows = 0;
    if (!DB().RunStatementAffectedRows(err, rows, "DELETE FROM market_orders WHERE orderID = %u", orderID)) {
        QLOG(MARKET__ERROR, "Error in query: %s.", err.c_str());
        return false;
    }
    return rows == 1;
}

uint32_t MarketDB::StoreOrder(const NewOrder& o)
{
    DBErrorInfo err;
    uint32_t orderID = 0;
    if (!DB().RunStatementInsertID(
            err, orderID,
            "INSERT INTO market_orders (typeID, charID, regionID, stationID, `range`, bid, price, volEntered,"
            " volRemaining, issued, orderState, minVolume, contraband, accountID, duration, isCorp, solarSystemID,"
            " escrow, jumps) VALUES (%u, %u, %u, %u, %u, %d, %f, %u, %u, %" PRIu64 ", 1, %u, 0, %u, %u, %d, %u, 0, 1)",
            o.typeID, o.charID, o.regionID, o.stationID, static_cast<uint32_t>(o.range) & 0xFF, o.bid ? 1 : 0,
            o.price, o.quantity, o.quantity, GetFileTimeNow(), o.minVolume, o.accountID,
            static_cast<uint32_t>(o.duration) & 0xFF, o.isCorp ? 1 : 0, o.solarSystemID)) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", err.c_str());
        return 0;
    }
    return orderID;
}

bool MarketDB::AddCharacterBalance(uint32_t characterID, double amount, bool& found, double& balance,
                                   uint32_t& accountID)
{
    DBErrorInfo err;
    uint32_t rows = 0;
    found = false;
    if (!DB().RunStatementAffectedRows(err, rows, "UPDATE character_ SET balance=balance+%.2f WHERE characterID=%u",
                                       amount, characterID)) {
        QLOG(SERVICE__ERROR, "Error in query : %s", err.c_str());
        return false;
    }
    if (rows == 0)
        return true;
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRow(res, row, "SELECT balance, accountID FROM character_ WHERE characterID=%u", characterID)) {
        QLOG(SERVICE__ERROR, "Error in query : %s", res.error.c_str());
        return false;
    }
    found = true;
    balance = row.GetDouble(0);
    accountID = row.GetUInt(1);
    return true;
}

bool MarketDB::RecordTransaction(uint32_t typeID, uint32_t quantity, double price, int32_t transactionType,
                                 uint32_t clientID, uint32_t regionID, uint32_t stationID)
{
    DBErrorInfo err;
    if (!DB().RunStatement(err,
                           "INSERT INTO market_transactions (transactionID, transactionDateTime, typeID, quantity,"
                           " price, transactionType, clientID, regionID, stationID, corpTransaction)"
                           " VALUES (NULL, %" PRIu64 ", %u, %u, %f, %d, %u, %u, %u, 0)",
                           GetFileTimeNow(), typeID, quantity, price, transactionType, clientID, regionID,
                           stationID)) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

/************************************************************************/
/* Queries                                                              */
/************************************************************************/
PyRep* MarketDB::_QueryRowset(const char* query, uint32_t id)
{
    DBResultSet res;
    if (!DB().RunQuery(res, query, id)) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

PyRep* MarketDB::_GetAsks(const char* column, uint32_t id)
{
    // Per type the cheapest sell order of the place (the oldest among equals), with its own
    // volume and station. Grouped by the leading columns of the place's index, the minimum of
    // each type is read from the index's first entry of the type, and the order by one more
    // lookup: the cost follows the number of types, not of orders.
    std::string query;
    FormatString(query,
                 "SELECT o.typeID, o.price, o.volRemaining, o.stationID"
                 " FROM (SELECT typeID, MIN(price) AS price FROM market_orders WHERE %s=%u AND bid=0"
                 " GROUP BY %s, bid, typeID) AS best"
                 " JOIN market_orders AS o ON o.orderID = (SELECT c.orderID FROM market_orders AS c"
                 " WHERE c.%s=%u AND c.bid=0 AND c.typeID=best.typeID AND c.price=best.price"
                 " ORDER BY c.orderID LIMIT 1)",
                 column, id, column, column, id);
    DBResultSet res;
    if (!DB().RunQuery(res, "%s", query.c_str())) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToIndexRowset(res, "typeID");
}

PyRep* MarketDB::GetStationAsks(uint32_t stationID) { return _GetAsks("stationID", stationID); }

PyRep* MarketDB::GetSystemAsks(uint32_t solarSystemID) { return _GetAsks("solarSystemID", solarSystemID); }

PyRep* MarketDB::GetRegionBest(uint32_t regionID) { return _GetAsks("regionID", regionID); }

PyRep* MarketDB::GetOrders(uint32_t regionID, uint32_t typeID)
{
    PyList* book = new PyList();
    // Sell orders first, then buy orders.
    for (int bid = 0; bid <= 1; ++bid) {
        DBResultSet res;
        if (!DB().RunQuery(res,
                           "SELECT " QAX_ORDER_ROW_COLUMNS
                           " FROM market_orders WHERE regionID=%u AND bid=%d AND typeID=%u",
                           regionID, bid, typeID)) {
            QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
            PyDecRef(book);
            return nullptr;
        }
        book->AddItem(DBResultToCRowset(res));
    }
    return book;
}

PyRep* MarketDB::GetCharOrders(uint32_t charID)
{
    return _QueryRowset("SELECT orderID, typeID, charID, regionID, stationID, `range`, bid, price, volEntered,"
                        " volRemaining, issued, orderState, minVolume, contraband, accountID, duration, isCorp,"
                        " solarSystemID, escrow FROM market_orders WHERE charID=%u",
                        charID);
}

PyRep* MarketDB::GetOldPriceHistory(uint32_t regionID, uint32_t typeID)
{
    DBResultSet res;
    if (!DB().RunQuery(res,
                       "SELECT historyDate, lowPrice, highPrice, avgPrice, volume, orders FROM market_history_old"
                       " WHERE regionID=%u AND typeID=%u ORDER BY historyDate",
                       regionID, typeID)) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToCRowset(res);
}

PyRep* MarketDB::GetNewPriceHistory(uint32_t regionID, uint32_t typeID)
{
    DBResultSet res;
    if (!DB().RunQuery(res,
                       "SELECT " QAX_DAY_OF("transactionDateTime") " AS historyDate, MIN(price) AS lowPrice,"
                       " MAX(price) AS highPrice, AVG(price) AS avgPrice,"
                       " CAST(SUM(quantity) AS UNSIGNED INTEGER) AS volume, COUNT(transactionID) AS orders"
                       " FROM market_transactions WHERE regionID=%u AND typeID=%u AND transactionType=1"
                       " GROUP BY historyDate ORDER BY historyDate",
                       regionID, typeID)) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToCRowset(res);
}

namespace {

// Children before parents: every group gains the types of its whole subtree. A group met
// twice (a cycle in the data) is passed over.
void PropagateItems(std::map<int32_t, std::set<int32_t>>& types, const std::map<int32_t, int32_t>& childParent,
                    const std::map<int32_t, std::set<int32_t>>& parentChild, int32_t group, std::set<int32_t>& seen)
{
    if (!seen.insert(group).second)
        return;
    auto children = parentChild.find(group);
    if (children != parentChild.end())
        for (int32_t child : children->second)
            PropagateItems(types, childParent, parentChild, child, seen);
    if (group == -1)
        return;
    auto parent = childParent.find(group);
    if (parent == childParent.end()) {
        QLOG_FN(MARKET__ERROR, "Failed to find parent group in parentChild for %d", group);
        return;
    }
    auto own = types.find(group);
    if (parent->second != -1 && own != types.end())
        types[parent->second].insert(own->second.begin(), own->second.end());
}

}  // namespace

PyRep* MarketDB::GetMarketGroups()
{
    std::map<int32_t, std::set<int32_t>> types;
    std::map<int32_t, int32_t> childParent;
    std::map<int32_t, std::set<int32_t>> parentChild;

    DBResultSet res;
    DBRowView row;
    if (!DB().RunQuery(res, "SELECT marketGroupID, typeID FROM invTypes WHERE marketGroupID IS NOT NULL"
                            " ORDER BY marketGroupID")) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    while (res.GetRow(row))
        types[row.GetInt(0)].insert(row.GetInt(1));

    if (!DB().RunQuery(res, "SELECT marketGroupID, parentGroupID FROM invMarketGroups")) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    while (res.GetRow(row)) {
        const int32_t group = row.GetInt(0);
        const int32_t parent = row.IsNull(1) ? -1 : row.GetInt(1);
        childParent[group] = parent;
        parentChild[parent].insert(group);
    }
    std::set<int32_t> seen;
    PropagateItems(types, childParent, parentChild, -1, seen);

    if (!DB().RunQuery(res, "SELECT marketGroupID, parentGroupID, marketGroupName, description, graphicID, hasTypes"
                            " FROM invMarketGroups")) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    // The rows under their parent, in the order the statement gives them.
    std::map<int32_t, PyList*> byParent;
    PyList* topGroups = new PyList();
    while (res.GetRow(row)) {
        MarketGroup_Entry entry;
        entry.marketGroupID = row.GetInt(0);
        entry.parentGroupID = row.IsNull(1) ? -1 : row.GetInt(1);
        entry.marketGroupName = row.GetString(2);
        entry.description = row.GetString(3);
        entry.graphicID = row.IsNull(4) ? -1 : row.GetInt(4);
        entry.hasTypes = row.GetInt(5);
        auto own = types.find(entry.marketGroupID);
        if (own != types.end())
            entry.types.assign(own->second.begin(), own->second.end());
        entry.dataID = 0;
        if (entry.parentGroupID == -1) {
            topGroups->AddItem(entry.Encode());
            continue;
        }
        PyList*& list = byParent[entry.parentGroupID];
        if (list == nullptr)
            list = new PyList();
        list->AddItem(entry.Encode());
    }
    PyDict* items = new PyDict();
    for (const auto& group : byParent)
        items->SetItem(new PyInt(group.first), group.second);
    items->SetItem(new PyNone(), topGroups);

    PyList* header = new PyList();
    for (const char* name : {"marketGroupID", "parentGroupID", "marketGroupName", "description", "graphicID",
                             "hasTypes", "types", "dataID"})
        header->AddItemString(name);
    PyDict* args = new PyDict();
    args->SetItemString("header", header);
    args->SetItemString("idName", new PyString("parentGroupID"));
    args->SetItemString("RowClass", new PyToken("util.Row"));
    args->SetItemString("idName2", new PyNone());
    args->SetItemString("items", items);
    return new PyObject("util.FilterRowset", args);
}

bool MarketDB::BuildOldPriceHistory(uint64_t now)
{
    const uint64_t cutoff = now - now % kDay - 5 * kDay;
    DBTransaction transaction;
    DBErrorInfo err;
    if (!DB().RunStatement(err,
                           "INSERT INTO market_history_old (regionID, typeID, historyDate, lowPrice, highPrice,"
                           " avgPrice, volume, orders) SELECT regionID, typeID,"
                           " " QAX_DAY_OF("transactionDateTime") " AS historyDate, MIN(price) AS lowPrice,"
                           " MAX(price) AS highPrice, AVG(price) AS avgPrice, SUM(quantity) AS volume,"
                           " COUNT(transactionID) AS orders FROM market_transactions"
                           " WHERE transactionType=1 AND " QAX_DAY_OF("transactionDateTime") " < %" PRIu64
                           " GROUP BY regionID, typeID, historyDate"
                           // A day already kept takes the new trades in.
                           " ON DUPLICATE KEY UPDATE"
                           " avgPrice = (avgPrice * orders + VALUES(avgPrice) * VALUES(orders)) / (orders + VALUES(orders)),"
                           " lowPrice = LEAST(lowPrice, VALUES(lowPrice)), highPrice = GREATEST(highPrice, VALUES(highPrice)),"
                           " volume = volume + VALUES(volume), orders = orders + VALUES(orders)",
                           cutoff) ||
        !DB().RunStatement(err,
                           "DELETE FROM market_transactions WHERE " QAX_DAY_OF("transactionDateTime") " < %" PRIu64,
                           cutoff) ||
        !transaction.Commit()) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

PyRep* MarketDB::GetTransactions(uint32_t clientID, uint32_t typeID, uint32_t quantity, double minPrice,
                                 double maxPrice, uint64_t fromDate, int32_t buySell)
{
    DBResultSet res;
    if (!DB().RunQuery(res,
                       "SELECT transactionID,transactionDateTime,typeID,quantity,price,transactionType,"
                       " 0 AS corpTransaction,clientID,stationID FROM market_transactions "
                       " WHERE clientID=%u AND (typeID=%u OR 0=%u) AND quantity>=%u AND price>=%f"
                       " AND (price<=%f OR 0=%f) AND transactionDateTime>=%" PRIu64
                       " AND (transactionType=%d OR -1=%d)",
                       clientID, typeID, typeID, quantity, minPrice, maxPrice, maxPrice, fromDate, buySell, buySell)) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

/************************************************************************/
/* Bills                                                                */
/************************************************************************/
PyRep* MarketDB::GetBillTypes()
{
    DBResultSet res;
    if (!DB().RunQuery(res, "SELECT billTypeID, billTypeName, description FROM billTypes")) {
        QLOG(DATABASE__ERROR, "Failed to query bill types: %s.", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

PyRep* MarketDB::GetCorporationBills(uint32_t corporationID, bool payable)
{
    if (payable)
        return _QueryRowset("SELECT billID, billTypeID, debtorID, creditorID, amount, dueDateTime, interest,"
                            " externalID, paid, externalID2 FROM billspayable WHERE debtorID = %u",
                            corporationID);
    return _QueryRowset("SELECT billID, billTypeID, debtorID, creditorID, amount, dueDateTime, interest,"
                        " externalID, paid, externalID2 FROM billsreceivable WHERE creditorID = %u",
                        corporationID);
}
