#ifndef QAX_QAXSERVER_PYCALLABLE_H
#define QAX_QAXSERVER_PYCALLABLE_H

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

// What a handler throws to answer with an error: a UserError, a "CustomError"
// (MakeCustomError) or a GPSTransportClosed.
class PyException : public PyRepHolder
{
public:
    // Takes over the reference on except; null answers None.
    explicit PyException(PyRep* except) : PyRepHolder(except) {}
};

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

// Something a client can call by name: a service or a bound object.
class PyCallable
{
public:
    // The method table behind a callable (PyCallableDispatcher<T>).
    class CallDispatcher
    {
    public:
        virtual ~CallDispatcher() {}
        virtual PyResult Dispatch(const std::string& method, PyCallArgs& args) = 0;
    };

    PyCallable() : mDispatch(nullptr) {}
    virtual ~PyCallable() {}

    // Runs the method from the table; may throw PyException.
    virtual PyResult Call(const std::string& method, PyCallArgs& args);

protected:
    // The derived class creates the table, owns it and deletes it.
    void _SetCallDispatcher(CallDispatcher* d) { mDispatch = d; }

    CallDispatcher* mDispatch;
};

#endif
