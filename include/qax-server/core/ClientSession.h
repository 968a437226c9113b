#ifndef QAX_QAXSERVER_CLIENTSESSION_H
#define QAX_QAXSERVER_CLIENTSESSION_H

#include <cstdint>
#include <string>

#include "qax-common/python/PyRep.h"

// The session values of one client: for every name the value the game client was
// last told about and the current one. A set that replaces the current value by a
// different one (PySameValue) marks the session dirty; EncodeChanges reports every
// name whose two values differ and marks them sent.
class ClientSessionValues
{
public:
    // Holds "role" = (None, 0x4000000000000000), not dirty.
    ClientSessionValues();
    ~ClientSessionValues();

    void SetInt(const char* name, int32_t value);
    void SetLong(const char* name, int64_t value);
    void SetString(const char* name, const std::string& value);
    // Sets None.
    void Clear(const char* name);

    // The value when the name holds one of that kind, else 0 or "".
    int32_t GetCurrentInt(const char* name) const;
    int64_t GetCurrentLong(const char* name) const;
    std::string GetCurrentString(const char* name) const;
    int32_t GetLastInt(const char* name) const;
    int64_t GetLastLong(const char* name) const;
    std::string GetLastString(const char* name) const;

    bool IsDirty() const { return mDirty; }

    // Adds name -> (last sent, current) to into for every changed name, makes the
    // current values the sent ones and clears the dirty flag.
    void EncodeChanges(PyDict* into);

protected:
    // Takes over value.
    void _Set(const char* name, PyRep* value);
    PyTuple* _GetPair(const char* name) const;
    PyRep* _GetLast(const char* name) const;
    PyRep* _GetCurrent(const char* name) const;

    // name -> (last sent, current); both always set.
    PyDict* const mValues;
    bool mDirty;

private:
    ClientSessionValues(const ClientSessionValues&) = delete;
    ClientSessionValues& operator=(const ClientSessionValues&) = delete;
};

#endif
