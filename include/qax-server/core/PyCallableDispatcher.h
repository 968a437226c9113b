#ifndef QAX_QAXSERVER_PYCALLABLEDISPATCHER_H
#define QAX_QAXSERVER_PYCALLABLEDISPATCHER_H

#include <map>
#include <string>

#include "common/log/LogNew.h"
#include "qax-server/core/PyCallable.h"

// The call table of a callable class T: call name (exact, case-sensitive) to handler.
// T declares a nested T::Dispatcher derived from its instance, creates it in its
// constructor, hands it to _SetCallDispatcher, registers its calls and deletes the
// table in its destructor.
template <class T>
class PyCallableDispatcher : public PyCallable::CallDispatcher
{
public:
    typedef PyResult (T::*CallProc)(PyCallArgs& call);

    explicit PyCallableDispatcher(T* parent) : mParent(parent) {}

    // A name registered again replaces the earlier handler.
    void RegisterCall(const char* name, CallProc proc) { mCallMap[name] = proc; }

    // An unknown name is logged and answered with None; handler exceptions pass through.
    PyResult Dispatch(const std::string& method, PyCallArgs& args) override
    {
        typename std::map<std::string, CallProc>::const_iterator res = mCallMap.find(method);
        if (res == mCallMap.end()) {
            sLog.Error("Service", "Unknown call to '%s' by '%s'", method.c_str(), args.CallerName());
            return PyResult();
        }
        return (mParent->*(res->second))(args);
    }

protected:
    std::map<std::string, CallProc> mCallMap;
    T* const mParent;
};

// Declares the nested call table class T::Dispatcher of a callable class T.
#define PyCallable_DECL_DISPATCHER(T)                                          \
    class Dispatcher : public PyCallableDispatcher<T>                          \
    {                                                                          \
    public:                                                                    \
        explicit Dispatcher(T* parent) : PyCallableDispatcher<T>(parent) {}    \
    };

// Registers T::Handle_<name> under "<name>" in the table held in mDispatcher.
#define PyCallable_REG_CALL(T, name) mDispatcher->RegisterCall(#name, &T::Handle_##name);

#endif
