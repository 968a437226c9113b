#ifndef QAX_QAXSERVER_INVENTORY_COREINTERFACES_H
#define QAX_QAXSERVER_INVENTORY_COREINTERFACES_H

#include <cstdint>

#include "qax-common/python/PyRep.h"

// Interim declarations of the server core's client, entity list and call exception, with
// exactly the operations the item code uses. They give way to the core's own classes.

class DestinyManager;

// A connected player, as the item code sees it.
class Client
{
public:
    virtual ~Client() {}

    // Session values "charid", "corpid" and "locationid".
    virtual uint32_t GetCharacterID() const = 0;
    virtual uint32_t GetCorporationID() const = 0;
    virtual uint32_t GetLocationID() const = 0;
    // The client's movement engine; null while it is not in space.
    virtual DestinyManager* Destiny() const = 0;
    // Both take over *payload and null the caller's pointer.
    virtual void QueueDestinyEvent(PyTuple** event) = 0;
    virtual void SendNotification(const char* notifyType, const char* idType, PyTuple** payload,
                                  bool seq = true) = 0;
};

// The list of connected clients.
class EntityList
{
public:
    virtual ~EntityList() {}

    // The first client whose session character id is charID, or null.
    virtual Client* FindCharacter(uint32_t charID) const = 0;
};

// Thrown by call handlers to answer a remote call with an error value. Holds one value
// tree (None for null); copies share it.
class PyException
{
public:
    explicit PyException(PyRep* except) : mException(except != nullptr ? except : new PyNone) {}
    PyException(const PyException& oth) : mException(oth.mException) { mException->IncRef(); }
    PyException& operator=(const PyException& oth)
    {
        oth.mException->IncRef();
        mException->DecRef();
        mException = oth.mException;
        return *this;
    }
    ~PyException() { mException->DecRef(); }

    PyRep* get() const { return mException; }

private:
    PyRep* mException;
};

#endif
