/*
 * Hands out server-built objects that clients keep in their own cache, and short hints describing
 * them. Bulk objects are filled by _LoadCachableObject, which tries memory, then the cache folder,
 * then the database, then a shipped file, and stops at the first that works. Method results take
 * another path: the caller supplies a load function, whose value is stored under an ID encoded
 * from service and method name. Both paths end in mCache, from which replies and hints are built.
 * mCacheKeys, filled once in the constructor, maps the known object IDs to the names under which
 * hints are sent.
 */
#include "qax-server/cache/ObjCacheService.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/ObjectCache.h"

namespace {

const char* const kConfigPrefix = "config.";
const char* const kCharCreationPrefix = "charCreationInfo.";
const char* const kCharNewExtraPrefix = "charNewExtraCreationInfo.";

// The fixed lists only choose which IDs to offer. An ID that is not also a key in mCacheKeys is
// logged and left out by InsertCacheHints.
const char* const kCharCreationHints[] = {
    "charCreationInfo.bl_eyebrows",   "charCreationInfo.bl_eyes",     "charCreationInfo.bl_decos",
    "charCreationInfo.bloodlines",    "charCreationInfo.bl_hairs",    "charCreationInfo.bl_backgrounds",
    "charCreationInfo.bl_accessories", "charCreationInfo.bl_costumes", "charCreationInfo.bl_lights",
    "charCreationInfo.races",         "charCreationInfo.ancestries",  "charCreationInfo.schools",
    "charCreationInfo.attributes",    "charCreationInfo.bl_beards",   "charCreationInfo.bl_skins",
    "charCreationInfo.bl_lipsticks",  "charCreationInfo.bl_makeups",
};

const char* const kCharNewExtraHints[] = {
    "charNewExtraCreationInfo.raceskills", "charNewExtraCreationInfo.careerskills",
    "charNewExtraCreationInfo.specialityskills", "charNewExtraCreationInfo.careers",
    "charNewExtraCreationInfo.specialities",
};

const char* const kAppearanceHints[] = {
    "charCreationInfo.eyebrows", "charCreationInfo.eyes",    "charCreationInfo.decos",
    "charCreationInfo.hairs",    "charCreationInfo.backgrounds", "charCreationInfo.accessories",
    "charCreationInfo.costumes", "charCreationInfo.lights",  "charCreationInfo.makeups",
    "charCreationInfo.beards",   "charCreationInfo.skins",   "charCreationInfo.lipsticks",
};

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, because compare stops at the end of the
    // text, so no length check is needed.
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

/************************************************************************/
/* Method-call object IDs                                               */
/************************************************************************/
ObjectCachedMethodID::ObjectCachedMethodID(const char* service, const char* method)
{
    MethodCallID id;
    id.service = service;
    id.method = method;
    // mID keeps the encoded reference until the destructor releases it. Code that uses the ID must
    // therefore finish before this object goes out of scope.
    mID = id.Encode();
}

ObjectCachedMethodID::~ObjectCachedMethodID() { PyDecRef(mID); }

ObjectCachedSessionMethodID::ObjectCachedSessionMethodID(const char* service, const char* method,
                                                         uint32_t sessionValue)
{
    SessionMethodCallID id;
    id.service = service;
    id.method = method;
    // The packet field is signed, so a value above 2147483647 turns negative: 4294967295 is
    // encoded as -1.
    id.sessionValue = static_cast<int32_t>(sessionValue);
    mID = id.Encode();
}

ObjectCachedSessionMethodID::~ObjectCachedSessionMethodID() { PyDecRef(mID); }

/************************************************************************/
/* ObjCacheService                                                      */
/************************************************************************/
ObjCacheService::ObjCacheService(PyServiceMgr* mgr, const std::string& cacheDir)
    : PyService(mgr, "objectCaching"), mCacheDir(cacheDir)
{
    RegisterCall("GetCachableObject", &ObjCacheService::Handle_GetCachableObject);

    // Only IDs listed by the database at this moment get a key. PrimeCache and InsertCacheHints
    // work from this map, while _LoadCachableObject accepts other IDs too.
    for (const std::string& id : mDB.GetObjectIDs())
        mCacheKeys[id] = _CacheKeyOf(id);
}

PyResult ObjCacheService::Handle_GetCachableObject(PyCallArgs& call)
{
    CallGetCachableObject args;
    if (!args.Decode(&call.tuple))
        return PyRefuseError("Obj Cache Srv", "%s: Unable to decode arguments", call.CallerName());
    // Only the ID counts: the client's version is not compared, so the whole object always goes back.
    if (!_LoadCachableObject(args.objectID))
        return PyResult();
    // The object is known to be in mCache here, because a failed load has already answered with an
    // empty result.
    return mCache.BuildCachedObject(args.objectID);
}

// Gives the name under which a hint is sent. "charCreationInfo.bl_eyes" becomes "eyes",
// "charNewExtraCreationInfo.careers" becomes "careers", and an ID starting with "config." stays
// whole. "charCreationInfo.eyes" also becomes "eyes", so the creation and appearance sets share
// names and would overwrite each other in one dictionary.
std::string ObjCacheService::_CacheKeyOf(const std::string& objectID)
{
    if (StartsWith(objectID, kCharCreationPrefix)) {
        std::string key = objectID.substr(std::char_traits<char>::length(kCharCreationPrefix));
        if (StartsWith(key, "bl_"))
            key.erase(0, 3);
        return key;
    }
    if (StartsWith(objectID, kCharNewExtraPrefix))
        return objectID.substr(std::char_traits<char>::length(kCharNewExtraPrefix));
    return objectID;
}

// Loads every listed object ahead of the first request. One that fails is skipped without stopping
// the rest, and is tried again when somebody asks for it.
void ObjCacheService::PrimeCache()
{
    for (const auto& row : mCacheKeys) {
        PyString* id = new PyString(row.first);
        _LoadCachableObject(id);
        PyDecRef(id);
    }
}

// Makes sure the object is in mCache and returns whether it is. The order of sources matters,
// since the first one that succeeds decides the contents.
bool ObjCacheService::_LoadCachableObject(const PyRep* objectID)
{
    // An object already in memory is used as it stands, without looking at the folder or the
    // database.
    if (mCache.IsCached(objectID))
        return true;
    const std::string text = CachedObjectMgr::ObjectIDToString(objectID);
    // An ID that does not collapse has no text to build, read or store it under.
    if (text.empty())
        return false;

    // The cache folder's files go through the manager, which refuses keys unfit for a file name.
    const bool useCacheDir = !mCacheDir.empty();
    // A hit here returns before the database is queried and before the save below, so a file just
    // read is not written again.
    if (useCacheDir && mCache.LoadCachedFromFile(mCacheDir, objectID)) {
        QLOG(SERVICE__CACHE, "Loaded cached object '%s' from file.", text.c_str());
        return true;
    }

    // Null means that the database supplied no object for this ID, and the shipped file is tried
    // instead.
    PyRep* contents = mDB.GetCachableObject(text);
    if (contents != nullptr) {
        mCache.Update(objectID, &contents);
    } else {
        PySubStream* ss = mCache.LoadCacheFile(text.c_str());
        if (ss == nullptr) {
            QLOG(SERVICE__ERROR, "Failed to create or load cache file for '%s'", text.c_str());
            return false;
        }
        mCache.UpdateFromSubStream(text, &ss);
    }
    // Nothing is stored when the value does not marshal or the shipped file does not decode.
    if (!mCache.IsCached(objectID))
        return false;

    // Reached only for contents that came from the database or the shipped file. A failed save is
    // logged but still counts as success, since the object is already in memory.
    if (useCacheDir) {
        if (mCache.SaveCachedToFile(mCacheDir, objectID))
            sLog.Log("ObjCacheService", "Saved cached object '%s' to file.", text.c_str());
        else
            sLog.Error("ObjCacheService", "Failed to save cache file for '%s' in '%s'", text.c_str(),
                       mCacheDir.c_str());
    }
    return true;
}

PyRep* ObjCacheService::GetCacheHint(const PyRep* objectID)
{
    if (!_LoadCachableObject(objectID))
        return nullptr;
    PyRep* hint = mCache.GetCacheHint(objectID);
    if (hint == nullptr)
        QLOG(SERVICE__ERROR, "Unable to build cache hint for object ID '%s' (h), skipping.",
             CachedObjectMgr::ObjectIDToString(objectID).c_str());
    return hint;
}

// Runs load only when the result is not cached yet. A null from load is replaced by None and
// cached as well, so one failure is repeated to later callers until the entry is invalidated or
// replaced. Use CachedCallResultUnlessFailed where the next call should try again.
PyObject* ObjCacheService::CachedCallResult(const std::string& service, const char* method,
                                           const std::function<PyRep*()>& load)
{
    ObjectCachedMethodID id(service.c_str(), method);
    if (!IsCacheLoaded(id)) {
        PyRep* contents = load();
        if (contents == nullptr) {
            QLOG_FN(SERVICE__ERROR, "Failed to load cache, generating empty contents.");
            contents = new PyNone();
        }
        GiveCache(id, &contents);
    }
    return MakeObjectCachedMethodCallResult(id, "run");
}

// Differs from CachedCallResult in one point: a null from load is returned at once and nothing is
// stored, so the next call runs load again.
PyObject* ObjCacheService::CachedCallResultUnlessFailed(const std::string& service, const char* method,
                                                        const std::function<PyRep*()>& load)
{
    ObjectCachedMethodID id(service.c_str(), method);
    if (!IsCacheLoaded(id)) {
        PyRep* contents = load();
        if (contents == nullptr)
            return nullptr;
        GiveCache(id, &contents);
    }
    return MakeObjectCachedMethodCallResult(id, "run");
}

// Adds the hints of one set to the given dictionary. It may add fewer than the set names, because
// an ID without a key or without a hint is skipped. An unknown set adds nothing.
void ObjCacheService::InsertCacheHints(uint32_t set, PyDict* into)
{
    std::vector<std::string> ids;
    switch (set) {
        case kHintsConfig:
            // This set is taken from mCacheKeys itself, so its IDs cannot miss the lookup below as
            // those of the fixed lists can.
            for (const auto& row : mCacheKeys)
                if (StartsWith(row.first, kConfigPrefix))
                    ids.push_back(row.first);
            break;
        case kHintsCharCreation:
            ids.assign(std::begin(kCharCreationHints), std::end(kCharCreationHints));
            break;
        case kHintsCharNewExtra:
            ids.assign(std::begin(kCharNewExtraHints), std::end(kCharNewExtraHints));
            break;
        case kHintsAppearance:
            ids.assign(std::begin(kAppearanceHints), std::end(kAppearanceHints));
            break;
        default:
            return;
    }
    for (const std::string& id : ids) {
        auto key = mCacheKeys.find(id);
        if (key == mCacheKeys.end()) {
            QLOG(SERVICE__ERROR, "Unable to find cache key for object ID '%s', skipping.", LogClientText(id).c_str());
            continue;
        }
        PyString* objectID = new PyString(id);
        // This may load the object first, so a set that was not primed can cost file and database
        // reads for each of its IDs.
        PyRep* hint = GetCacheHint(objectID);
        PyDecRef(objectID);
        if (hint != nullptr)
            into->SetItemString(key->second.c_str(), hint);
    }
}

bool ObjCacheService::IsCacheLoaded(const PyRep* objectID) const { return mCache.IsCached(objectID); }

void ObjCacheService::InvalidateCache(const PyRep* objectID) { mCache.Invalidate(objectID); }

void ObjCacheService::GiveCache(const PyRep* objectID, PyRep** contents) { mCache.Update(objectID, contents); }

// Wraps the hint of an already cached result for the client. It does not load anything: the
// contents must have been stored with GiveCache before, otherwise the answer is null.
PyObject* ObjCacheService::MakeObjectCachedMethodCallResult(const PyRep* objectID, const char* versionCheck)
{
    if (!IsCacheLoaded(objectID))
        return nullptr;
    objectCaching_CachedMethodCallResult_object result;
    result.versionCheck = versionCheck;
    result.object = mCache.GetCacheHint(objectID);
    return result.Encode();
}

// Has the same precondition as the method-call form, but sends the name of a session value and
// clientWhen in place of a version check.
PyObject* ObjCacheService::MakeObjectCachedSessionMethodCallResult(const PyRep* objectID,
                                                                  const char* sessionInfoName,
                                                                  const char* clientWhen)
{
    if (!IsCacheLoaded(objectID))
        return nullptr;
    objectCaching_SessionCachedMethodCallResult_object result;
    result.clientWhen = clientWhen;
    result.sessionInfoName = sessionInfoName;
    result.object = mCache.GetCacheHint(objectID);
    return result.Encode();
}
