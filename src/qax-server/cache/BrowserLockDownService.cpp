/*
 * Answers two calls about flagged browser sites without looking at their arguments or keeping a
 * list: the hash call gets a new CacheOK object, the list call an empty PyResult.
 */
#include "qax-server/cache/BrowserLockDownService.h"

#include "qax-server/cache/CacheOK.h"

BrowserLockDownService::BrowserLockDownService(PyServiceMgr* mgr)
    : PyService(mgr, "browserLockdownSvc")
{
    RegisterCall("GetFlaggedSitesHash", &BrowserLockDownService::Handle_GetFlaggedSitesHash);
    RegisterCall("GetFlaggedSitesList", &BrowserLockDownService::Handle_GetFlaggedSitesList);
}

PyResult BrowserLockDownService::Handle_GetFlaggedSitesHash(PyCallArgs& call) { return new CacheOK(); }

PyResult BrowserLockDownService::Handle_GetFlaggedSitesList(PyCallArgs& call) { return PyResult(); }
