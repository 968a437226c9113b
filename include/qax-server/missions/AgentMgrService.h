#ifndef QAX_QAXSERVER_MISSIONS_AGENTMGRSERVICE_H
#define QAX_QAXSERVER_MISSIONS_AGENTMGRSERVICE_H

#include <cstdint>
#include <map>
#include <memory>

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"
#include "qax-server/missions/Agent.h"
#include "qax-server/missions/MissionDB.h"

// "agentMgr": the universe's agents, the (empty) journals, and one bound object per
// agent for a conversation.
class AgentMgrService : public PyService
{
public:
    explicit AgentMgrService(PyServiceMgr* mgr);
    ~AgentMgrService() override;

    PyResult Handle_GetAgents(PyCallArgs& call);
    PyResult Handle_GetMyJournalDetails(PyCallArgs& call);
    PyResult Handle_GetMyEpicJournalDetails(PyCallArgs& call);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;
    // The agent, loaded on its first bind and kept for the run; null when it does not load.
    Agent* _GetAgent(uint32_t agentID);

    MissionDB m_db;
    // Only agents of agtAgents enter, so it holds at most one per row.
    std::map<uint32_t, std::unique_ptr<Agent>> m_agents;
};

// A conversation with one agent.
class AgentMgrBound : public PyBoundObject
{
public:
    // The agent is the service's, which outlives every bound object.
    AgentMgrBound(PyServiceMgr* mgr, MissionDB* db, Agent* agent);

    void Release() override { delete this; }

    PyResult Handle_GetInfoServiceDetails(PyCallArgs& call);
    PyResult Handle_DoAction(PyCallArgs& call);
    PyResult Handle_GetMyJournalDetails(PyCallArgs& call);

protected:
    MissionDB* m_db;
    Agent* m_agent;
};

// "missionMgr": the courier-mission query, answered with nothing.
class MissionMgrService : public PyService
{
public:
    explicit MissionMgrService(PyServiceMgr* mgr);

    PyResult Handle_GetMyCourierMissions(PyCallArgs& call);
};

#endif
