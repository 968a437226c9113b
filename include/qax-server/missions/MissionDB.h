#ifndef QAX_QAXSERVER_MISSIONS_MISSIONDB_H
#define QAX_QAXSERVER_MISSIONS_MISSIONDB_H

#include <cstdint>

class PyRep;

// The agents' static rows.
class MissionDB
{
public:
    // CRowSet of every agent, or null after a log line.
    PyRep* GetAgents();
    // Whether agtAgents holds the id; false also when the query fails (logged).
    bool AgentExists(uint32_t agentID);
};

#endif
