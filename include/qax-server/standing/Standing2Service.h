#ifndef QAX_QAXSERVER_STANDING_STANDING2SERVICE_H
#define QAX_QAXSERVER_STANDING_STANDING2SERVICE_H

#include "qax-server/core/PyService.h"
#include "qax-server/standing/StandingDB.h"

// "standing2": the standings of the caller's character and corporation, those of the
// NPC organisations towards each other, security ratings and the transaction log.
class Standing2Service : public PyService
{
public:
    explicit Standing2Service(PyServiceMgr* mgr);

    PyResult Handle_GetMyKillRights(PyCallArgs& call);
    PyResult Handle_GetNPCNPCStandings(PyCallArgs& call);
    PyResult Handle_GetMyStandings(PyCallArgs& call);
    PyResult Handle_GetSecurityRating(PyCallArgs& call);
    PyResult Handle_GetStandingTransactions(PyCallArgs& call);
    PyResult Handle_GetCharStandings(PyCallArgs& call);
    PyResult Handle_GetCorpStandings(PyCallArgs& call);

protected:
    typedef PyRep* (StandingDB::*KeyedRead)(uint32_t id);
    // The cached result of the call for key, read on the first call for that key (a
    // failed read is cached as None).
    PyResult _SessionCached(const char* method, uint32_t key, KeyedRead read, const char* sessionInfoName);

    StandingDB m_db;
};

#endif
