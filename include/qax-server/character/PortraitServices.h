#ifndef QAX_QAXSERVER_CHARACTER_PORTRAITSERVICES_H
#define QAX_QAXSERVER_CHARACTER_PORTRAITSERVICES_H

#include <cstddef>

#include "qax-server/core/PyService.h"

// "paperDollServer": accepts every paper-doll call and answers None; no paper-doll data
// is stored or served.
class PaperDollService : public PyService
{
public:
    explicit PaperDollService(PyServiceMgr* mgr);

    PyResult Handle_GetPaperDollData(PyCallArgs& call);
    PyResult Handle_ConvertAndSavePaperDoll(PyCallArgs& call);
    PyResult Handle_UpdateExistingCharacterFull(PyCallArgs& call);
    PyResult Handle_UpdateExistingCharacterLimited(PyCallArgs& call);
    PyResult Handle_GetPaperDollPortraitDataFor(PyCallArgs& call);

protected:
};

// "photoUploadSvc": the portrait of a character being created. The picture waits in the
// image server for the uploading account's next creation with a doll, which writes it
// as that character's portrait.
class PhotoUploadService : public PyService
{
public:
    // The largest portrait accepted, in bytes (a 512 x 512 picture is far smaller).
    static const size_t kMaxPortraitSize = 1024 * 1024;

    explicit PhotoUploadService(PyServiceMgr* mgr);

    PyResult Handle_Upload(PyCallArgs& call);

protected:
};

#endif
