#ifndef QAX_QAXSERVER_LIVEUPDATEDB_H
#define QAX_QAXSERVER_LIVEUPDATEDB_H

#include "common/utils/Singleton.h"

class DBcore;
class DBResultSet;
class PyList;

// The live updates every client gets at the end of its handshake.
class LiveUpdateDB : public Singleton<LiveUpdateDB>
{
public:
    // One packed row per liveupdates row, the last column a "util.KeyVal" of
    // its code; an empty table gives an empty list, a failed query null.
    PyList* GenerateUpdates();
    // The same in two steps: the rows, read on any thread's connection (false,
    // logged, when the query fails), and the list built from them (main thread).
    static bool ReadUpdates(DBcore& db, DBResultSet& into);
    static PyList* BuildUpdates(DBResultSet& rows);
};

#endif
