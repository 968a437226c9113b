#ifndef QAX_QAXSERVER_PYSERVICEMGR_H
#define QAX_QAXSERVER_PYSERVICEMGR_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qax-common/python/PyRep.h"
#include "qax-server/core/ServiceDB.h"

class EntityList;
class ItemFactory;
class LSCService;
class ObjCacheService;
class PyBoundObject;
class PyCaller;
class PyService;

// What a bind string names for a client (PyServiceMgr::ResolveBindStr).
struct BindStrLookup {
    enum Result {
        Found,
        // Not of the form "N=%u:%u".
        Unparsable,
        // The node id is not this server's.
        WrongNode,
        // No object under the bind id is bound for this client.
        NotBound
    };
    Result result;
    uint32_t nodeID;
    uint32_t bindID;
    // The object when found, else null.
    PyBoundObject* object;
};

// The registry behind every remote call: services by wire name, bound objects by
// bind id with the client each belongs to, and what services reach through it.
class PyServiceMgr
{
public:
    // Registers itself with the entity list (when given).
    PyServiceMgr(uint32_t nodeID, EntityList* entityList, ItemFactory* itemFactory);
    // Deletes every object still bound (without Release), then every service.
    ~PyServiceMgr();

    ItemFactory* const item_factory;
    EntityList* const entity_list;
    // Set by main once made; also registered as services.
    LSCService* lsc_service;
    ObjCacheService* cache_service;

    // The per-tick step: every service's own step.
    void Process();

    // Takes ownership; registering the same object twice keeps one entry.
    void RegisterService(PyService* svc);
    // The service registered first under exactly this wire name, or null.
    PyService* LookupService(const std::string& name) const;

    // The most objects one client holds bound at a time.
    static const size_t kMaxBoundObjectsPerClient = 1000;

    // Binds a new object (taking ownership) to client under the next bind id and
    // answers the bind reply, a new tree. Takes over *extraData (nulling it) when given.
    // When client already holds kMaxBoundObjectsPerClient objects the object is
    // released instead and the reply is that of a null object (logged).
    PySubStruct* BindObject(const PyCaller* client, PyBoundObject* object, PyDict** extraData = nullptr);
    // Whether BindObject binds another object for client.
    bool MayBind(const PyCaller* client) const;
    // The object under the bind id when it is bound for client, else null.
    PyBoundObject* FindBoundObject(uint32_t bindID, const PyCaller* client) const;
    // Reads a bind string and finds what it names for client.
    BindStrLookup ResolveBindStr(const char* bindStr, const PyCaller* client) const;
    // Unbinds and releases the object under the bind id when it is bound for client.
    void ClearBoundObject(uint32_t bindID, const PyCaller* client);
    // Unbinds and releases every object bound for client.
    void ClearBoundObjects(const PyCaller* client);

    uint32_t GetNodeID() const { return mNodeID; }
    // The database access the core and the services share.
    ServiceDB& serviceDB() { return mServiceDB; }

protected:
    struct BoundObject {
        const PyCaller* client;
        PyBoundObject* object;
    };

    uint32_t _GetNextBindID();
    // Counts one object less for client.
    void _Unbound(const PyCaller* client);

    // In registration order.
    std::vector<PyService*> mServices;
    uint32_t mNextBindID;
    std::map<uint32_t, BoundObject> mBoundObjects;
    // How many of mBoundObjects each client holds.
    std::map<const PyCaller*, size_t> mBoundCounts;
    const uint32_t mNodeID;
    ServiceDB mServiceDB;

private:
    PyServiceMgr(const PyServiceMgr&) = delete;
    PyServiceMgr& operator=(const PyServiceMgr&) = delete;
};

#endif
