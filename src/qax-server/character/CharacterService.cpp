/*
 * Serves the character calls a client makes: character screen, creation and deletion, notes,
 * clone, appearance and description. The constructor binds call names to handlers. A handler
 * decodes its arguments if it uses them, takes the account or character from the calling client
 * where it acts for that caller, and answers through mDB, the item factory or the shared character
 * screen functions. Failures take three forms: a refusal, an empty or 0 answer, or a thrown
 * CustomError with text for the user. Deletion has the strictest order, as its rows go in one
 * transaction and the loaded items follow only after the commit.
 */
#include "qax-server/character/CharacterService.h"

#include "CharacterCreation.h"
#include "CharacterScreen.h"
#include "common/log/LogNew.h"
#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/packets/Account.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/CallLists.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/ItemFactory.h"

namespace {

// What a deletion answers: now plus five seconds, in file time units.
const int64_t kDeleteDelay = 50000000;

}  // namespace

CharacterService::CharacterService(PyServiceMgr* mgr) : PyService(mgr, "character")
{
    RegisterCall("GetCharactersToSelect", &CharacterService::Handle_GetCharactersToSelect);
    RegisterCall("GetCharacterToSelect", &CharacterService::Handle_GetCharacterToSelect);
    RegisterCall("SelectCharacterID", &CharacterService::Handle_SelectCharacterID);
    RegisterCall("GetOwnerNoteLabels", &CharacterService::Handle_GetOwnerNoteLabels);
    RegisterCall("GetCharCreationInfo", &CharacterService::Handle_GetCharCreationInfo);
    RegisterCall("GetCharNewExtraCreationInfo", &CharacterService::Handle_GetCharNewExtraCreationInfo);
    RegisterCall("GetAppearanceInfo", &CharacterService::Handle_GetAppearanceInfo);
    RegisterCall("ValidateName", &CharacterService::Handle_ValidateName);
    // Shares the handler of ValidateName, so both call names give the same answer for the same
    // text.
    RegisterCall("ValidateNameEx", &CharacterService::Handle_ValidateName);
    RegisterCall("CreateCharacter2", &CharacterService::Handle_CreateCharacter2);
    RegisterCall("Ping", &CharacterService::Handle_Ping);
    RegisterCall("PrepareCharacterForDelete", &CharacterService::Handle_PrepareCharacterForDelete);
    RegisterCall("CancelCharacterDeletePrepare", &CharacterService::Handle_CancelCharacterDeletePrepare);
    RegisterCall("AddOwnerNote", &CharacterService::Handle_AddOwnerNote);
    RegisterCall("EditOwnerNote", &CharacterService::Handle_EditOwnerNote);
    RegisterCall("GetOwnerNote", &CharacterService::Handle_GetOwnerNote);
    RegisterCall("GetHomeStation", &CharacterService::Handle_GetHomeStation);
    RegisterCall("GetCloneTypeID", &CharacterService::Handle_GetCloneTypeID);
    RegisterCall("GetCharacterAppearanceList", &CharacterService::Handle_GetCharacterAppearanceList);
    RegisterCall("GetRecentShipKillsAndLosses", &CharacterService::Handle_GetRecentShipKillsAndLosses);
    RegisterCall("GetCharacterDescription", &CharacterService::Handle_GetCharacterDescription);
    RegisterCall("SetCharacterDescription", &CharacterService::Handle_SetCharacterDescription);
    RegisterCall("GetNote", &CharacterService::Handle_GetNote);
    RegisterCall("SetNote", &CharacterService::Handle_SetNote);
    RegisterCall("LogStartOfCharacterCreation", &CharacterService::Handle_LogStartOfCharacterCreation);
}


void CharacterService::GetCharacterData(uint32_t characterID, CharacterDB::CharacterDataMap& into)
{
    mDB.GetCharacterData(characterID, into);
}

// Takes the character from the client's session and not from the call's arguments, so a caller
// cannot name someone else's character here. A result of 0 has already been logged; the note
// handlers then return an empty result without touching the database.
uint32_t CharacterService::_CallerCharacter(PyCallArgs& call, const char* callName)
{
    const uint32_t charID = call.client->GetCharacterID();
    if (charID == 0)
        QLOG(CLIENT__ERROR, "%s: %s called without a selected character.", call.CallerName(), callName);
    return charID;
}

/************************************************************************/
/* Character screen                                                     */
/************************************************************************/
PyResult CharacterService::Handle_GetCharactersToSelect(PyCallArgs& call)
{
    return ListOwnCharacters(mDB, call.client);
}

PyResult CharacterService::Handle_GetCharacterToSelect(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    // The ownership test sits inside CharacterToSelect, so an id of another account ends in a null
    // answer here. A negative argument wraps in the cast (-1 becomes 4294967295) and is looked up
    // like any other id.
    return CharacterToSelect(mDB, call.client, static_cast<uint32_t>(args.arg));
}

PyResult CharacterService::Handle_SelectCharacterID(PyCallArgs& call)
{
    CallSelectCharacterID args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Failed to parse args from account %u", call.client->GetAccountID());
    // A foreign id is ignored without a word, so the caller gets the same empty result as after a
    // successful selection. Only a failed selection of an own character differs, as it leaves this
    // handler by exception.
    SelectOwnCharacter(mDB, call.client, static_cast<uint32_t>(args.charID));
    return PyResult();
}

PyResult CharacterService::Handle_GetCharCreationInfo(PyCallArgs& call)
{
    return CreationHints(*mManager, ObjCacheService::kHintsCharCreation, "Sending char creation info reply");
}

PyResult CharacterService::Handle_GetCharNewExtraCreationInfo(PyCallArgs& call)
{
    QLOG(CLIENT__MESSAGE, "Sending empty char new extra creation info reply");
    return new PyDict();
}

PyResult CharacterService::Handle_GetAppearanceInfo(PyCallArgs& call)
{
    return CreationHints(*mManager, ObjCacheService::kHintsAppearance, "Sending appearance info reply");
}

PyResult CharacterService::Handle_ValidateName(PyCallArgs& call)
{
    Call_SingleWStringArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode args.");
    // Answers with a bare true or false and gives no reason. Creation does not rely on this
    // answer: MakeNewCharacterRequest tests the name again and throws the reason as text.
    return new PyBool(mDB.ValidateCharName(args.arg));
}

PyResult CharacterService::Handle_CreateCharacter2(PyCallArgs& call)
{
    CallCreateCharacter2 args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(CLIENT__ERROR, "Failed to decode CreateCharacter2 arg.");
    // The decoded list is checked before the loop over its values in Build, and before any
    // database work for the new character.
    CheckCallList(call, args.appearance.size(), "appearance values");
    // Comes before the request is made, so a full account is told about that first, even when the
    // name would be refused as well.
    if (!AccountHasRoomForCharacter(mDB, call.client))
        throw PyException(MakeCustomError("%s", AccountFullText().c_str()));
    // Can throw for an invalid or taken name; nothing has been created at this point, so there is
    // nothing to undo.
    NewCharacterRequest request = MakeNewCharacterRequest(args, "CreateCharacter2");
    request.appearance.Build(args.appearance);
    // An id of 0 means that no character was made, and it is answered with an empty result so that
    // the client does not take 0 for a character id.
    const uint32_t charID = CreateNewCharacter(*mManager->item_factory, mDB, call.client, request);
    if (charID == 0)
        return PyResult();
    return new PyInt(static_cast<int32_t>(charID));
}

PyResult CharacterService::Handle_Ping(PyCallArgs& call)
{
    // The answer is the caller's account id, not a constant or a time.
    return new PyInt(static_cast<int32_t>(call.client->GetAccountID()));
}

PyResult CharacterService::Handle_LogStartOfCharacterCreation(PyCallArgs& call) { return PyResult(); }

/************************************************************************/
/* Deletion                                                             */
/************************************************************************/
PyResult CharacterService::Handle_PrepareCharacterForDelete(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode arguments", call.CallerName());
    const uint32_t charID = static_cast<uint32_t>(args.arg);
    sLog.Debug("CharacterService", "Called PrepareCharacterForDelete stub: deleting immediately.");

    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(call.client);
    // The character is loaded as an item because its account, its name for the message below and
    // its existence are all read from the object. IsOwnCharacter is not used on this path.
    RefPtr<Character> character = factory.GetCharacter(charID);
    if (!character)
        return PyRefuseFN(CLIENT__ERROR, "Failed to load char item %u.", charID);
    // Another account's character gets an empty answer and no log line. This has to come before
    // the test for a character in play, whose message would tell the caller the character's name.
    if (character->accountID() != call.client->GetAccountID())
        return PyResult();
    // A character in play is held by its client, which would write it again.
    if (mManager->entity_list->FindCharacter(charID) != nullptr)
        throw PyException(MakeCustomError("%s is in the game and cannot be deleted now.",
                                          character->itemName().c_str()));
    // Drops this handler's reference before the deletion, so that it does not hold the object
    // while the commit step in _DeleteCharacter makes the loaded items forget themselves. The
    // pointer must not be used below this line.
    character = RefPtr<Character>();

    if (!_DeleteCharacter(charID)) {
        QLOG_FN(CLIENT__ERROR, "Failed to delete char %u; nothing was deleted.", charID);
        return PyResult();
    }
    // Reached only after the commit, so the rows are already gone when the client receives this
    // moment in the future.
    return new PyLong(static_cast<int64_t>(GetFileTimeNow()) + kDeleteDelay);
}

// Deletes the character, its notes and all items it owns, and returns true only when each step and
// the commit succeeded. The caller has to check ownership and that the character is not in play,
// since neither is tested here.
bool CharacterService::_DeleteCharacter(uint32_t characterID)
{
    ItemFactory& factory = *mManager->item_factory;
    InventoryDB& inventory = factory.db();
    // Everything it owns: skills, ship, fitted modules, cargo, clone and starting items.
    std::vector<uint32_t> items;
    // The list is read before anything is deleted, because it is the only record of what to
    // remove, both from the database and later from memory.
    if (!mDB.GetCharItems(characterID, items)) {
        QLOG_FN(CLIENT__ERROR, "Unable to get items of char %u.", characterID);
        return false;
    }
    // The character is an item too. Put last, it goes through the same loop as its belongings,
    // after them: with items 11 and 12 owned by character 5, the order is 11, 12, 5.
    items.push_back(characterID);
    DBTransaction transaction;
    if (!transaction.Begun())
        return false;
    // From here on ok carries the first failure forward: && skips the second deletion when the
    // first fails, and the loop below then does not start.
    bool ok = mDB.DeleteNotes(characterID) && inventory.DeleteCharacter(characterID);
    // Testing ok in the condition stops at the first item that fails. For each item the row, its
    // attributes and its blueprint data go together, so none of them is left behind without the
    // others after a commit.
    for (size_t i = 0; ok && i < items.size(); ++i)
        ok = inventory.DeleteItem(items[i]) && inventory.EraseAttributes(items[i]) &&
             inventory.DeleteBlueprint(items[i]);
    // Once it is committed, the loaded items leave their inventories and the cache, and
    // the name is free.
    DBcore::get()->AtCommit([this, &factory, items, characterID] {
        // The lambda has its own copy of the id list, but it refers to this service and the
        // factory, which must both still exist when the commit runs it.
        for (uint32_t itemID : items) {
            // Looks only among items already in memory; loading one here would ask for a row that
            // has just been deleted.
            RefPtr<InventoryItem> item = factory.FindLoadedItem(itemID);
            if (item)
                item->_Forget();
        }
        mDB.del_name_validation_set(characterID);
        factory.classes().CharacterDeleted(characterID);
    });
    // Commit is not called once a step has failed, so a partial deletion is reported as false and
    // never committed.
    return ok && transaction.Commit();
}

PyResult CharacterService::Handle_CancelCharacterDeletePrepare(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode arguments", call.CallerName());
    sLog.Debug("CharacterService", "Called CancelCharacterDeletePrepare stub.");
    return PyResult();
}

/************************************************************************/
/* Owner notes and notes                                                */
/************************************************************************/
PyResult CharacterService::Handle_GetOwnerNoteLabels(PyCallArgs& call)
{
    const uint32_t charID = _CallerCharacter(call, "GetOwnerNoteLabels");
    if (charID == 0)
        return PyResult();
    return mDB.GetOwnerNoteLabels(charID);
}

PyResult CharacterService::Handle_AddOwnerNote(PyCallArgs& call)
{
    Call_AddOwnerNote args;
    if (!args.Decode(&call.tuple)) {
        QLOG_FN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
        // Undecodable arguments are answered with the number 0 in the owner note calls, where the
        // plain note calls below send a refusal. A note id of 0 also marks failure in
        // AddOwnerNote, so 0 is no usable id.
        return new PyInt(0);
    }
    const uint32_t charID = _CallerCharacter(call, "AddOwnerNote");
    if (charID == 0)
        return PyResult();
    // The id of the new row is the answer, and the client needs it to read or edit the note later.
    const uint32_t noteID = mDB.AddOwnerNote(charID, args.label, args.content);
    if (noteID == 0)
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to set Owner note.", call.CallerName());
    return new PyInt(static_cast<int32_t>(noteID));
}

PyResult CharacterService::Handle_EditOwnerNote(PyCallArgs& call)
{
    Call_EditOwnerNote args;
    if (!args.Decode(&call.tuple)) {
        QLOG_FN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
        return new PyInt(0);
    }
    const uint32_t charID = _CallerCharacter(call, "EditOwnerNote");
    if (charID == 0)
        return PyResult();
    // The note id comes from the client, the character id from the session. Both are passed on, so
    // the database call is told whose note is meant.
    if (!mDB.EditOwnerNote(charID, static_cast<uint32_t>(args.noteID), args.label, args.content))
        return PyRefuseFN(SERVICE__ERROR, "%s: Failed to set Owner note.", call.CallerName());
    return new PyInt(args.noteID);
}

PyResult CharacterService::Handle_GetOwnerNote(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple)) {
        QLOG_FN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
        return new PyInt(0);
    }
    const uint32_t charID = _CallerCharacter(call, "GetOwnerNote");
    if (charID == 0)
        return PyResult();
    return mDB.GetOwnerNote(charID, static_cast<uint32_t>(args.arg));
}

PyResult CharacterService::Handle_GetNote(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    const uint32_t charID = _CallerCharacter(call, "GetNote");
    if (charID == 0)
        return PyResult();
    return mDB.GetNote(charID, static_cast<uint32_t>(args.arg));
}

PyResult CharacterService::Handle_SetNote(PyCallArgs& call)
{
    Call_SetNote args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    const uint32_t charID = _CallerCharacter(call, "SetNote");
    if (charID == 0)
        return PyResult();
    // A failure is only logged. The client gets the same empty result either way and cannot tell
    // that its note was not stored.
    if (!mDB.SetNote(charID, static_cast<uint32_t>(args.itemID), args.note))
        QLOG_FN(CLIENT__ERROR, "Error while storing the note on the database.");
    return PyResult();
}

/************************************************************************/
/* Clone, appearance and description                                    */
/************************************************************************/
PyResult CharacterService::Handle_GetHomeStation(PyCallArgs& call)
{
    uint32_t cloneID = 0;
    // Two steps lead to the station: the database gives the item id of the active clone, and the
    // location of that item is the answer. No clone, or one that cannot be loaded, gives an empty
    // result.
    if (!mDB.GetActiveClone(call.client->GetCharacterID(), cloneID))
        return PyResult();
    RefPtr<InventoryItem> clone = mManager->item_factory->GetItem(cloneID);
    if (!clone)
        return PyResult();
    return new PyInt(static_cast<int32_t>(clone->locationID()));
}

PyResult CharacterService::Handle_GetCloneTypeID(PyCallArgs& call)
{
    uint32_t typeID = 0;
    // The type is read straight from the database, so the clone item is not loaded as it is for
    // the home station.
    if (!mDB.GetActiveCloneType(call.client->GetCharacterID(), typeID))
        return PyResult();
    return new PyInt(static_cast<int32_t>(typeID));
}

PyResult CharacterService::Handle_GetCharacterAppearanceList(PyCallArgs& call)
{
    Call_SingleIntList args;
    // Runs on the raw arguments, before Decode copies the list, so that an oversized list is
    // caught before memory is spent on it.
    CheckCallListArg(call, 0, "characters", kMaxAppearances);
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: Invalid arguments", call.CallerName());
    const std::vector<uint32_t> ids(args.ints.begin(), args.ints.end());
    if (PyList* appearances = mDB.GetCharacterAppearances(ids))
        return appearances;
    // The query failed: no element has its row set.
    PyList* list = new PyList();
    // One None for each requested id keeps the answer as long as the request: three ids give a
    // list of three None, and the client can still match by position.
    for (size_t i = 0; i < ids.size(); ++i)
        list->AddItem(new PyNone());
    return list;
}

PyResult CharacterService::Handle_GetRecentShipKillsAndLosses(PyCallArgs& call)
{
    sLog.Debug("CharacterService", "Called GetRecentShipKillsAndLosses stub.");
    util_Rowset rowset;
    // Only the column names are filled in and no line is added, so the client receives a
    // well-formed row set with zero rows.
    rowset.header = {"killID",           "solarSystemID",      "victimCharacterID",   "victimCorporationID",
                     "victimAllianceID", "victimFactionID",    "victimShipTypeID",    "finalCharacterID",
                     "finalCorporationID", "finalAllianceID",  "finalFactionID",      "finalShipTypeID",
                     "finalWeaponTypeID", "killBlob",          "killTime",            "victimDamageTaken",
                     "finalSecurityStatus", "finalDamageDone", "moonID"};
    return rowset.Encode();
}

PyResult CharacterService::Handle_GetCharacterDescription(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    // Any character may be asked for: a loaded one answers, the others are read without
    // loading them and all they hold.
    const uint32_t characterID = static_cast<uint32_t>(args.arg);
    // Holding the reference keeps the object alive while the raw pointer from the cast is used.
    // The cast gives null both for an id that is not loaded and for a loaded item that is no
    // character, and both cases go on to the database.
    const RefPtr<InventoryItem> loaded = mManager->item_factory->FindLoadedItem(characterID);
    if (const Character* character = dynamic_cast<const Character*>(loaded.get()))
        return character->GetDescription();
    std::string description;
    if (!mDB.GetDescription(characterID, description))
        return PyRefuse(CLIENT__ERROR, "Failed to load character %u.", characterID);
    // Static, so the row is built from the text alone and no Character object is needed.
    return Character::DescriptionRow(description);
}

PyResult CharacterService::Handle_SetCharacterDescription(PyCallArgs& call)
{
    Call_SingleWStringSoftArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    // The description can only be set for the character the client is playing, as the call carries
    // no character id.
    RefPtr<Character> character = call.client->GetChar();
    if (!character)
        return PyRefuse(CLIENT__ERROR, "SetCharacterDescription called with no char!");
    // The limit counts bytes, not letters: a letter stored in two bytes uses up two. Throwing
    // before SetDescription leaves the old text in place, and nothing is cut short.
    if (args.arg.size() > kMaxDescriptionLength)
        throw PyException(MakeCustomError("A description is at most %u bytes long.",
                                          static_cast<unsigned>(kMaxDescriptionLength)));
    character->SetDescription(args.arg);
    return PyResult();
}
