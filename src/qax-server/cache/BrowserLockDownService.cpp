#include "qax-server/cache/BrowserLockDownService.h"

#include "qax-server/cache/CacheOK.h"

BrowserLockDownService::BrowserLockDownService(PyServiceMgr* mgr)
    : PyService(mgr, "browserLockdownSvc"), mDispatcher(new Dispatcher(this))
{
    _SetCallDispatcher(mDispatcher);
    PyCallable_REG_CALL(BrowserLockDownService, GetFlaggedSitesHash)
    PyCallable_REG_CALL(BrowserLockDownService, GetFlaggedSitesList)
}

BrowserLockDownService::~BrowserLockDownService() { delete mDispatcher; }

PyResult BrowserLockDownService::Handle_GetFlaggedSitesHash(PyCallArgs& call) { return new CacheOK(); }

PyResult BrowserLockDownService::Handle_GetFlaggedSitesList(PyCallArgs& call) { return PyResult(); }
