#ifndef QAX_QAXSERVER_SYSTEM_DESTINYMANAGER_H
#define QAX_QAXSERVER_SYSTEM_DESTINYMANAGER_H

// The movement engine of an entity in space; a client in space owns one. Its
// updates carry the stamp of the global destiny tick (DestinyTick). Main thread.
class DestinyManager
{
};

#endif
