#ifndef QAX_QAXSERVER_ADMIN_SLASHSERVICE_H
#define QAX_QAXSERVER_ADMIN_SLASHSERVICE_H

#include "qax-server/core/PyService.h"

class CommandDispatcher;

// "slash": the client's slash-command window. Runs a command line through the
// GM command table for a caller with a slash role bit (0x40008).
class SlashService : public PyService
{
public:
    static const int64_t kSlashRoles = 0x40008;

    // The dispatcher is not owned.
    SlashService(PyServiceMgr* mgr, CommandDispatcher* dispatcher);

    PyResult Handle_SlashCmd(PyCallArgs& call);

protected:
    CommandDispatcher* const mDispatcher;
};

#endif
