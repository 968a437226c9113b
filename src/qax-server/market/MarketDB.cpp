/*
 * Turns market requests into SQL on the shared database connection: orders and trades are written
 * here, and order books, price histories, transactions, bills and the market group tree are read
 * back as Python values. When a statement fails, the error is logged and the writers return false,
 * the readers a null pointer. An order's row is created by StoreOrder, which obtains its ID,
 * changed by AlterOrderQuantity and AlterOrderPrice and ended by DeleteOrder. Trades kept by
 * RecordTransaction feed GetNewPriceHistory until BuildOldPriceHistory folds past days into the
 * table that GetOldPriceHistory reads.
 */
#include "qax-server/market/MarketDB.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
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

// The columns of an order as the order book and the order notifications carry it
// (kOrderRowColumns).
#define QAX_ORDER_ROW_COLUMNS                                                                              \
    "price, volRemaining, typeID, `range`, orderID, volEntered, minVolume, bid, issued, duration, stationID, " \
    "regionID, solarSystemID, jumps"

// The day of a file time column, as SQL: the UTC midnight at or before it.
// (A format text: the modulo sign is doubled.)
#define QAX_DAY_OF(column) column "-(" column "%%864000000000)"

// The DBcore instance must exist before the first query, since its pointer is dereferenced here.
DBcore& DB() { return *DBcore::get(); }

}  // namespace

/************************************************************************/
/* Orders                                                               */
/************************************************************************/
bool MarketDB::LoadOrders(std::vector<MarketOrder>& into, OrderRowTypes& rowTypes)
{
    // The select puts the shared order columns first and the four server-side ones (charID,
    // accountID, isCorp, itemID) after them, and the reads below go by position. A column added to
    // the macro shifts each index from 14 on.
    DBResultSet res;
    if (!DB().RunQuery(res, "SELECT " QAX_ORDER_ROW_COLUMNS ", charID, accountID, isCorp, itemID FROM market_orders")) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    // The outputs are cleared only once the query has succeeded, so a failed load leaves both as
    // the caller passed them.
    rowTypes.clear();
    // Only the 14 columns of QAX_ORDER_ROW_COLUMNS have their types kept, because these are the
    // ones an encoded order row shows. The types come from the result itself and are therefore
    // known even when the table holds no orders.
    for (uint32_t i = 0; i < 14; ++i)
        rowTypes.push_back(res.ColumnType(i));
    into.clear();
    into.reserve(res.GetRowCount());
    DBRowView row;
    while (res.GetRow(row)) {
        MarketOrder o;
        o.price = row.GetDouble(0);
        o.volRemaining = row.GetUInt(1);
        o.typeID = row.GetUInt(2);
        o.range = row.GetUInt(3);
        o.orderID = row.GetUInt(4);
        o.volEntered = row.GetUInt(5);
        o.minVolume = row.GetUInt(6);
        o.bid = row.GetInt(7) != 0;
        o.issued = row.GetUInt64(8);
        o.duration = row.GetUInt(9);
        o.stationID = row.GetUInt(10);
        o.regionID = row.GetUInt(11);
        o.solarSystemID = row.GetUInt(12);
        o.jumps = row.GetUInt(13);
        o.charID = row.GetUInt(14);
        o.accountID = row.GetUInt(15);
        o.isCorp = row.GetInt(16) != 0;
        o.itemID = row.GetUInt(17);
        into.push_back(o);
    }
    return true;
}

// Gives the price as it reads after being printed with the six decimals of %f, the format the
// statements here use for an order's price. For example 0.1234567 becomes 0.123457. Keeping this
// value in memory lets a later comparison with the stored price be exact.
double MarketDB::StoredPrice(double price)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", price);
    return std::strtod(text, nullptr);
}

// Changes the order it is given: the price becomes its stored form, the issue time becomes now,
// and the ID is filled in by the insert. The caller must use the order as it is after the call,
// not a copy made before.
bool MarketDB::StoreOrder(MarketOrder& o)
{
    o.price = StoredPrice(o.price);
    o.issued = GetFileTimeNow();
    DBErrorInfo err;
    // The ID is needed at once, for the wallet journal and the order book, so this insert asks for
    // it directly. The escrow column is written as 0 even for a buy order; the amount held is
    // worked out from the remaining volume and the price instead.
    if (!DB().RunStatementInsertID(
            err, o.orderID,
            "INSERT INTO market_orders (typeID, charID, regionID, stationID, `range`, bid, price, volEntered,"
            " volRemaining, issued, orderState, minVolume, contraband, accountID, duration, isCorp, solarSystemID,"
            " escrow, jumps, itemID) VALUES (%u, %u, %u, %u, %u, %d, %f, %u, %u, %" PRIu64
            ", 1, %u, 0, %u, %u, %d, %u, 0, %u, %u)",
            o.typeID, o.charID, o.regionID, o.stationID, o.range, o.bid ? 1 : 0, o.price, o.volEntered, o.volRemaining,
            o.issued, o.minVolume, o.accountID, o.duration, o.isCorp ? 1 : 0, o.solarSystemID, o.jumps, o.itemID)) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    // An ID of 0 counts as a failure, since the order could not be found again by it.
    return o.orderID != 0;
}

// The old volume is part of the condition, so the change applies only to the state the caller
// worked from. Going from 100 to 70, the row matches only while it still holds 100; if something
// else has already lowered it, no row is altered.
bool MarketDB::AlterOrderQuantity(uint32_t orderID, uint32_t volRemaining, uint32_t wasRemaining)
{
    DBErrorInfo err;
    if (!DB().QueueStatementOneRow(err,
                                   "UPDATE market_orders SET volRemaining = %u WHERE orderID = %u AND volRemaining = %u",
                                   volRemaining, orderID, wasRemaining)) {
        QLOG(MARKET__ERROR, "Error in query: %s.", err.c_str());
        return false;
    }
    return true;
}

// Expects a price that has been through StoredPrice, so that the row and the order in memory hold
// the same number.
bool MarketDB::AlterOrderPrice(uint32_t orderID, double price)
{
    DBErrorInfo err;
    if (!DB().QueueStatementOneRow(err, "UPDATE market_orders SET price = %f WHERE orderID = %u", price, orderID)) {
        QLOG(MARKET__ERROR, "Error in query: %s.", err.c_str());
        return false;
    }
    return true;
}

bool MarketDB::DeleteOrder(uint32_t orderID)
{
    DBErrorInfo err;
    if (!DB().QueueStatementOneRow(err, "DELETE FROM market_orders WHERE orderID = %u", orderID)) {
        QLOG(MARKET__ERROR, "Error in query: %s.", err.c_str());
        return false;
    }
    return true;
}

// Pays a character whose wallet is in its database row only. A wallet that is also in memory must
// be changed there instead, or the two would disagree.
bool MarketDB::PayCharacter(uint32_t characterID, double amount, uint32_t refTypeID, uint32_t payer, uint32_t orderID,
                            uint32_t accountKey)
{
    DBErrorInfo err;
    // The balance has to be raised before the journal row is inserted, because the insert selects
    // the balance from the same row and must find the new one. With a balance of 100.00 and an
    // amount of 75.00, the journal shows 175.00. An ID without a character row matches in neither
    // statement, and the call still succeeds.
    if (!DB().QueueStatement(err, "UPDATE character_ SET balance=balance+%.2f WHERE characterID=%u", amount,
                             characterID) ||
        // The journal row takes the new balance from the row itself; without a row, none is written.
        !DB().QueueStatement(err,
                             "INSERT INTO market_journal (characterID, refID, transDate, refTypeID, ownerID1,"
                             " ownerID2, argID1, accountID, accountKey, amount, balance, reason)"
                             " SELECT characterID, NULL, %" PRIu64 ", %u, %u, characterID, '%u', accountID, %u,"
                             " %.17g, balance, '' FROM character_ WHERE characterID = %u",
                             GetFileTimeNow(), refTypeID, payer, orderID, accountKey, amount, characterID)) {
        QLOG(SERVICE__ERROR, "Error in query : %s", err.c_str());
        return false;
    }
    return true;
}

// Records one side of a trade, so a trade needs two calls: type 0 for the one who sold and type 1
// for the one who bought, each with its own clientID. The price histories read only the rows of
// type 1, which makes a trade count once.
bool MarketDB::RecordTransaction(uint32_t typeID, uint32_t quantity, double price, int32_t transactionType,
                                 uint32_t clientID, uint32_t regionID, uint32_t stationID)
{
    DBErrorInfo err;
    if (!DB().QueueStatement(err,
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
    // The text is used as a format with the ID as its single argument, so a query passed here
    // needs exactly one %u and any literal percent sign doubled.
    DBResultSet res;
    if (!DB().RunQuery(res, query, id)) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

// The column name is pasted into the statement as it is, not as a value, so it must come from the
// code and not from a request. The three callers below pass fixed names.
PyRep* MarketDB::_GetAsks(const char* column, uint32_t id)
{
    // Per type the cheapest sell order of the place (the oldest among equals), with its own
    // volume and station. Grouped by the leading columns of the place's index, the minimum of
    // each type is read from the index's first entry of the type, and the order by one more
    // lookup: the cost follows the number of types, not of orders.
    std::string query;
    // With orders 7 and 9 at 5.00 and order 8 at 6.00 for one type, the inner select yields 5.00
    // and the correlated one picks 7, the lowest ID at that price. The price is compared with a
    // minimum taken from the same column, so the equality is exact.
    FormatString(query,
                 "SELECT o.typeID, o.price, o.volRemaining, o.stationID"
                 " FROM (SELECT typeID, MIN(price) AS price FROM market_orders WHERE %s=%u AND bid=0"
                 " GROUP BY %s, bid, typeID) AS best"
                 " JOIN market_orders AS o ON o.orderID = (SELECT c.orderID FROM market_orders AS c"
                 " WHERE c.%s=%u AND c.bid=0 AND c.typeID=best.typeID AND c.price=best.price"
                 " ORDER BY c.orderID LIMIT 1)",
                 column, id, column, column, id);
    DBResultSet res;
    // The statement is already complete, so it goes in as an argument of "%s" and is not read as a
    // format a second time.
    if (!DB().RunQuery(res, "%s", query.c_str())) {
        QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    // The join leaves one row for each type, which is what allows typeID to serve as the index.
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
        // Equal prices are ordered by ID, so the older order comes first and the rows keep a
        // stable order between calls. Both halves are sorted by rising price, the buy orders too.
        DBResultSet res;
        if (!DB().RunQuery(res,
                           "SELECT " QAX_ORDER_ROW_COLUMNS
                           " FROM market_orders WHERE regionID=%u AND bid=%d AND typeID=%u ORDER BY price, orderID",
                           regionID, bid, typeID)) {
            QLOG_FN(MARKET__ERROR, "Error in query: %s", res.error.c_str());
            // A failure on the buy side also gives up the sell rows already in the list; the
            // caller gets both halves or nothing.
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

// Reads finished days as BuildOldPriceHistory stored them. The columns have the same names and
// order as those of GetNewPriceHistory, so both halves of the history have one layout.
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

// Works the daily figures out from the single trades on each call. This stays affordable because
// BuildOldPriceHistory moves older days out of the table.
PyRep* MarketDB::GetNewPriceHistory(uint32_t regionID, uint32_t typeID)
{
    DBResultSet res;
    // A sum of integers is a DECIMAL in MySQL, so the volume is cast back to an integer. The
    // average is taken over trades and not weighted by their quantity: 1 unit at 10 and 99 units
    // at 20 give 15.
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
    // The recursion finishes all children before the group hands its own set upward. If groups 4
    // and 5 hold types 10 and 11 and both lie under 2, then 2 has gained 10 and 11 by the time it
    // passes its set to its own parent.
    auto children = parentChild.find(group);
    if (children != parentChild.end())
        for (int32_t child : children->second)
            PropagateItems(types, childParent, parentChild, child, seen);
    // -1 stands for the place above the top groups. It is only the starting point and has no
    // parent to pass types to.
    if (group == -1)
        return;
    auto parent = childParent.find(group);
    if (parent == childParent.end()) {
        QLOG_FN(MARKET__ERROR, "Failed to find parent group in parentChild for %d", group);
        return;
    }
    // The iterator stays valid when types[parent] adds an entry below, because inserting into a
    // std::map does not move its other elements. A group without types anywhere beneath it has no
    // entry and passes nothing on.
    auto own = types.find(group);
    if (parent->second != -1 && own != types.end())
        types[parent->second].insert(own->second.begin(), own->second.end());
}

}  // namespace

PyRep* MarketDB::GetMarketGroups()
{
    // All three queries run before the first Python object is made, so the early returns have
    // nothing to release.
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
        // A missing parent is mapped to -1, which puts the top groups under one common key from
        // which the walk can start.
        const int32_t parent = row.IsNull(1) ? -1 : row.GetInt(1);
        childParent[group] = parent;
        parentChild[parent].insert(group);
    }
    std::set<int32_t> seen;
    // Only groups connected to -1 are visited; a group whose chain of parents does not end there
    // keeps just its own types.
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
        // The set gives the types in rising order and without duplicates, including those gained
        // from subgroups.
        auto own = types.find(entry.marketGroupID);
        if (own != types.end())
            entry.types.assign(own->second.begin(), own->second.end());
        entry.dataID = 0;
        if (entry.parentGroupID == -1) {
            topGroups->AddItem(entry.Encode());
            continue;
        }
        // The reference is to the map's own slot, so the new list assigned below is also stored in
        // byParent. The slot starts as null when the parent is met for the first time.
        PyList*& list = byParent[entry.parentGroupID];
        if (list == nullptr)
            list = new PyList();
        list->AddItem(entry.Encode());
    }
    PyDict* items = new PyDict();
    for (const auto& group : byParent)
        items->SetItem(new PyInt(group.first), group.second);
    // The top groups are filed under None, not under -1, and this entry is present even when there
    // are none.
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

// Turns past days into one row per region, type and day and removes the trades they came from.
// Running it again is harmless to the figures, since trades already counted are no longer in the
// table.
bool MarketDB::BuildOldPriceHistory(uint64_t now)
{
    // Cuts to today's midnight and goes back five whole days. On day 20 the cutoff is the start of
    // day 15: day 14 and earlier are folded in, while days 15 to 20 stay as single trades.
    const uint64_t cutoff = now - now % kDay - 5 * kDay;
    // The insert and the delete belong together: a delete alone would lose trades, and an insert
    // alone would count them again on the next run.
    DBTransaction transaction;
    DBErrorInfo err;
    // MySQL applies the assignments from left to right, so avgPrice must come before orders while
    // orders still holds the old count. An average of 10 over 2 trades joined by one trade at 16
    // gives (10*2 + 16*1) / 3 = 12. The delete uses the same day limit but takes rows of both
    // types, although only type 1 is summed.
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
    // Some filters are passed twice so that the statement itself can switch them off: a typeID of
    // 0 matches any type, a maxPrice of 0 means no upper limit, and a buySell of -1 takes both
    // directions. Quantity, minPrice and fromDate are plain lower bounds, so 0 leaves them open.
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
    // The flag picks both the table and the side the corporation must be on: debtor for what it
    // owes, creditor for what it is owed. The column lists are identical, so the caller gets the
    // same layout either way.
    if (payable)
        return _QueryRowset("SELECT billID, billTypeID, debtorID, creditorID, amount, dueDateTime, interest,"
                            " externalID, paid, externalID2 FROM billspayable WHERE debtorID = %u",
                            corporationID);
    return _QueryRowset("SELECT billID, billTypeID, debtorID, creditorID, amount, dueDateTime, interest,"
                        " externalID, paid, externalID2 FROM billsreceivable WHERE creditorID = %u",
                        corporationID);
}
