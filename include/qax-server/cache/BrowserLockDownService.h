#ifndef QAX_SERVER_CACHE_BROWSERLOCKDOWNSERVICE_H
#define QAX_SERVER_CACHE_BROWSERLOCKDOWNSERVICE_H

#include "qax-server/core/PyService.h"

// "browserLockdownSvc": the server keeps no list of flagged web sites.
class BrowserLockDownService : public PyService
{
public:
    explicit BrowserLockDownService(PyServiceMgr* mgr);

    // A new CacheOK: the client's (empty) list stays valid.
    PyResult Handle_GetFlaggedSitesHash(PyCallArgs& call);
    PyResult Handle_GetFlaggedSitesList(PyCallArgs& call);
};

#endif
