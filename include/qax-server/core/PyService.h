#ifndef QAX_QAXSERVER_PYSERVICE_H
#define QAX_QAXSERVER_PYSERVICE_H

#include <cstdint>
#include <string>

#include "qax-server/core/PyCallable.h"

class PyBoundObject;
class PyServiceMgr;

// The words of the client's method-call cache, by index (_BuildCachedReturn).
enum ClientCacheWhen : uint32_t {
    CACHE_ALWAYS, CACHE_NEVER, CACHE_YEAR, CACHE_6_MONTHS, CACHE_3_MONTHS, CACHE_MONTH, CACHE_WEEK, CACHE_DAY,
    CACHE_12_HOURS, CACHE_6_HOURS, CACHE_3_HOURS, CACHE_2_HOURS, CACHE_1_HOUR, CACHE_30_MINUTES,
    CACHE_15_MINUTES, CACHE_5_MINUTES, CACHE_1_MINUTE, CACHE_30_SECONDS, CACHE_15_SECONDS, CACHE_5_SECONDS,
    CACHE_1_SECOND,
    CACHE_WHEN_COUNT
};

// A service clients reach by its wire name. Answers "MachoBindObject" and
// "MachoResolveObject" itself; every other call goes to its call table.
class PyService : public PyCallable
{
public:
    PyService(PyServiceMgr* mgr, const char* serviceName);
    ~PyService() override;

    PyResult Call(const std::string& method, PyCallArgs& args) override;

    const std::string& GetName() const { return mName; }
    // Once per pass of the main loop, after the clients (PyServiceMgr::Process). The
    // base does nothing.
    virtual void Process() {}

protected:
    // A new bound object for the client (the caller owns it), or null. The base
    // makes none.
    virtual PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs);
    // "<who> bind request for:" and the bind arguments, indented by four blanks, on
    // CLIENT__MESSAGE.
    static void _LogBindRequest(const char* who, const PyRep* bindArgs);
    virtual PyResult Handle_MachoResolveObject(PyCallArgs& call);
    virtual PyResult Handle_MachoBindObject(PyCallArgs& call);

    // Wraps a call result for the client's method-call cache. Takes over *result
    // (nulls it); a new tree, or null when the result cannot be marshalled.
    PyRep* _BuildCachedReturn(PySubStream** result, const char* sessionInfo, uint32_t clientWhen);

    PyServiceMgr* const mManager;
    const std::string mName;
};

#endif
