#include "qax-server/system/BookmarkService.h"

#include <vector>

#include "common/log/LogNew.h"
#include "common/time/Timer.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/CallLists.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/QAXServerConfig.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/DestinyManager.h"

namespace {

// The text of a string or wide string (UTF-8); false for any other value.
bool TextOf(const PyRep* value, std::string& text)
{
    if (value->IsString())
        text = value->AsString()->content();
    else if (value->IsWString())
        text = value->AsWString()->content();
    else
        return false;
    return true;
}

// The caller's ship position: its ball in space, else the ship item's.
GPoint CallerPosition(PyServiceMgr& services, const Client& client)
{
    if (const DestinyManager* destiny = client.Destiny())
        return destiny->GetPosition();
    RefPtr<InventoryItem> ship = services.item_factory->GetItem(client.GetShipID());
    return ship ? ship->position() : GPoint();
}

// Refuses a call that finds too few arguments or no character; the answer is None.
bool HasArguments(const char* handler, PyCallArgs& call, size_t count)
{
    if (call.client->GetCharacterID() == 0) {
        sLog.Error(handler, "%s: No character is selected.", call.CallerName());
        return false;
    }
    if (call.tuple == nullptr) {
        sLog.Error(handler, "%s: call.tuple is of the wrong type: '%s'.  Expected PyTuple type.", call.CallerName(),
                   "NULL");
        return false;
    }
    if (call.tuple->size() < count) {
        sLog.Error(handler, "%s: call.tuple holds %lu arguments.  Expected at least %lu.", call.CallerName(),
                   static_cast<unsigned long>(call.tuple->size()), static_cast<unsigned long>(count));
        return false;
    }
    return true;
}

}  // namespace

BookmarkService::BookmarkService(PyServiceMgr* mgr) : PyService(mgr, "bookmark")
{
    RegisterCall("GetBookmarks", &BookmarkService::Handle_GetBookmarks);
    RegisterCall("BookmarkLocation", &BookmarkService::Handle_BookmarkLocation);
    RegisterCall("DeleteBookmarks", &BookmarkService::Handle_DeleteBookmarks);
    RegisterCall("UpdateBookmark", &BookmarkService::Handle_UpdateBookmark);
}

bool BookmarkService::GetBookmarkInformation(uint32_t characterID, uint32_t bookmarkID, uint32_t& itemID,
                                             uint32_t& typeID, double& x, double& y, double& z)
{
    BookmarkData bookmark;
    if (!GetBookmarkInformation(characterID, bookmarkID, bookmark))
        return false;
    itemID = bookmark.itemID;
    typeID = bookmark.typeID;
    x = bookmark.x;
    y = bookmark.y;
    z = bookmark.z;
    return true;
}

bool BookmarkService::GetBookmarkInformation(uint32_t characterID, uint32_t bookmarkID, BookmarkData& into)
{
    return m_db.GetBookmarkInformation(bookmarkID, into) && into.ownerID == characterID;
}

PyTuple* BookmarkService::_BookmarkTuple(uint32_t bookmarkID, const BookmarkData& bookmark)
{
    PyTuple* answer = new PyTuple(7);
    answer->SetItem(0, new PyInt(static_cast<int32_t>(bookmarkID)));
    answer->SetItem(1, new PyNone());
    answer->SetItem(2, new PyInt(static_cast<int32_t>(bookmark.typeID)));
    answer->SetItem(3, new PyFloat(bookmark.x));
    answer->SetItem(4, new PyFloat(bookmark.y));
    answer->SetItem(5, new PyFloat(bookmark.z));
    answer->SetItem(6, new PyInt(static_cast<int32_t>(bookmark.locationID)));
    return answer;
}

void BookmarkService::_CheckMemo(const std::string& memo)
{
    if (memo.size() > kMaxMemoLength)
        throw PyException(MakeCustomError("A bookmark's text is at most %lu bytes; this one has %lu.",
                                          static_cast<unsigned long>(kMaxMemoLength),
                                          static_cast<unsigned long>(memo.size())));
}

PyResult BookmarkService::Handle_GetBookmarks(PyCallArgs& call)
{
    if (call.client->GetCharacterID() == 0) {
        sLog.Error("BookmarkService::Handle_GetBookmarks()", "%s: No character is selected.", call.CallerName());
        return PyResult();
    }
    return m_db.GetBookmarks(call.client->GetCharacterID());
}

PyResult BookmarkService::Handle_BookmarkLocation(PyCallArgs& call)
{
    static const char* const kHandler = "BookmarkService::Handle_BookmarkLocation()";
    if (!HasArguments(kHandler, call, 4))
        return PyResult();
    const PyRep* item = call.tuple->GetItem(0);
    if (!item->IsInt()) {
        sLog.Error(kHandler, "%s: call.tuple->GetItem(0) is of the wrong type: '%s'.  Expected PyInt type.",
                   call.CallerName(), item->TypeName());
        return PyResult();
    }
    std::string label, note;
    for (size_t i : {2, 3}) {
        if (!TextOf(call.tuple->GetItem(i), i == 2 ? label : note)) {
            sLog.Error(kHandler,
                       "%s: call.tuple->GetItem(%lu) is of the wrong type: '%s'.  Expected PyString or PyWString type.",
                       call.CallerName(), static_cast<unsigned long>(i), call.tuple->GetItem(i)->TypeName());
            return PyResult();
        }
    }

    // A character keeps a bounded number of bookmarks.
    const uint32_t most = QAXServerConfig::get()->character.maxBookmarks;
    uint32_t count = 0;
    if (most != 0 && !m_db.CountBookmarks(call.client->GetCharacterID(), count))
        throw PyException(MakeCustomError("The bookmark could not be saved."));
    if (most != 0 && count >= most) {
        sLog.Error(kHandler, "%s: Bookmark refused: %u bookmarks kept already (at most %u).", call.CallerName(),
                   count, most);
        throw PyException(MakeCustomError("You can keep at most %u bookmarks.", most));
    }
    BookmarkData bookmark;
    bookmark.ownerID = call.client->GetCharacterID();
    bookmark.itemID = static_cast<uint32_t>(item->AsInt()->value());
    bookmark.memo = label + note;
    _CheckMemo(bookmark.memo);
    bookmark.typeID = m_db.FindBookmarkTypeID(bookmark.itemID);
    const GPoint position = CallerPosition(*mManager, *call.client);
    bookmark.x = position.x;
    bookmark.y = position.y;
    bookmark.z = position.z;
    bookmark.locationID = call.client->GetLocationID();
    bookmark.flag = 0;
    bookmark.created = GetFileTimeNow();

    uint32_t bookmarkID = 0;
    if (!m_db.SaveNewBookmarkToDatabase(bookmarkID, bookmark))
        throw PyException(MakeCustomError("The bookmark could not be saved."));
    return _BookmarkTuple(bookmarkID, bookmark);
}

PyResult BookmarkService::Handle_DeleteBookmarks(PyCallArgs& call)
{
    static const char* const kHandler = "BookmarkService::Handle_DeleteBookmarks()";
    if (!HasArguments(kHandler, call, 1))
        return PyResult();
    const PyRep* arg = call.tuple->GetItem(0);
    if (!arg->IsList()) {
        sLog.Error(kHandler, "%s: call.tuple is of the wrong type: '%s'.  Expected PyList type.", call.CallerName(),
                   call.tuple->TypeName());
        return PyResult();
    }
    const PyList* list = arg->AsList();
    if (list->size() == 0) {
        sLog.Error(kHandler, "%s: call.tuple->GetItem( 0 )->AsList()->size() == 0.  Expected size >= 1.",
                   call.CallerName());
        return PyResult();
    }
    CheckCallList(call, list->size(), "bookmarks");
    std::vector<int32_t> ids;
    for (const PyRep* id : *list) {
        if (!id->IsInt()) {
            sLog.Error(kHandler, "%s: a bookmark id is of the wrong type: '%s'.  Expected PyInt type.",
                       call.CallerName(), id->TypeName());
            return PyResult();
        }
        ids.push_back(id->AsInt()->value());
    }
    // The owner condition leaves other characters' bookmarks alone.
    m_db.DeleteBookmarksFromDatabase(call.client->GetCharacterID(), ids);
    return PyResult();
}

PyResult BookmarkService::Handle_UpdateBookmark(PyCallArgs& call)
{
    static const char* const kHandler = "BookmarkService::Handle_UpdateBookmark()";
    if (!HasArguments(kHandler, call, 4))
        return PyResult();
    const PyRep* id = call.tuple->GetItem(0);
    if (!id->IsInt()) {
        sLog.Error(kHandler, "%s: call.tuple->GetItem( 0 ) is of the wrong type: '%s'.  Expected PyInt type.",
                   call.CallerName(), id->TypeName());
        return PyResult();
    }
    const PyRep* label = call.tuple->GetItem(3);
    if (!label->IsWString()) {
        sLog.Error(kHandler, "%s: call.tuple->GetItem( 3 ) is of the wrong type: '%s'.  Expected PyWString type.",
                   call.CallerName(), label->TypeName());
        return PyResult();
    }
    auto named = call.byname.find("note");
    if (named == call.byname.end()) {
        sLog.Error(kHandler, "%s: call.byname.find(\"note\") could not be found.", call.CallerName());
        return PyResult();
    }
    std::string note;
    if (!TextOf(named->second, note)) {
        sLog.Error(kHandler,
                   "%s: call.byname.find(\"note\")->second is of the wrong type: '%s'.  Expected PyWString or"
                   " PyString type.",
                   call.CallerName(), named->second->TypeName());
        return PyResult();
    }

    const uint32_t bookmarkID = static_cast<uint32_t>(id->AsInt()->value());
    const uint32_t ownerID = call.client->GetCharacterID();
    BookmarkData bookmark;
    if (!m_db.GetBookmarkInformation(bookmarkID, bookmark) || bookmark.ownerID != ownerID) {
        sLog.Error(kHandler, "%s: No bookmark %u of the character's.", call.CallerName(), bookmarkID);
        return PyResult();
    }
    const std::string memo = label->AsWString()->content() + note;
    _CheckMemo(memo);
    if (!m_db.UpdateBookmarkInDatabase(bookmarkID, ownerID, memo))
        throw PyException(MakeCustomError("The bookmark could not be changed."));
    return _BookmarkTuple(bookmarkID, bookmark);
}
