#ifndef QAX_QAXSERVER_STANDING_STANDINGDB_H
#define QAX_QAXSERVER_STANDING_STANDINGDB_H

#include <cstdint>

class PyRep;

// The standing tables, read as they stand. Every read answers a new value tree, or
// null after a log line.
class StandingDB
{
public:
    // "util.Rowset": fromID, toID, standing of every NPC organisation.
    PyRep* GetNPCStandings();
    // CRowSet: fromID (the other party), standing.
    PyRep* GetCharStandings(uint32_t characterID);
    PyRep* GetCorpStandings(uint32_t corporationID);
    // "util.Rowset": ownerID, ownerName, typeID.
    PyRep* GetCharPrimeStandings(uint32_t characterID);
    // "util.Rowset": fromID, standing.
    PyRep* GetCharNPCStandings(uint32_t characterID);
    // The (always empty) transaction log.
    PyRep* GetStandingTransactions(uint32_t toID);
};

#endif
