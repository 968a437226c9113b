/*
 * Answers the client calls that list, create, delete and relabel a character's bookmarks. The
 * handlers that take arguments first refuse a caller with no character selected, then decode the
 * argument tuple, and when decoding fails they walk a short rule table to word the refusal. Limits
 * on text length and delete count are checked before the matching write goes to m_db. The owner is
 * taken from the calling client, not from an argument, so ownership checks compare against the
 * session's character. Creating and updating answer with the same seven-slot tuple.
 */
#include "qax-server/system/BookmarkService.h"

#include <vector>

#include "common/time/Timer.h"
#include "qax-common/packets/AssortedService.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/DestinyManager.h"

namespace {

// The caller's ship position: its ball in space, else the ship item's.
GPoint CallerPosition(PyServiceMgr& services, const Client& client)
{
    if (const DestinyManager* destiny = client.Destiny())
        return destiny->GetPosition();
    RefPtr<InventoryItem> ship = services.item_factory->GetItem(client.GetShipID());
    // A ship item that cannot be found gives a default GPoint, so the caller gets a position in
    // either case and no error.
    return ship ? ship->position() : GPoint();
}

// What an argument of a bookmark call must be (what its message class takes).
enum class Wants { Int, Text, WideText, List, IntItems };

// One argument a call's message class checks, and the line that refuses it: the caller's
// name and the type name of what was found are its two %s.
struct ArgumentRule {
    // Zero-based position in the argument tuple. It must be below the count given to
    // RefuseArguments, because Unwanted fetches the item without a range test of its own.
    size_t index;
    Wants wants;
    // Used as a printf-style format with exactly two string arguments, so a line with other
    // conversions would read its arguments wrongly.
    const char* line;
};

// The type name of what breaks the rule, or null when the argument keeps it.
const char* Unwanted(const PyTuple& args, const ArgumentRule& rule)
{
    // The tuple's size has already been matched to the expected count here, so in a four-argument
    // call the indexes 0 to 3 exist.
    const PyRep* value = args.GetItem(rule.index);
    switch (rule.wants) {
    case Wants::Int:
        return PacketIs(value, &PyRep::IsInt) ? nullptr : PacketTypeName(value);
    case Wants::Text:
        return PacketIs(value, &PyRep::IsString) || PacketIs(value, &PyRep::IsWString) ? nullptr
                                                                                        : PacketTypeName(value);
    case Wants::WideText:
        return PacketIs(value, &PyRep::IsWString) ? nullptr : PacketTypeName(value);
    case Wants::List:
        // The line names the type of the argument tuple.
        return PacketIs(value, &PyRep::IsList) ? nullptr : args.TypeName();
    case Wants::IntItems:
        // The list test is repeated here so that AsList is reached only with a list, even if a
        // rule table has no List rule in front of this one.
        if (!PacketIs(value, &PyRep::IsList))
            return PacketTypeName(value);
        // Items are tested in order and the first one that is no integer is named: for 5, "a",
        // None the answer is the type of "a". An empty list keeps the rule; the delete handler
        // refuses it separately.
        for (const PyRep* item : *value->AsList())
            if (!PacketIs(item, &PyRep::IsInt))
                return PacketTypeName(item);
        return nullptr;
    }
    // Reached only for a value outside the enumeration, which then counts as a rule that is kept.
    return nullptr;
}

// Refuses arguments the call's message class did not take, naming the first fault: no
// tuple, a tuple of another size than count, or the first rule broken. The answer is None.
PyResult RefuseArguments(const char* handler, const PyCallArgs& call, size_t count,
                         std::initializer_list<ArgumentRule> rules)
{
    // This test has to come first, because the size check and the rules below dereference the
    // tuple.
    if (call.tuple == nullptr)
        return PyRefuseError(handler, "%s: call.tuple is of the wrong type: '%s'.  Expected PyTuple type.",
                             call.CallerName(), "NULL");
    const size_t size = call.tuple->size();
    // With a count of 4, a tuple of 3 is answered with "at least 4" and one of 5 with "at most 4".
    // Passing this test is what makes the rule indexes valid.
    if (size != count)
        return PyRefuseError(handler, "%s: call.tuple holds %lu arguments.  Expected at %s %lu.", call.CallerName(),
                             static_cast<unsigned long>(size), size < count ? "least" : "most",
                             static_cast<unsigned long>(count));
    // The order of the rules decides which fault is reported. The delete handler lists List before
    // IntItems for the same index, so a value that is no list is reported as such before its items
    // are looked at.
    for (const ArgumentRule& rule : rules)
        if (const char* found = Unwanted(*call.tuple, rule))
            return PyRefuseError(handler, rule.line, call.CallerName(), found);
    // Catches a decode that failed although no rule was broken, for example because of an argument
    // that has no rule. The caller still gets a refusal and not an empty success.
    return PyRefuseError(handler, "%s: The arguments do not decode.", call.CallerName());
}

}  // namespace

BookmarkService::BookmarkService(PyServiceMgr* mgr) : PyService(mgr, "bookmark")
{
    // These strings are the names that calls arrive under, so renaming one changes the protocol
    // even if the handler keeps its name.
    RegisterCall("GetBookmarks", &BookmarkService::Handle_GetBookmarks);
    RegisterCall("BookmarkLocation", &BookmarkService::Handle_BookmarkLocation);
    RegisterCall("DeleteBookmarks", &BookmarkService::Handle_DeleteBookmarks);
    RegisterCall("UpdateBookmark", &BookmarkService::Handle_UpdateBookmark);
}

// Unpacks the fields some callers want from the full record. The output parameters are written
// only on success; after false they still hold what the caller put there.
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

// Looks the bookmark up by id alone and compares the owner afterwards, so another character's
// bookmark gives the same false as a missing one. The record may already be filled in that case,
// so a caller must not read it after false.
bool BookmarkService::GetBookmarkInformation(uint32_t characterID, uint32_t bookmarkID, BookmarkData& into)
{
    return m_db.GetBookmarkInformation(bookmarkID, into) && into.ownerID == characterID;
}

PyTuple* BookmarkService::_BookmarkTuple(uint32_t bookmarkID, const BookmarkData& bookmark)
{
    // The reader finds the fields by position, so the order is part of the answer's format and
    // each of the slots 0 to 6 has to be set. Slot 1 is None for every bookmark. The memo is not
    // part of the tuple.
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

// Reports by throwing, so a handler has to call it before it writes anything. The limit counts
// bytes, not characters: in UTF-8 an accented letter uses two of them. A text of exactly
// kMaxMemoLength bytes passes.
void BookmarkService::_CheckMemo(const std::string& memo)
{
    if (memo.size() > kMaxMemoLength)
        throw PyException(MakeCustomError("A bookmark's text is at most %lu bytes; this one has %lu.",
                                          static_cast<unsigned long>(kMaxMemoLength),
                                          static_cast<unsigned long>(memo.size())));
}

PyResult BookmarkService::Handle_GetBookmarks(PyCallArgs& call)
{
    // A character id of 0 means that none is selected; without this test the query would run for
    // owner 0.
    if (call.client->GetCharacterID() == 0)
        return PyRefuseError("BookmarkService::Handle_GetBookmarks()", "%s: No character is selected.",
                             call.CallerName());
    return m_db.GetBookmarks(call.client->GetCharacterID());
}

PyResult BookmarkService::Handle_BookmarkLocation(PyCallArgs& call)
{
    static const char* const kHandler = "BookmarkService::Handle_BookmarkLocation()";
    if (call.client->GetCharacterID() == 0)
        return PyRefuseError(kHandler, "%s: No character is selected.", call.CallerName());
    Call_BookmarkLocation args;
    // Decode is the real check. The rules run only after it has failed and serve to name the
    // fault; argument 1 has no rule, so trouble with it ends in the general line.
    if (!args.Decode(call.tuple))
        return RefuseArguments(
            kHandler, call, 4,
            {{0, Wants::Int, "%s: call.tuple->GetItem(0) is of the wrong type: '%s'.  Expected PyInt type."},
             {2, Wants::Text,
              "%s: call.tuple->GetItem(2) is of the wrong type: '%s'.  Expected PyString or PyWString type."},
             {3, Wants::Text,
              "%s: call.tuple->GetItem(3) is of the wrong type: '%s'.  Expected PyString or PyWString type."}});

    BookmarkData bookmark;
    bookmark.ownerID = call.client->GetCharacterID();
    bookmark.itemID = static_cast<uint32_t>(args.itemID);
    // Label and note are joined without a separator and stored as one text, so "Home" and "base"
    // become "Homebase" and the length limit applies to both together.
    bookmark.memo = args.label + args.note;
    // Checked before the type lookup and the save, so a text that is too long costs no database
    // work.
    _CheckMemo(bookmark.memo);
    bookmark.typeID = m_db.FindBookmarkTypeID(bookmark.itemID);
    // The coordinates come from the caller's ship, not from the item named in the arguments; that
    // item only supplies the type.
    const GPoint position = CallerPosition(*mManager, *call.client);
    bookmark.x = position.x;
    bookmark.y = position.y;
    bookmark.z = position.z;
    bookmark.locationID = call.client->GetLocationID();
    bookmark.flag = 0;
    bookmark.created = GetFileTimeNow();

    uint32_t bookmarkID = 0;
    // The save hands the new id back through bookmarkID, which the answer needs. A failed save
    // throws, so the client does not receive a tuple with id 0.
    if (!m_db.SaveNewBookmarkToDatabase(bookmarkID, bookmark))
        throw PyException(MakeCustomError("The bookmark could not be saved."));
    return _BookmarkTuple(bookmarkID, bookmark);
}

PyResult BookmarkService::Handle_DeleteBookmarks(PyCallArgs& call)
{
    static const char* const kHandler = "BookmarkService::Handle_DeleteBookmarks()";
    if (call.client->GetCharacterID() == 0)
        return PyRefuseError(kHandler, "%s: No character is selected.", call.CallerName());
    Call_DeleteBookmarks args;
    if (!args.Decode(call.tuple))
        return RefuseArguments(
            kHandler, call, 1,
            {{0, Wants::List, "%s: call.tuple is of the wrong type: '%s'.  Expected PyList type."},
             {0, Wants::IntItems, "%s: a bookmark id is of the wrong type: '%s'.  Expected PyInt type."}});
    // A reference into args, valid only while args lives.
    const std::vector<int32_t>& ids = args.bookmarkIDs;
    if (ids.empty())
        return PyRefuseError(kHandler, "%s: call.tuple->GetItem( 0 )->AsList()->size() == 0.  Expected size >= 1.",
                             call.CallerName());
    // The whole request is refused when it is too long, so no part of it is deleted. Exactly
    // kMaxDeleteCount ids pass.
    if (ids.size() > kMaxDeleteCount)
        throw PyException(MakeCustomError("At most %lu bookmarks can be deleted at a time.",
                                          static_cast<unsigned long>(kMaxDeleteCount)));
    // The owner condition leaves other characters' bookmarks alone.
    m_db.DeleteBookmarksFromDatabase(call.client->GetCharacterID(), ids);
    // The answer carries no outcome per id, so a client cannot tell from it which of the ids were
    // its own.
    return PyResult();
}

PyResult BookmarkService::Handle_UpdateBookmark(PyCallArgs& call)
{
    static const char* const kHandler = "BookmarkService::Handle_UpdateBookmark()";
    if (call.client->GetCharacterID() == 0)
        return PyRefuseError(kHandler, "%s: No character is selected.", call.CallerName());
    Call_UpdateBookmark args;
    // Arguments 1 and 2 have no rule here, so a decode that fails on one of them is answered with
    // the general line.
    if (!args.Decode(call.tuple))
        return RefuseArguments(
            kHandler, call, 4,
            {{0, Wants::Int, "%s: call.tuple->GetItem( 0 ) is of the wrong type: '%s'.  Expected PyInt type."},
             {3, Wants::WideText,
              "%s: call.tuple->GetItem( 3 ) is of the wrong type: '%s'.  Expected PyWString type."}});
    // The note travels as a keyword argument, apart from the label in the tuple, so both sources
    // are needed before the text can be put together.
    auto named = call.byname.find("note");
    if (named == call.byname.end())
        return PyRefuseError(kHandler, "%s: call.byname.find(\"note\") could not be found.", call.CallerName());
    Call_BookmarkNote note;
    if (!note.Decode(named->second))
        return PyRefuseError(kHandler,
                             "%s: call.byname.find(\"note\")->second is of the wrong type: '%s'.  Expected PyWString"
                             " or PyString type.",
                             call.CallerName(), PacketTypeName(named->second));

    const uint32_t bookmarkID = static_cast<uint32_t>(args.bookmarkID);
    const uint32_t ownerID = call.client->GetCharacterID();
    BookmarkData bookmark;
    // Reading the record first proves ownership and supplies the type, position and location for
    // the answer. A missing bookmark and another character's get the same refusal, which does not
    // reveal that the id exists.
    if (!m_db.GetBookmarkInformation(bookmarkID, bookmark) || bookmark.ownerID != ownerID)
        return PyRefuseError(kHandler, "%s: No bookmark %u of the character's.", call.CallerName(), bookmarkID);
    const std::string memo = args.label + note.note;
    _CheckMemo(memo);
    // Only the text is changed, so the record read above still fits the answer. The owner is
    // passed along with the id and not left to the earlier check alone.
    if (!m_db.UpdateBookmarkInDatabase(bookmarkID, ownerID, memo))
        throw PyException(MakeCustomError("The bookmark could not be changed."));
    return _BookmarkTuple(bookmarkID, bookmark);
}
