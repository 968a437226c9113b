#ifndef QAX_QAXSERVER_MISSIONS_AGENT_H
#define QAX_QAXSERVER_MISSIONS_AGENT_H

#include <cstdint>
#include <map>
#include <string>

class Client;
class MissionDB;

// A mission agent. Every agent speaks the same fixed line and offers the same choices.
class Agent
{
public:
    explicit Agent(uint32_t agentID) : m_agentID(agentID) {}

    uint32_t GetID() const { return m_agentID; }
    // False when the agent is not one of the universe's agents.
    bool Load(MissionDB& db);
    // Fills the agent's line and its choices, by action id.
    void DoAction(Client* who, uint32_t actionID, std::string& agentSays, std::map<uint32_t, std::string>& choices);

protected:
    const uint32_t m_agentID;
};

#endif
