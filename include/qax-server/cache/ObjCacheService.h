#ifndef QAX_SERVER_CACHE_OBJCACHESERVICE_H
#define QAX_SERVER_CACHE_OBJCACHESERVICE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "qax-common/cache/CachedObjectMgr.h"
#include "qax-server/cache/ObjCacheDB.h"
#include "qax-server/core/PyService.h"

// Object ID of a cached method result: ("Method Call", "server", (service, method)).
class ObjectCachedMethodID
{
public:
    ObjectCachedMethodID(const char* service, const char* method);
    ~ObjectCachedMethodID();
    ObjectCachedMethodID(const ObjectCachedMethodID&) = delete;
    ObjectCachedMethodID& operator=(const ObjectCachedMethodID&) = delete;

    const PyRep* GetID() const { return mID; }

protected:
    PyRep* mID;
};

// Object ID of a per-session cached method result: (service, method, value).
class ObjectCachedSessionMethodID
{
public:
    ObjectCachedSessionMethodID(const char* service, const char* method, uint32_t sessionValue);
    ~ObjectCachedSessionMethodID();
    ObjectCachedSessionMethodID(const ObjectCachedSessionMethodID&) = delete;
    ObjectCachedSessionMethodID& operator=(const ObjectCachedSessionMethodID&) = delete;

    const PyRep* GetID() const { return mID; }

protected:
    PyRep* mID;
};

// The objectCaching service: builds the static cached objects once (from the
// cache folder when one is set, else from their generators, else from the
// shipped cache files), keeps them marshalled, and hands out their hints and
// whole objects. Other services store their cached method results here.
class ObjCacheService : public PyService
{
public:
    // The fixed lists of hints handed out together.
    enum HintSet : uint32_t {
        kHintsConfig = 0,            // every "config." object
        kHintsCharCreation = 1,      // character creation, bloodline appearance tables
        kHintsCharNewExtra = 2,      // races', careers' and specialities' skills
        kHintsAppearance = 3,        // plain appearance tables
    };

    // cacheDir: the configured cache folder (files.cacheDir); empty for none.
    ObjCacheService(PyServiceMgr* mgr, const std::string& cacheDir);

    // Loads every object of the cache-key table.
    void PrimeCache();

    // New "util.CachedObject" of the object (loading it first), or null.
    PyRep* GetCacheHint(const PyRep* objectID);
    // Adds the hints of one set to into, keyed by their cache keys; other set numbers do nothing.
    void InsertCacheHints(uint32_t set, PyDict* into);

    bool IsCacheLoaded(const PyRep* objectID) const;
    bool IsCacheLoaded(const ObjectCachedMethodID& id) const { return IsCacheLoaded(id.GetID()); }
    bool IsCacheLoaded(const ObjectCachedSessionMethodID& id) const { return IsCacheLoaded(id.GetID()); }

    void InvalidateCache(const PyRep* objectID);
    void InvalidateCache(const ObjectCachedMethodID& id) { InvalidateCache(id.GetID()); }

    // Takes over *contents (the pointer is nulled) and stores it under the ID.
    void GiveCache(const PyRep* objectID, PyRep** contents);
    void GiveCache(const ObjectCachedMethodID& id, PyRep** contents) { GiveCache(id.GetID(), contents); }
    void GiveCache(const ObjectCachedSessionMethodID& id, PyRep** contents) { GiveCache(id.GetID(), contents); }
    // Stores contents encoded elsewhere (CachedObjectMgr::Encode) under the ID; takes over
    // *data (nulled).
    void GiveEncodedCache(const ObjectCachedMethodID& id, Buffer** data, uint32_t version)
    {
        mCache.UpdateEncoded(id.GetID(), data, version);
    }

    // New "objectCaching.CachedMethodCallResult" over the stored object's hint, or
    // null when nothing is stored under the ID (nothing is loaded here).
    PyObject* MakeObjectCachedMethodCallResult(const PyRep* objectID, const char* versionCheck);
    PyObject* MakeObjectCachedMethodCallResult(const ObjectCachedMethodID& id, const char* versionCheck)
    {
        return MakeObjectCachedMethodCallResult(id.GetID(), versionCheck);
    }
    // The "run" result of a service's cached call: the first time in a run its contents
    // come from load (a new tree; null is logged and cached as None).
    PyObject* CachedCallResult(const std::string& service, const char* method, const std::function<PyRep*()>& load);
    // The same where a failed load is not kept: it answers null (None), and the next call loads again.
    PyObject* CachedCallResultUnlessFailed(const std::string& service, const char* method,
                                           const std::function<PyRep*()>& load);
    PyObject* MakeObjectCachedSessionMethodCallResult(const PyRep* objectID, const char* sessionInfoName,
                                                   const char* clientWhen);
    PyObject* MakeObjectCachedSessionMethodCallResult(const ObjectCachedSessionMethodID& id,
                                                   const char* sessionInfoName, const char* clientWhen)
    {
        return MakeObjectCachedSessionMethodCallResult(id.GetID(), sessionInfoName, clientWhen);
    }

    PyResult Handle_GetCachableObject(PyCallArgs& call);

protected:
    // Makes sure a record of the object exists; false when no source gave one.
    bool _LoadCachableObject(const PyRep* objectID);
    // The cache key of a generator's object ID.
    static std::string _CacheKeyOf(const std::string& objectID);

    ObjCacheDB mDB;
    std::string mCacheDir;
    CachedObjectMgr mCache;
    // Object ID text -> cache key, one row per generator.
    std::map<std::string, std::string> mCacheKeys;
};

#endif
