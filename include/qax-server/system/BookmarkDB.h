#ifndef QAX_QAXSERVER_SYSTEM_BOOKMARKDB_H
#define QAX_QAXSERVER_SYSTEM_BOOKMARKDB_H

#include <cstdint>
#include <string>
#include <vector>

class PyObject;

// One row of the bookmarks table.
struct BookmarkData {
    uint32_t ownerID = 0;
    uint32_t itemID = 0;
    uint32_t typeID = 0;
    uint32_t flag = 0;
    std::string memo;
    // A file time.
    uint64_t created = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    uint32_t locationID = 0;
};

// The characters' bookmarks. Every failed query is logged.
class BookmarkDB
{
public:
    // "util.Rowset" of the owner's bookmarks, or null.
    PyObject* GetBookmarks(uint32_t ownerID);
    // The lowest id no bookmark has, counting from 0; false when it cannot be read.
    bool GetNextAvailableBookmarkID(uint32_t& bookmarkID);
    // The type a bookmark at the item shows: a station's own type, 5 for any other item,
    // the map's type for a celestial, 0 when the id is found nowhere or a query fails.
    uint32_t FindBookmarkTypeID(uint32_t itemID);
    // False when no bookmark has the id or the query fails.
    bool GetBookmarkInformation(uint32_t bookmarkID, BookmarkData& into);
    // The owner's bookmarks; false when the query fails.
    bool CountBookmarks(uint32_t ownerID, uint32_t& count);
    // Picks the next id (stored into bookmarkID) and inserts the row; false when either fails.
    bool SaveNewBookmarkToDatabase(uint32_t& bookmarkID, const BookmarkData& bookmark);
    // Only the owner's bookmarks among the ids go.
    bool DeleteBookmarksFromDatabase(uint32_t ownerID, const std::vector<int32_t>& bookmarkIDs);
    // Sets the memo of the owner's bookmark of that id.
    bool UpdateBookmarkInDatabase(uint32_t bookmarkID, uint32_t ownerID, const std::string& memo);
};

#endif
