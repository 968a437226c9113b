/*
 * Checks that an agent exists in the database, and answers every action with the same line and two
 * fixed choices.
 */
#include "qax-server/missions/Agent.h"

#include "qax-server/missions/MissionDB.h"

bool Agent::Load(MissionDB& db) { return db.AgentExists(m_agentID); }

void Agent::DoAction(Client* who, uint32_t actionID, std::string& agentSays,
                     std::map<uint32_t, std::string>& choices)
{
    agentSays = "What do you want? Spit it out, stooge.";
    choices[1] = "I want work, do you have anything?";
    choices[2] = "I need to find somebody.  Can you help me?";
}
