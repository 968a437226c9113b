#ifndef QAX_QAXSERVER_ADMIN_ALERTSERVICE_H
#define QAX_QAXSERVER_ADMIN_ALERTSERVICE_H

#include <cstdint>
#include <memory>
#include <string>

#include "qax-server/core/PyService.h"

class PyTraceLog;

// "alert": the client's error reports. Stack traces go to the console and to one
// trace file, emptied at start-up and bounded in size for the whole run.
class AlertService : public PyService
{
public:
    static const char* const kTraceFile;
    // Bytes of traces the file takes in one run; later reports reach the console only.
    static const uint64_t kTraceFileLimit = 16 * 1024 * 1024;
    // The longest trace text written; a longer one is cut.
    static const size_t kTraceTextLimit = 64 * 1024;

    // The trace file is created in the working directory unless a path is given.
    explicit AlertService(PyServiceMgr* mgr, const std::string& traceFile = kTraceFile,
                          uint64_t fileLimit = kTraceFileLimit);
    ~AlertService() override;

    PyResult Handle_BeanCount(PyCallArgs& call);
    PyResult Handle_BeanDelivery(PyCallArgs& call);
    PyResult Handle_SendClientStackTraceAlert(PyCallArgs& call);

protected:
    std::unique_ptr<PyTraceLog> mTraceLog;
};

// "petitioner": the petition window's fixed answers.
class PetitionerService : public PyService
{
public:
    explicit PetitionerService(PyServiceMgr* mgr);

    PyResult Handle_GetCategories(PyCallArgs& call);
    PyResult Handle_GetUnreadMessages(PyCallArgs& call);
};

#endif
