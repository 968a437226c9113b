/*
 * Serves the client's calls about agents, their dialogue and the mission journal. The agent list
 * comes from the database through the object cache. Binding with an agent ID looks the agent up,
 * loading it on first use, and returns an object that carries on the conversation with that agent.
 * The agents belong to the service and are shared by all objects bound to them. Journal calls
 * answer with empty lists.
 */
#include "qax-server/missions/AgentMgrService.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/Agent.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"

namespace {

// (missions, offers, research), all empty.
PyTuple* EmptyJournalDetails()
{
    PyTuple* details = new PyTuple(3);
    // Each slot gets a list of its own, so the client always finds three lists to unpack.
    for (size_t i = 0; i < 3; ++i)
        details->SetItem(i, new PyList());
    return details;
}

}  // namespace

/************************************************************************/
/* AgentMgrService                                                      */
/************************************************************************/
AgentMgrService::AgentMgrService(PyServiceMgr* mgr) : PyService(mgr, "agentMgr")
{
    RegisterCall("GetAgents", &AgentMgrService::Handle_GetAgents);
    RegisterCall("GetMyJournalDetails", &AgentMgrService::Handle_GetMyJournalDetails);
    RegisterCall("GetMyEpicJournalDetails", &AgentMgrService::Handle_GetMyEpicJournalDetails);
}

AgentMgrService::~AgentMgrService() {}

// The query sits in a callback, so the cache can run it when it has no stored answer for this
// service and call.
PyResult AgentMgrService::Handle_GetAgents(PyCallArgs& call)
{
    // A failed read is cached as None for the rest of the run.
    return mManager->cache_service->CachedCallResult(GetName(), "GetAgents", [this] { return m_db.GetAgents(); });
}

PyResult AgentMgrService::Handle_GetMyJournalDetails(PyCallArgs& call) { return EmptyJournalDetails(); }

PyResult AgentMgrService::Handle_GetMyEpicJournalDetails(PyCallArgs& call)
{
    sLog.Debug("AgentMgrService", "Called GetMyEpicJournalDetails stub.");
    return new PyList();
}

// The bind argument must be an integer agent ID. Any other type, or an ID that cannot be loaded,
// is logged and gives null.
PyBoundObject* AgentMgrService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    _LogBindRequest(GetName().c_str(), bindArgs);
    if (!bindArgs->IsInt()) {
        QLOG_FN(CLIENT__ERROR, "%s: Non-integer bind argument '%s'", client->GetName(), bindArgs->TypeName());
        return nullptr;
    }
    const uint32_t agentID = static_cast<uint32_t>(bindArgs->AsInt()->value());
    Agent* agent = _GetAgent(agentID);
    if (agent == nullptr) {
        QLOG_FN(CLIENT__ERROR, "%s: Unable to obtain agent %u", client->GetName(), agentID);
        return nullptr;
    }
    // The bound object gets plain pointers to the database access and the agent. Both belong to
    // this service, which must therefore outlive it.
    return new AgentMgrBound(mManager, &m_db, agent);
}

// Returns the stored agent or loads it on first use; the map keeps ownership. A failed load is not
// stored, so the next bind with that ID asks the database again.
Agent* AgentMgrService::_GetAgent(uint32_t agentID)
{
    auto it = m_agents.find(agentID);
    if (it != m_agents.end())
        return it->second.get();
    std::unique_ptr<Agent> agent(new Agent(agentID));
    if (!agent->Load(m_db))
        return nullptr;
    // Taken before the move, which leaves the unique_ptr empty. The pointer stays valid when the
    // map grows, because the agent itself does not move.
    Agent* loaded = agent.get();
    m_agents[agentID] = std::move(agent);
    return loaded;
}

/************************************************************************/
/* AgentMgrBound                                                        */
/************************************************************************/
AgentMgrBound::AgentMgrBound(PyServiceMgr* mgr, MissionDB* db, Agent* agent)
    : PyBoundObject(mgr), m_db(db), m_agent(agent)
{
    mName = "AgentMgrBound";
    RegisterCall("GetInfoServiceDetails", &AgentMgrBound::Handle_GetInfoServiceDetails);
    RegisterCall("DoAction", &AgentMgrBound::Handle_DoAction);
    RegisterCall("GetMyJournalDetails", &AgentMgrBound::Handle_GetMyJournalDetails);
}

PyResult AgentMgrBound::Handle_GetInfoServiceDetails(PyCallArgs& call)
{
    sLog.Debug("AgentMgrBound", "Called GetInfoServiceDetails stub.");
    return PyResult();
}

// Passes the chosen action to the agent and packs its answer, a text and a list of choices, into
// one result. Only arguments that cannot be decoded are refused.
PyResult AgentMgrBound::Handle_DoAction(PyCallArgs& call)
{
    Call_SingleArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Failed to decode args from '%s'", call.CallerName());

    DoAction_Result result;
    result.dialogue = new PyList();
    std::map<uint32_t, std::string> choices;
    // An argument that is not an integer is logged and leaves choices empty, so the client still
    // gets a well-formed reply with an empty dialogue.
    if (args.arg->IsInt())
        m_agent->DoAction(call.client, static_cast<uint32_t>(args.arg->AsInt()->value()), result.agentSays, choices);
    else
        sLog.Error("AgentMgrBound::Handle_DoAction()", "args.arg->IsInt() failed.  Expected type Int, got type %s",
                   args.arg->TypeName());
    // The map is ordered by action ID, so choice 1 is listed before choice 2, whatever order the
    // agent added them in.
    for (const auto& choice : choices) {
        DoAction_Dialogue_Item item;
        item.actionID = static_cast<int32_t>(choice.first);
        item.actionText = choice.second;
        result.dialogue->AddItem(item.Encode());
    }
    return result.Encode();
}

PyResult AgentMgrBound::Handle_GetMyJournalDetails(PyCallArgs& call) { return EmptyJournalDetails(); }

/************************************************************************/
/* MissionMgrService                                                    */
/************************************************************************/
MissionMgrService::MissionMgrService(PyServiceMgr* mgr) : PyService(mgr, "missionMgr")
{
    RegisterCall("GetMyCourierMissions", &MissionMgrService::Handle_GetMyCourierMissions);
}

PyResult MissionMgrService::Handle_GetMyCourierMissions(PyCallArgs& call)
{
    sLog.Debug("MissionMgrService", "Called GetMyCourierMissions stub.");
    return PyResult();
}
