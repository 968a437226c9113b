/*
 * Builds two Python exception objects, each with a type token, an argument tuple and a keyword
 * dict. Both start with an empty dict for details, which AddKeyword fills later by looking it up
 * in the keywords. The message is stored in the arguments as well as in the keywords.
 */
#include "qax-common/python/classes/PyExceptions.h"

#include "common/time/Timer.h"
#include "qax-common/QAXVersion.h"

namespace {
PyDict* TransportClosedKeywords(const std::string& reason)
{
    PyDict* keywords = new PyDict();
    keywords->SetItemString("reasonArgs", new PyDict());
    keywords->SetItemString("clock", new PyLong(static_cast<int64_t>(GetFileTimeNow())));
    keywords->SetItemString("region", QAXProjectRegion);
    keywords->SetItemString("reason", new PyString(reason));
    keywords->SetItemString("version", new PyFloat(QAXVersion));
    keywords->SetItemString("build", new PyInt(QAXBuildVersion));
    keywords->SetItemString("codename", QAXProjectCodename);
    keywords->SetItemString("machoVersion", new PyInt(MachoNetVersion));
    return keywords;
}

PyDict* UserErrorKeywords(const char* msg)
{
    PyDict* keywords = new PyDict();
    keywords->SetItemString("msg", msg);
    keywords->SetItemString("dict", new PyDict());
    return keywords;
}
}  // namespace

// The reason must not be null, since a std::string is made from it.
GPSTransportClosed::GPSTransportClosed(const char* reason) : GPSTransportClosed(std::string(reason)) {}

GPSTransportClosed::GPSTransportClosed(const std::string& reason)
    : PyObjectEx_Type1(new PyToken("exceptions.GPSTransportClosed"), NewTuple(new PyString(reason)),
                       TransportClosedKeywords(reason))
{
}

// The value goes into one dict, so unlike in UserError no reference is added.
void GPSTransportClosed::AddKeyword(const char* name, PyRep* value)
{
    PyRep* r = FindKeyword("reasonArgs");
    QAX_ASSERT(r);
    r->AsDict()->SetItemString(name, value);
}

UserError::UserError(const char* msg)
    : PyObjectEx_Type1(new PyToken("zuq_exceptions.UserError"), NewTuple(new PyString(msg), new PyDict()),
                       UserErrorKeywords(msg))
{
}

// Stores the same value in two dicts, the second argument and the keyword "dict", so both show the
// same details. The value must not be null.
void UserError::AddKeyword(const char* name, PyRep* value)
{
    PyRep* r = FindKeyword("dict");
    QAX_ASSERT(r);
    // Each dict needs a reference of its own: a new value with count 1 goes to 2, one for each.
    value->IncRef();
    GetArgs()->GetItem(1)->AsDict()->SetItemString(name, value);
    r->AsDict()->SetItemString(name, value);
}
