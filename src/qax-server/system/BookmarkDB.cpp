/*
 * Stores, reads, changes and deletes bookmarks and works out the ids and type ids they need.
 * Methods return false, null or 0 when a query fails, and results passed by reference are to be
 * used after a true return. Saving picks a free id first and then inserts under it. Deleting and
 * renaming name the owner in the condition, so bookmarks of another owner aren't touched.
 */
#include "qax-server/system/BookmarkDB.h"

#include <cinttypes>
#include <limits>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/utils/StrUtils.h"
#include "qax-common/database/QAXDBUtils.h"

namespace {

// Compared with the groupID of the item's type in FindBookmarkTypeID, where a match makes the
// station's own type id the result.
const uint32_t kStationGroup = 15;
// What a bookmark at an item that is no station shows.
const uint32_t kItemBookmarkType = 5;

}  // namespace

PyObject* BookmarkDB::GetBookmarks(uint32_t ownerID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT bookmarkID, ownerID, itemID, typeID, flag, memo, created, x, y, z, locationID"
                                 " FROM bookmarks WHERE ownerID = %u",
                                 ownerID)) {
        sLog.Error("BookmarkDB::GetBookmarks()", "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

bool BookmarkDB::GetNextAvailableBookmarkID(uint32_t& bookmarkID)
{
    // 0 when it is free, else the first id after a used one that is free.
    DBResultSet res;
    // The self join finds used ids whose successor is unused, and the smallest of these plus one
    // is the answer. With 0, 1, 2 and 5 in use, 2 and 5 have no successor, so the result is 3.
    // With 3 and 4 in use, 0 itself is free and is returned. The separate test for 0 is needed
    // because the join can only offer ids that follow a used one. An empty table also gives 0.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT CAST(IF(EXISTS(SELECT 1 FROM bookmarks WHERE bookmarkID = 0),"
                                 " (SELECT MIN(b.bookmarkID) + 1 FROM bookmarks b"
                                 " LEFT JOIN bookmarks n ON n.bookmarkID = b.bookmarkID + 1"
                                 " WHERE n.bookmarkID IS NULL), 0) AS UNSIGNED)")) {
        sLog.Error("BookmarkDB::GetNextAvailableBookmarkID()", "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    // The id is read as 64 bits because the sum can pass the 32-bit range: if the first gap lies
    // after 4294967295, the query gives 4294967296, which the cast below would turn into 0.
    if (!res.GetRow(row) || row.IsNull(0) || row.GetUInt64(0) > std::numeric_limits<uint32_t>::max()) {
        sLog.Error("BookmarkDB::GetNextAvailableBookmarkID()", "No bookmark id is free.");
        return false;
    }
    bookmarkID = static_cast<uint32_t>(row.GetUInt64(0));
    return true;
}

// Looks for the item among the entities first and in the map data second. 0 means that the id is
// in neither table or that a query failed.
uint32_t BookmarkDB::FindBookmarkTypeID(uint32_t itemID)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT e.typeID, t.groupID FROM entity e LEFT JOIN invTypes t ON t.typeID = e.typeID"
                                 " WHERE e.itemID = %u",
                                 itemID)) {
        sLog.Error("BookmarkDB::FindBookmarkTypeID()", "Error in query: %s", res.error.c_str());
        return 0;
    }
    // A row here settles the matter without the second query. A station gives its own type id, and
    // anything else gives 5. The left join yields a NULL group when the type isn't in invTypes,
    // and the NULL test sends that case to 5 as well.
    if (res.GetRow(row))
        return !row.IsNull(1) && row.GetUInt(1) == kStationGroup ? row.GetUInt(0) : kItemBookmarkType;

    // Reached when the entity table has no such item. Here the type id is returned as stored,
    // whatever the group.
    if (!DBcore::get()->RunQuery(res, "SELECT typeID, groupID FROM mapDenormalize WHERE itemID = %u", itemID)) {
        sLog.Error("BookmarkDB::FindBookmarkTypeID()", "Error in query: %s", res.error.c_str());
        return 0;
    }
    return res.GetRow(row) ? row.GetUInt(0) : 0;
}

bool BookmarkDB::GetBookmarkInformation(uint32_t bookmarkID, BookmarkData& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT ownerID, itemID, typeID, flag, memo, created, x, y, z, locationID"
                                 " FROM bookmarks WHERE bookmarkID = %u",
                                 bookmarkID)) {
        sLog.Error("BookmarkDB::GetBookmarkInformation()", "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    // An unknown id returns false without a log line, and into keeps its former contents.
    if (!res.GetRow(row))
        return false;
    into.ownerID = row.GetUInt(0);
    into.itemID = row.GetUInt(1);
    into.typeID = row.GetUInt(2);
    into.flag = row.GetUInt(3);
    // The column length is passed along, so a memo that holds a zero byte isn't cut off there. A
    // NULL memo has no text to copy from and becomes an empty string.
    into.memo = row.IsNull(4) ? "" : std::string(row.GetText(4), row.ColumnLength(4));
    into.created = row.GetUInt64(5);
    into.x = row.GetDouble(6);
    into.y = row.GetDouble(7);
    into.z = row.GetDouble(8);
    into.locationID = row.GetUInt(9);
    return true;
}

bool BookmarkDB::CountBookmarks(uint32_t ownerID, uint32_t& count)
{
    return CountRowsOf("bookmarks", "ownerID", ownerID, count);
}

bool BookmarkDB::SaveNewBookmarkToDatabase(uint32_t& bookmarkID, const BookmarkData& b)
{
    // Writes the chosen id straight into the caller's variable. It stays there even if the insert
    // below fails, so the return value decides whether the id belongs to a stored bookmark.
    if (!GetNextAvailableBookmarkID(bookmarkID))
        return false;
    std::string memo;
    // The memo is free text placed between quotes in the statement, so quotes inside it have to be
    // escaped or they would end the string early.
    DBcore::get()->Escape(memo, b.memo);
    DBErrorInfo err;
    // Coordinates are written with six decimals, so 12.3456789 is stored as 12.345679. PRIu64
    // supplies the right conversion for the 64-bit created value on the platform at hand.
    if (!DBcore::get()->RunStatement(err,
                                     "INSERT INTO bookmarks (bookmarkID, ownerID, itemID, typeID, flag, memo, created,"
                                     " x, y, z, locationID) VALUES (%u, %u, %u, %u, %u, '%s', %" PRIu64
                                     ", %.6f, %.6f, %.6f, %u)",
                                     bookmarkID, b.ownerID, b.itemID, b.typeID, b.flag, memo.c_str(), b.created, b.x,
                                     b.y, b.z, b.locationID)) {
        sLog.Error("BookmarkDB::SaveNewBookmarkToDatabase()",
                   "Error in query, Bookmark content couldn't be saved: %s", err.c_str());
        return false;
    }
    return true;
}

bool BookmarkDB::DeleteBookmarksFromDatabase(uint32_t ownerID, const std::vector<int32_t>& bookmarkIDs)
{
    // The ids arrive signed and are converted one by one to unsigned, the form used for bookmark
    // ids in the rest of the code; -1 becomes 4294967295.
    const std::vector<uint32_t> ids(bookmarkIDs.begin(), bookmarkIDs.end());
    // The ids come as one or more list texts, with one DELETE run for each. The first failure ends
    // the loop with false, and the lists after it aren't tried. If there are no texts, no
    // statement runs and the result is true.
    for (const std::string& list : IDListTexts(ids)) {
        DBErrorInfo err;
        if (!DBcore::get()->RunStatement(err, "DELETE FROM bookmarks WHERE ownerID = %u AND bookmarkID IN (%s)",
                                         ownerID, list.c_str())) {
            sLog.Error("BookmarkDB::DeleteBookmarksFromDatabase()", "Error in query: %s", err.c_str());
            return false;
        }
    }
    return true;
}

bool BookmarkDB::UpdateBookmarkInDatabase(uint32_t bookmarkID, uint32_t ownerID, const std::string& memo)
{
    std::string escaped;
    DBcore::get()->Escape(escaped, memo);
    DBErrorInfo err;
    // Changes the memo and nothing else. If the id doesn't exist or belongs to another owner, the
    // statement matches no row, which SQL doesn't treat as an error, so true doesn't prove that a
    // bookmark was changed.
    if (!DBcore::get()->RunStatement(err, "UPDATE bookmarks SET memo = '%s' WHERE bookmarkID = %u AND ownerID = %u",
                                     escaped.c_str(), bookmarkID, ownerID)) {
        sLog.Error("BookmarkDB::UpdateBookmarkInDatabase()", "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}
