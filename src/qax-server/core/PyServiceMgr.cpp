/*
 * Owns the services and the objects bound to callers, and finds both again on request. Each bound
 * object gets a new bind ID and is recorded with its caller, so that only that caller can look it
 * up or clear it. mBoundCounts holds the number of objects per caller and must change together
 * with mBoundObjects, as the limit on binds rests on it.
 */
#include "qax-server/core/PyServiceMgr.h"

#include <algorithm>

#include "common/log/LogNew.h"
#include "common/time/Timer.h"
#include "qax-common/packets/Bind.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"

namespace {

const char* const kLabel = "Service Mgr";
// How long a bind is valid: one hour in file-time units (100 ns).
const uint64_t kBindLifetime = UINT64_C(36000000000);

}  // namespace

PyServiceMgr::PyServiceMgr(uint32_t nodeID, EntityList* entityList, ItemFactory* itemFactory)
    : item_factory(itemFactory),
      entity_list(entityList),
      lsc_service(nullptr),
      cache_service(nullptr),
      mNextBindID(100),
      mNodeID(nodeID)
{
    if (entity_list != nullptr)
        entity_list->UseServices(this);
}

PyServiceMgr::~PyServiceMgr()
{
    // Bound objects first: they may refer to the services that made them.
    for (auto& entry : mBoundObjects)
        delete entry.second.object;
    mBoundObjects.clear();
    mBoundCounts.clear();
    for (PyService* svc : mServices)
        delete svc;
    mServices.clear();
    // The entity list is cleared only if it still points here; it may have been given another
    // manager since.
    if (entity_list != nullptr && entity_list->services() == this)
        entity_list->UseServices(nullptr);
}

void PyServiceMgr::Process()
{
    for (PyService* svc : mServices)
        svc->Process();
}

void PyServiceMgr::RegisterService(PyService* svc)
{
    // Registering the same service twice has no effect, which also keeps the destructor from
    // deleting it twice.
    if (std::find(mServices.begin(), mServices.end(), svc) == mServices.end())
        mServices.push_back(svc);
}

PyService* PyServiceMgr::LookupService(const std::string& name) const
{
    for (PyService* svc : mServices)
        if (svc->GetName() == name)
            return svc;
    return nullptr;
}

// Takes over both the object and the extra data, whatever the outcome. A failed bind still returns
// a structure, one that holds None, so the caller need not test for null.
PySubStruct* PyServiceMgr::BindObject(const PyCaller* client, PyBoundObject* object, PyDict** extraData)
{
    PyDict* extra = nullptr;
    if (extraData != nullptr) {
        extra = *extraData;
        *extraData = nullptr;
    }
    if (object == nullptr) {
        sLog.Error(kLabel, "Tried to bind a NULL object!");
        PyDecRef(extra);
        return new PySubStruct(new PyNone());
    }
    // Checked again for callers that did not ask MayBind first. The object is released here
    // because it was handed over.
    if (!MayBind(client)) {
        sLog.Error(kLabel, "A client already holds %zu bound objects; %s is not bound.", kMaxBoundObjectsPerClient,
                   object->GetName().c_str());
        object->Release();
        PyDecRef(extra);
        return new PySubStruct(new PyNone());
    }
    // A caller without an entry starts from 0, so the first bind gives 1. _Unbound takes the count
    // back.
    ++mBoundCounts[client];

    const uint32_t bindID = _GetNextBindID();
    // GetBindStr below reads these IDs, so they are set first. On node 1 the first object, with
    // bind ID 100, is named N=1:100.
    object->_SetNodeBindID(mNodeID, bindID);
    mBoundObjects[bindID] = BoundObject{client, object};

    const std::string bindStr = object->GetBindStr();
    const int64_t expires = static_cast<int64_t>(GetFileTimeNow() + kBindLifetime);
    // The global ::BoundObject further down is the packet, unlike the BoundObject stored in the
    // map above. Its time stamp is the moment the bind expires, not the moment it was made.
    if (extra != nullptr) {
        BoundObjectWithData bind;
        bind.bindspec = bindStr;
        bind.data = extra;
        bind.timestamp = expires;
        return bind.Encode();
    }
    ::BoundObject bind;
    bind.bindspec = bindStr;
    bind.timestamp = expires;
    return bind.Encode();
}

bool PyServiceMgr::MayBind(const PyCaller* client) const
{
    auto count = mBoundCounts.find(client);
    return count == mBoundCounts.end() || count->second < kMaxBoundObjectsPerClient;
}

// An object bound to another caller gives null, just like an ID that does not exist.
PyBoundObject* PyServiceMgr::FindBoundObject(uint32_t bindID, const PyCaller* client) const
{
    auto res = mBoundObjects.find(bindID);
    if (res == mBoundObjects.end() || res->second.client != client)
        return nullptr;
    return res->second.object;
}

BindStrLookup PyServiceMgr::ResolveBindStr(const char* bindStr, const PyCaller* client) const
{
    BindStrLookup res = {BindStrLookup::Unparsable, 0, 0, nullptr};
    if (!PyBoundObject::ParseBindStr(bindStr, res.nodeID, res.bindID))
        return res;
    // The node is compared before the lookup, since bind IDs are counted per manager and the same
    // number on another node means a different object.
    if (res.nodeID != mNodeID) {
        res.result = BindStrLookup::WrongNode;
        return res;
    }
    res.object = FindBoundObject(res.bindID, client);
    res.result = res.object != nullptr ? BindStrLookup::Found : BindStrLookup::NotBound;
    return res;
}

void PyServiceMgr::ClearBoundObject(uint32_t bindID, const PyCaller* client)
{
    auto res = mBoundObjects.find(bindID);
    if (res == mBoundObjects.end() || res->second.client != client) {
        sLog.Error(kLabel, "Unable to find bound object %u to release.", bindID);
        return;
    }
    PyBoundObject* object = res->second.object;
    // The entry and its count go before Release, so that code run by the release no longer finds
    // the object here.
    mBoundObjects.erase(res);
    _Unbound(client);
    object->Release();
}

void PyServiceMgr::ClearBoundObjects(const PyCaller* client)
{
    auto it = mBoundObjects.begin();
    while (it != mBoundObjects.end()) {
        if (it->second.client != client) {
            ++it;
            continue;
        }
        PyBoundObject* object = it->second.object;
        // Erasing returns the next entry, which keeps the walk valid; the object pointer was
        // copied beforehand because the entry is gone afterwards.
        it = mBoundObjects.erase(it);
        object->Release();
    }
    // All of the caller's objects are gone, so its count is dropped whole and not lowered one by
    // one.
    mBoundCounts.erase(client);
}

void PyServiceMgr::_Unbound(const PyCaller* client)
{
    auto count = mBoundCounts.find(client);
    // An entry is removed at zero, so the map does not grow with callers that hold nothing.
    if (count != mBoundCounts.end() && --count->second == 0)
        mBoundCounts.erase(count);
}

uint32_t PyServiceMgr::_GetNextBindID() { return mNextBindID++; }
