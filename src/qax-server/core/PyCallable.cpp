/*
 * Dispatches calls by method name to registered handlers and manages the references that arguments
 * and results hold. PyCallArgs gathers the caller, the positional tuple and the named arguments
 * for a handler; PyRepHolder owns one reference to a result and puts a PyNone in place of null.
 * Refusal helpers log a reason and return a default result, so a handler can refuse in one
 * statement.
 */
#include "qax-server/core/PyCallable.h"

#include <cstdarg>

#include "common/log/LogNew.h"
#include "common/utils/StrUtils.h"

/************************************************************************/
/* PyRepHolder                                                          */
/************************************************************************/
PyRepHolder::PyRepHolder(PyRep* rep) : mRep(rep != nullptr ? rep : new PyNone()) {}

// Copies share the object, with one reference for each holder.
PyRepHolder::PyRepHolder(const PyRepHolder& oth) : mRep(oth.mRep) { PyIncRef(mRep); }

PyRepHolder& PyRepHolder::operator=(const PyRepHolder& oth)
{
    // The new reference is taken before the old one is dropped, so assigning a holder to itself
    // cannot free the object.
    PyIncRef(oth.mRep);
    PyDecRef(mRep);
    mRep = oth.mRep;
    return *this;
}

PyRepHolder::~PyRepHolder() { PyDecRef(mRep); }

// Passes the holder's reference to the caller, who must release it or hand it on. The fresh PyNone
// keeps the holder non-null for later use and for its destructor.
PyRep* PyRepHolder::Take()
{
    PyRep* res = mRep;
    mRep = new PyNone();
    return res;
}

/************************************************************************/
/* PyCallArgs                                                           */
/************************************************************************/
PyCallArgs::PyCallArgs(PyCaller* c, PyTuple* tup, const PyDict* dict)
    : caller(c), client(c != nullptr ? c->CastToClient() : nullptr), tuple(tup)
{
    // The arguments keep references of their own, released in the destructor; the caller's
    // references stay the caller's.
    PyIncRef(tuple);
    if (dict == nullptr)
        return;
    for (const PyDict::Entry& entry : *dict) {
        if (entry.first == nullptr || !entry.first->IsString()) {
            QLOG(SERVICE__ERROR, "Non-string key in call named arguments. Skipping.");
            if (entry.first != nullptr && is_log_enabled(SERVICE__ERROR))
                entry.first->Dump(SERVICE__ERROR, "    ");
            continue;
        }
        // A null value is stored as PyNone, so code that walks byname, such as Dump, can use each
        // value without a test.
        PyRep* value = entry.second;
        if (value != nullptr)
            PyIncRef(value);
        else
            value = new PyNone();
        byname[entry.first->AsString()->content()] = value;
    }
}

PyCallArgs::~PyCallArgs()
{
    PyDecRef(tuple);
    for (auto& entry : byname)
        PyDecRef(entry.second);
}

const char* PyCallArgs::CallerName() const { return caller != nullptr ? caller->GetName() : "(null)"; }

void PyCallArgs::Dump(LogType type) const
{
    // Tested first, so that walking the arguments costs nothing while the log type is off.
    if (!is_log_enabled(type))
        return;
    LogTypePrint(type, "  Call Arguments:");
    if (tuple != nullptr)
        tuple->Dump(type, "      ");
    if (byname.empty())
        return;
    LogTypePrint(type, "  Call Named Arguments:");
    for (const auto& entry : byname) {
        LogTypePrint(type, "    Argument '%s':", LogClientText(entry.first).c_str());
        entry.second->Dump(type, "        ");
    }
}

/************************************************************************/
/* PyCallable                                                           */
/************************************************************************/
PyResult PyCallable::Call(const std::string& method, PyCallArgs& args)
{
    try {
        PyResult res;
        // An unknown name is no exception: it is logged as an error and the caller gets the
        // default result.
        const auto handler = mCallMap.find(method);
        if (handler != mCallMap.end())
            res = handler->second(args);
        else
            sLog.Error("Service", "Unknown call to '%s' by '%s'", LogClientText(method).c_str(), args.CallerName());
        if (is_log_enabled(SERVICE__CALL_TRACE)) {
            LogTypePrint(SERVICE__CALL_TRACE, "Call %s returned:", LogClientText(method).c_str());
            res.get()->Dump(SERVICE__CALL_TRACE, "      ");
        }
        return res;
    } catch (PyException& e) {
        if (is_log_enabled(SERVICE__CALL_TRACE)) {
            LogTypePrint(SERVICE__CALL_TRACE, "Call %s threw exception:", LogClientText(method).c_str());
            e.get()->Dump(SERVICE__CALL_TRACE, "      ");
        }
        // Rethrows the same exception after tracing it, so the caller still handles what the
        // handler threw.
        throw;
    }
}

/************************************************************************/
/* Refusals                                                             */
/************************************************************************/
PyResult PyRefuse(LogType type, const char* fmt, ...)
{
    // The text is formatted only if the log type is on; the refusal itself is the same either way.
    if (is_log_enabled(type)) {
        va_list ap;
        va_start(ap, fmt);
        LogTypePrintVA(type, fmt, ap);
        va_end(ap);
    }
    return PyResult();
}

PyResult PyRefuseError(const char* label, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text;
    FormatStringVA(text, fmt, ap);
    va_end(ap);
    // Passed as an argument and not as the format, since the finished text may itself contain
    // percent signs.
    sLog.Error(label, "%s", text.c_str());
    return PyResult();
}
