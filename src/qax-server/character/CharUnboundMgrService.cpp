/*
 * Handles the calls a client makes before it plays a character: listing, selecting, checking names
 * and creating. The handlers decode their arguments and pass the work to shared functions for the
 * character screen and character creation, together with mDB and the calling client. Creation
 * checks for room on the account first, then builds a request and spawns the character from it.
 * The info, deletion and transfer calls give fixed answers and change nothing.
 */
#include "qax-server/character/CharUnboundMgrService.h"

#include "CharacterCreation.h"
#include "CharacterScreen.h"
#include "common/log/logsys.h"
#include "qax-common/packets/Account.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"

CharUnboundMgrService::CharUnboundMgrService(PyServiceMgr* mgr)
    : PyService(mgr, "charUnboundMgr")
{
    // The strings are the call names that lead to the handlers, so each must match what the client
    // sends.
    RegisterCall("SelectCharacterID", &CharUnboundMgrService::Handle_SelectCharacterID);
    RegisterCall("GetCharacterToSelect", &CharUnboundMgrService::Handle_GetCharacterToSelect);
    RegisterCall("GetCharactersToSelect", &CharUnboundMgrService::Handle_GetCharactersToSelect);
    RegisterCall("GetCharacterInfo", &CharUnboundMgrService::Handle_GetCharacterInfo);
    RegisterCall("IsUserReceivingCharacter", &CharUnboundMgrService::Handle_IsUserReceivingCharacter);
    RegisterCall("DeleteCharacter", &CharUnboundMgrService::Handle_DeleteCharacter);
    RegisterCall("PrepareCharacterForDelete", &CharUnboundMgrService::Handle_PrepareCharacterForDelete);
    RegisterCall("CancelCharacterDeletePrepare", &CharUnboundMgrService::Handle_CancelCharacterDeletePrepare);
    RegisterCall("ValidateNameEx", &CharUnboundMgrService::Handle_ValidateNameEx);
    RegisterCall("GetCharCreationInfo", &CharUnboundMgrService::Handle_GetCharCreationInfo);
    RegisterCall("GetCharNewExtraCreationInfo", &CharUnboundMgrService::Handle_GetCharNewExtraCreationInfo);
    RegisterCall("CreateCharacterWithDoll", &CharUnboundMgrService::Handle_CreateCharacterWithDoll);
}


PyResult CharUnboundMgrService::Handle_SelectCharacterID(PyCallArgs& call)
{
    CallSelectCharacterID args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Failed to decode args for SelectCharacterID call");
    // Nothing is taken back from this call: once it returns, the client gets an empty result.
    SelectOwnCharacter(mDB, call.client, static_cast<uint32_t>(args.charID));
    return PyResult();
}

PyResult CharUnboundMgrService::Handle_GetCharacterToSelect(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    return CharacterToSelect(mDB, call.client, static_cast<uint32_t>(args.arg));
}

PyResult CharUnboundMgrService::Handle_GetCharactersToSelect(PyCallArgs& call)
{
    return ListOwnCharacters(mDB, call.client);
}

// Answers with an empty result without reading the arguments.
PyResult CharUnboundMgrService::Handle_GetCharacterInfo(PyCallArgs& call) { return PyResult(); }

// The answer is false for every account.
PyResult CharUnboundMgrService::Handle_IsUserReceivingCharacter(PyCallArgs& call) { return new PyBool(false); }

// This and the two calls below acknowledge with an empty result. No character is deleted, marked
// for deletion or restored by them.
PyResult CharUnboundMgrService::Handle_DeleteCharacter(PyCallArgs& call) { return PyResult(); }

PyResult CharUnboundMgrService::Handle_PrepareCharacterForDelete(PyCallArgs& call) { return PyResult(); }

PyResult CharUnboundMgrService::Handle_CancelCharacterDeletePrepare(PyCallArgs& call) { return PyResult(); }

PyResult CharUnboundMgrService::Handle_ValidateNameEx(PyCallArgs& call)
{
    Call_SingleWStringArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Failed to decode args for ValidateNameEx call");
    // The client learns only whether the name is accepted, not why one was turned down.
    return new PyBool(mDB.ValidateCharName(args.arg));
}

PyResult CharUnboundMgrService::Handle_GetCharCreationInfo(PyCallArgs& call)
{
    // The constant picks the list of object IDs that InsertCacheHints walks. The text passed along
    // is the log message for this reply.
    return CreationHints(*mManager, ObjCacheService::kHintsCharCreation, "Sending char creation info reply");
}

PyResult CharUnboundMgrService::Handle_GetCharNewExtraCreationInfo(PyCallArgs& call)
{
    // Uses the same path as GetCharCreationInfo with the other set, which covers skills, careers
    // and specialities.
    return CreationHints(*mManager, ObjCacheService::kHintsCharNewExtra, "Sending char new extra creation info reply");
}

PyResult CharUnboundMgrService::Handle_CreateCharacterWithDoll(PyCallArgs& call)
{
    CallCreateCharacterWithDoll args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Failed to decode args for CreateCharacterWithDoll call");
    // The check comes before anything is created, so a full account leaves no rows behind. It is
    // refused with an exception, which carries a text for the user, whereas an empty result would
    // give no reason. The text is passed as an argument to "%s", so a percent sign in it is not
    // read as a format.
    if (!AccountHasRoomForCharacter(mDB, call.client))
        throw PyException(MakeCustomError("%s", AccountFullText().c_str()));
    NewCharacterRequest request = MakeNewCharacterRequest(args, "CreateCharacterWithDoll");
    // This has to be set before CreateNewCharacter, which gets the finished request and works from
    // it.
    request.withPortrait = true;
    const uint32_t charID = CreateNewCharacter(*mManager->item_factory, mDB, call.client, request);
    // An ID of 0 means that no character was made; the client then gets an empty result instead of
    // a number.
    if (charID == 0)
        return PyResult();
    return new PyInt(static_cast<int32_t>(charID));
}
