/*
 * Answers calls made to a named service: two binding requests are handled here, and other methods
 * go to the handler lookup in PyCallable. A bind request creates an object, registers it with the
 * service manager for the caller, and may carry a first call to run on it at once. The reply is a
 * pair of the bind data and that call's result. Method results can also be wrapped for caching,
 * with a time stamp and a checksum as their version.
 */
#include "qax-server/core/PyService.h"

#include "common/log/LogNew.h"
#include "common/time/Timer.h"
#include "common/utils/Misc.h"
#include "qax-common/packets/Bind.h"
#include "qax-common/packets/ObjectCache.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyServiceMgr.h"

namespace {

// Indexed directly by clientWhen, so the order must follow the CACHE_WHEN values: 0 gives "always"
// and 5 gives "month".
const char* const kClientWhenWords[CACHE_WHEN_COUNT] = {
    "always", "never", "year", "6 months", "3 months", "month", "week", "day", "12 hours", "6 hours", "3 hours",
    "2 hours", "1 hour", "30 minutes", "15 minutes", "5 minutes", "1 minute", "30 seconds", "15 seconds",
    "5 seconds", "1 second",
};

}  // namespace

PyService::PyService(PyServiceMgr* mgr, const char* serviceName) : mManager(mgr), mName(serviceName) {}

PyService::~PyService() {}

PyResult PyService::Call(const std::string& method, PyCallArgs& args)
{
    // Both names are taken before the handler map is searched, so a handler registered under
    // either one would not be reached.
    if (method == "MachoBindObject") {
        QLOG(SERVICE__CALLS, "Service %s: handling MachoBindObject request directly", mName.c_str());
        return Handle_MachoBindObject(args);
    }
    if (method == "MachoResolveObject") {
        QLOG(SERVICE__CALLS, "Service %s: handling MachoResolveObject request directly", mName.c_str());
        return Handle_MachoResolveObject(args);
    }
    QLOG(SERVICE__CALLS, "Service %s: calling %s", mName.c_str(), LogClientText(method).c_str());
    args.Dump(SERVICE__CALL_TRACE);
    return PyCallable::Call(method, args);
}

// Creates nothing, which makes Handle_MachoBindObject log the request and answer with a default
// result.
PyBoundObject* PyService::_CreateBoundObject(Client* client, const PyRep* bindArgs) { return nullptr; }

void PyService::_LogBindRequest(const char* who, const PyRep* bindArgs)
{
    if (!is_log_enabled(CLIENT__MESSAGE))
        return;
    LogTypePrint(CLIENT__MESSAGE, "%s bind request for:", who);
    bindArgs->Dump(CLIENT__MESSAGE, "    ");
}

PyResult PyService::Handle_MachoResolveObject(PyCallArgs& call)
{
    QLOG(CLIENT__MESSAGE, "%s Service: MachoResolveObject requested, returning %u", mName.c_str(),
         mManager->GetNodeID());
    return new PyInt(static_cast<int32_t>(mManager->GetNodeID()));
}

PyResult PyService::Handle_MachoBindObject(PyCallArgs& call)
{
    CallMachoBindObject args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s Service: %s: Failed to decode arguments", mName.c_str(),
                          call.CallerName());
    QLOG(SERVICE__MESSAGE, "%s Service: %s: Processing MachoBindObject", mName.c_str(), call.CallerName());
    // Asked before the object is created, so that a caller at the limit does not cause the work of
    // building one.
    if (!mManager->MayBind(call.caller))
        return PyRefuseError("Service Mgr", "%s: already holds %zu bound objects; %s binds nothing more.",
                             call.CallerName(), PyServiceMgr::kMaxBoundObjectsPerClient, mName.c_str());

    PyBoundObject* bound = _CreateBoundObject(call.client, args.bindParams);
    if (bound == nullptr) {
        QLOG(SERVICE__ERROR, "%s Service: %s: Unable to create bound object for:", mName.c_str(), call.CallerName());
        if (is_log_enabled(SERVICE__ERROR))
            args.bindParams->Dump(SERVICE__ERROR, "    ");
        return PyResult();
    }

    PyTuple* rsp = new PyTuple(2);
    // From here on the object is bound to the caller.
    rsp->SetItem(0, mManager->BindObject(call.caller, bound));
    // None in place of a call means bind only; the second item must still be filled, as the reply
    // is always a pair.
    if (args.call->IsNone()) {
        rsp->SetItem(1, new PyNone());
        return rsp;
    }

    CallMachoBindObject_call boundcall;
    PyRep* callArgs = args.call;
    // Detached from args before decoding, so that args no longer refers to what Decode is given.
    args.call = nullptr;
    if (!boundcall.Decode(&callArgs)) {
        QLOG_FN(SERVICE__ERROR, "%s Service: %s: Failed to decode boundcall arguments", mName.c_str(),
                call.CallerName());
        // Only the reply is dropped here. The object was bound above and stays bound to the
        // caller.
        PyDecRef(rsp);
        return PyResult();
    }
    QLOG(SERVICE__MESSAGE, "%s Service: MachoBindObject also contains call to %s", mName.c_str(),
         LogClientText(boundcall.method_name).c_str());

    // The nested call runs for the same caller as the bind request, but with its own arguments.
    PyCallArgs boundArgs(call.caller, boundcall.arguments, boundcall.dict_arguments);
    try {
        PyResult res = bound->Call(boundcall.method_name, boundArgs);
        // Take moves the reference into the tuple, so the result outlives the local holder.
        rsp->SetItem(1, res.Take());
    } catch (...) {
        // The reply is a bare pointer that nothing else would release when the call throws.
        PyDecRef(rsp);
        throw;
    }
    return rsp;
}

PyRep* PyService::_BuildCachedReturn(PySubStream** result, const char* sessionInfo, uint32_t clientWhen)
{
    // The stream is taken over from the caller, whose pointer is cleared, so neither success nor
    // failure leaves the caller anything to release.
    PySubStream* ss = *result;
    *result = nullptr;
    // Encoding comes first because the version below is computed from the encoded bytes. No data
    // afterwards counts as failure, and the range test keeps clientWhen inside the word table.
    ss->EncodeData();
    if (ss->data() == nullptr || clientWhen >= CACHE_WHEN_COUNT) {
        QLOG(SERVICE__ERROR, "%s: Failed to build cached return", mName.c_str());
        PyDecRef(ss);
        return nullptr;
    }

    objectCaching_CachedMethodCallResult cached;
    cached.sessionInfo = sessionInfo;
    cached.clientWhen = kClientWhenWords[clientWhen];
    cached.call_return = ss;
    cached.timeStamp = static_cast<int64_t>(GetFileTimeNow());
    const Buffer& bytes = ss->data()->content();
    // Depends on the content alone, so equal results carry equal versions whatever their time
    // stamps.
    cached.version = CalcCRC16(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    return cached.Encode();
}
