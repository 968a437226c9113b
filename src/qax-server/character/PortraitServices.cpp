/*
 * Answers two groups of client calls about a character's looks. The paper doll calls are
 * registered by name, but their handlers return an empty result without reading the call. The
 * photo upload call carries the image as one string; its handler checks the size and passes a copy
 * to ImageServer under the caller's account ID.
 */
#include "qax-server/character/PortraitServices.h"

#include <memory>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/Client.h"
#include "qax-server/imageserver/ImageServer.h"

/************************************************************************/
/* PaperDollService                                                     */
/************************************************************************/
PaperDollService::PaperDollService(PyServiceMgr* mgr) : PyService(mgr, "paperDollServer")
{
    RegisterCall("GetPaperDollData", &PaperDollService::Handle_GetPaperDollData);
    RegisterCall("ConvertAndSavePaperDoll", &PaperDollService::Handle_ConvertAndSavePaperDoll);
    RegisterCall("UpdateExistingCharacterFull", &PaperDollService::Handle_UpdateExistingCharacterFull);
    RegisterCall("UpdateExistingCharacterLimited", &PaperDollService::Handle_UpdateExistingCharacterLimited);
    RegisterCall("GetPaperDollPortraitDataFor", &PaperDollService::Handle_GetPaperDollPortraitDataFor);
}


// An empty result and not a refusal, so even malformed arguments are accepted by these five
// handlers.
PyResult PaperDollService::Handle_GetPaperDollData(PyCallArgs& call) { return PyResult(); }
PyResult PaperDollService::Handle_ConvertAndSavePaperDoll(PyCallArgs& call) { return PyResult(); }
PyResult PaperDollService::Handle_UpdateExistingCharacterFull(PyCallArgs& call) { return PyResult(); }
PyResult PaperDollService::Handle_UpdateExistingCharacterLimited(PyCallArgs& call) { return PyResult(); }
PyResult PaperDollService::Handle_GetPaperDollPortraitDataFor(PyCallArgs& call) { return PyResult(); }

/************************************************************************/
/* PhotoUploadService                                                   */
/************************************************************************/
PhotoUploadService::PhotoUploadService(PyServiceMgr* mgr)
    : PyService(mgr, "photoUploadSvc")
{
    RegisterCall("Upload", &PhotoUploadService::Handle_Upload);
}


// Arguments that do not decode are refused, while an oversized image throws a PyException that
// carries both sizes. True is returned only after ImageServer has been given the image.
PyResult PhotoUploadService::Handle_Upload(PyCallArgs& call)
{
    Call_SingleStringArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Failed to decode args for Upload call");
    const uint32_t accountID = call.client->GetAccountID();
    // Logged before the size check, so a rejected upload leaves a line too.
    sLog.Log("photo upload", "Received image from account %i, size: %i", static_cast<int>(accountID),
             static_cast<int>(args.arg.size()));
    // An image of exactly kMaxPortraitSize passes. The test comes before the copy below, so an
    // oversized one is never duplicated.
    if (args.arg.size() > kMaxPortraitSize)
        throw PyException(MakeCustomError("A portrait is at most %u bytes; this one has %u.",
                                          static_cast<unsigned>(kMaxPortraitSize),
                                          static_cast<unsigned>(args.arg.size())));
    // args ends with this handler, so the bytes are copied into a shared buffer that can outlive
    // the call.
    auto data = std::make_shared<ImageData>(args.arg.begin(), args.arg.end());
    ImageServer::get()->ReportNewImage(accountID, data);
    return new PyBool(true);
}
