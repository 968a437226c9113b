#ifndef QAX_QAXSERVER_PYCALLABLE_H
#define QAX_QAXSERVER_PYCALLABLE_H

#include <functional>
#include <map>
#include <string>

#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"

class Client;

// The calling side of a remote call, as the call layer needs it. Client implements it
// (both operations are also on its entity face).
class PyCaller
{
public:
    // The name in log lines: the character's name, or "(null)" without one.
    virtual const char* GetName() const = 0;
    // The Client behind the caller.
    virtual Client* CastToClient() = 0;

protected:
    ~PyCaller() {}
};

// Holds one value tree: a null tree becomes None; copies share the tree.
class PyRepHolder
{
public:
    // Takes over the reference on rep.
    explicit PyRepHolder(PyRep* rep);
    PyRepHolder(const PyRepHolder& oth);
    PyRepHolder& operator=(const PyRepHolder& oth);
    ~PyRepHolder();

    // The tree, still held.
    PyRep* get() const { return mRep; }
    // Hands the tree over with its reference; None is held in its place.
    PyRep* Take();

private:
    PyRep* mRep;
};

// What a handler answers.
class PyResult : public PyRepHolder
{
public:
    // Takes over the reference on result; null answers None.
    PyResult(PyRep* result = nullptr) : PyRepHolder(result) {}
};

// What a handler throws to answer with an error reply, where its Part gives an
// error: a UserError (MakeUserError), a "CustomError" (MakeCustomError) or a
// GPSTransportClosed. Only handlers and the call framework throw it.
class PyException : public PyRepHolder
{
public:
    // Takes over the reference on except; null answers None.
    explicit PyException(PyRep* except) : PyRepHolder(except) {}
};

// A refused call that its Part answers with None: logs the reason once on the
// typed log type and answers None, as in
//     return PyRefuse(SERVICE__WARNING, "%s: Unsupported value for corpAccount", name);
// Where the Part also shows the player a message, the handler sends it first
// (Client::SendErrorMsg). PyRefuseFN adds QLOG_FN's "Function(file:line): " prefix.
PyResult PyRefuse(LogType type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same for a refusal its Part logs as an error line of the console log under label.
PyResult PyRefuseError(const char* label, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
#define PyRefuseFN(type, fmt, ...)                                                                            \
    (is_log_enabled(type) ? PyRefuse(type, "%s(%s:%d): " fmt, LogFunctionName(__PRETTY_FUNCTION__).c_str(), \
                                     LogSourceName(__FILE__), __LINE__, ##__VA_ARGS__)                      \
                          : PyResult())

// What every handler receives.
class PyCallArgs
{
public:
    // Takes its own references on tup (borrowed) and on each value of dict (borrowed,
    // may be null); keys that are not strings are skipped.
    PyCallArgs(PyCaller* c, PyTuple* tup, const PyDict* dict);
    ~PyCallArgs();

    void Dump(LogType type) const;
    // The caller's name for log lines.
    const char* CallerName() const;

    PyCaller* const caller;
    // The calling Client.
    Client* const client;
    // The positional arguments; null once a consuming decoder has taken them.
    PyTuple* tuple;
    // The named arguments, each value holding one reference.
    std::map<std::string, PyRep*> byname;

private:
    PyCallArgs(const PyCallArgs&) = delete;
    PyCallArgs& operator=(const PyCallArgs&) = delete;
};

// Something a client can call by name: a service or a bound object. It owns its
// call table: each class registers its handlers in its constructor, one line a
// call, in the order it lists them:
//     RegisterCall("GetCashBalance", &AccountService::Handle_GetCashBalance);
class PyCallable
{
public:
    // A handler: one member operation Handle_<call name> of the callable class.
    typedef std::function<PyResult(PyCallArgs&)> Handler;

    PyCallable() {}
    virtual ~PyCallable() {}
    PyCallable(const PyCallable&) = delete;
    PyCallable& operator=(const PyCallable&) = delete;

    // Runs the method's handler; may throw PyException. A name not in the table
    // (exact and case-sensitive) is logged and answered None.
    virtual PyResult Call(const std::string& method, PyCallArgs& args);

protected:
    // Stores handler, an operation of T (the class being constructed), under name;
    // a name registered again replaces the earlier handler.
    template <class T>
    void RegisterCall(const char* name, PyResult (T::*handler)(PyCallArgs&))
    {
        T* self = static_cast<T*>(this);
        mCallMap[name] = [self, handler](PyCallArgs& args) { return (self->*handler)(args); };
    }

private:
    std::map<std::string, Handler> mCallMap;
};

#endif
