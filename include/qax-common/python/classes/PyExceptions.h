#ifndef QAX_QAXCOMMON_PYTHON_CLASSES_PYEXCEPTIONS_H
#define QAX_QAXCOMMON_PYTHON_CLASSES_PYEXCEPTIONS_H

#include <string>

#include "qax-common/python/PyRep.h"

// "exceptions.GPSTransportClosed": why the server turns a client away.
class GPSTransportClosed : public PyObjectEx_Type1
{
public:
    explicit GPSTransportClosed(const char* reason);
    explicit GPSTransportClosed(const std::string& reason);

    // Stores name -> value in "reasonArgs", taking over value.
    void AddKeyword(const char* name, PyRep* value);

protected:
    ~GPSTransportClosed() override {}
};

// "zuq_exceptions.UserError": a user-facing error message and its arguments.
class UserError : public PyObjectEx_Type1
{
public:
    explicit UserError(const char* msg);

    // Stores name -> value in the arguments' dict and in "dict"; each holds a reference,
    // the caller's being one of them.
    void AddKeyword(const char* name, PyRep* value);

protected:
    ~UserError() override {}
};

// The client's password object; the server only receives and copies it.
class PasswordString : public PyObjectEx_Type2
{
public:
    PasswordString(const PasswordString& oth) : PyObjectEx_Type2(oth) {}
    // Keeps a received ObjectEx under this class, sharing its parts.
    explicit PasswordString(const PyObjectEx& oth) : PyObjectEx_Type2(oth) {}

protected:
    ~PasswordString() override {}
};

#endif
