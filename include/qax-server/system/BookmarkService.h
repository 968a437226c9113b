#ifndef QAX_QAXSERVER_SYSTEM_BOOKMARKSERVICE_H
#define QAX_QAXSERVER_SYSTEM_BOOKMARKSERVICE_H

#include <cstdint>
#include <string>

#include "qax-server/core/PyService.h"
#include "qax-server/system/BookmarkDB.h"

// "bookmark": lists, makes, deletes and edits the calling character's bookmarks. A
// character reaches only its own.
class BookmarkService : public PyService
{
public:
    // The longest memo a bookmark keeps, in bytes.
    static const size_t kMaxMemoLength = 10000;

    explicit BookmarkService(PyServiceMgr* mgr);

    // The character's own bookmark; false for another's or a missing one. For the
    // movement service.
    bool GetBookmarkInformation(uint32_t characterID, uint32_t bookmarkID, uint32_t& itemID, uint32_t& typeID,
                                double& x, double& y, double& z);
    // The same, with the whole row (the place it was made in, among others).
    bool GetBookmarkInformation(uint32_t characterID, uint32_t bookmarkID, BookmarkData& into);

    PyResult Handle_GetBookmarks(PyCallArgs& call);
    PyResult Handle_BookmarkLocation(PyCallArgs& call);
    PyResult Handle_DeleteBookmarks(PyCallArgs& call);
    PyResult Handle_UpdateBookmark(PyCallArgs& call);

protected:
    // (bookmarkID, None, typeID, x, y, z, locationID).
    static PyTuple* _BookmarkTuple(uint32_t bookmarkID, const BookmarkData& bookmark);
    // Refuses a memo longer than kMaxMemoLength with a message to the player.
    static void _CheckMemo(const std::string& memo);

    BookmarkDB m_db;
};

#endif
