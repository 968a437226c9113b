#include "qax-server/system/DestinyManager.h"

#include "common/log/logsys.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-common/packets/DestinyCommands.h"
#include "qax-common/packets/DestinyState.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/system/SystemBubble.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"

namespace {

uint32_t GetStamp() { return DestinyTick::GetStamp(); }

void ReleaseAll(std::vector<PyTuple*>& values)
{
    for (PyTuple* value : values)
        PyDecRef(value);
    values.clear();
}

}  // namespace

DestinyManager::DestinyManager(DynamicSystemEntity* self, SystemManager* system)
    : m_self(self), m_system(system), m_state(Destiny::STOP), m_userSpeedFraction(0.0), m_activeSpeedFraction(0.0)
{
}

DestinyManager::~DestinyManager() {}

void DestinyManager::Process()
{
    // The motion of each mode comes with the movement commands; a ball at rest stays.
}

void DestinyManager::SetPosition(const GPoint& point, bool update)
{
    m_position = point;
    QLOG(PHYSICS__TRACE, "Entity %u set its position to (%.1f, %.1f, %.1f)", m_self->GetID(), m_position.x,
         m_position.y, m_position.z);
    if (update) {
        DoDestiny_SetBallPosition du;
        du.entityID = static_cast<int32_t>(m_self->GetID());
        du.x = m_position.x;
        du.y = m_position.y;
        du.z = m_position.z;
        PyTuple* tuple = du.Encode();
        SendSingleDestinyUpdate(&tuple);
    }
    if (m_system != nullptr)
        m_system->GetBubbleManager().UpdateBubble(m_self, update);
}

void DestinyManager::SendSingleDestinyUpdate(PyTuple** update, bool selfOnly)
{
    std::vector<PyTuple*> updates(1, *update);
    *update = nullptr;
    std::vector<PyTuple*> events;
    SendDestinyUpdate(updates, events, selfOnly);
}

void DestinyManager::SendDestinyUpdate(std::vector<PyTuple*>& updates, bool selfOnly)
{
    std::vector<PyTuple*> events;
    SendDestinyUpdate(updates, events, selfOnly);
}

void DestinyManager::SendDestinyUpdate(std::vector<PyTuple*>& updates, std::vector<PyTuple*>& events, bool selfOnly)
{
    if (selfOnly) {
        QLOG(DESTINY__TRACE, "[%u] Sending destiny update (%lu, %lu) to self (%u).", GetStamp(),
             static_cast<unsigned long>(updates.size()), static_cast<unsigned long>(events.size()), m_self->GetID());
        for (PyTuple*& update : updates)
            m_self->QueueDestinyUpdate(&update);
        for (PyTuple*& event : events)
            m_self->QueueDestinyEvent(&event);
    } else if (SystemBubble* bubble = m_self->Bubble()) {
        QLOG(DESTINY__TRACE, "[%u] Broadcasting destiny update (%lu, %lu)", GetStamp(),
             static_cast<unsigned long>(updates.size()), static_cast<unsigned long>(events.size()));
        bubble->BubblecastDestiny(updates, events, "destiny");
    } else {
        QLOG(DESTINY__ERROR, "[%u] Cannot broadcast destiny update (%lu, %lu); entity (%u) is not in any bubble.",
             GetStamp(), static_cast<unsigned long>(updates.size()), static_cast<unsigned long>(events.size()),
             m_self->GetID());
    }
    ReleaseAll(updates);
    ReleaseAll(events);
}

void DestinyManager::SendSetState(const SystemBubble* bubble)
{
    DoDestiny_SetState state;
    state.stamp = static_cast<int32_t>(GetStamp());
    state.ego = static_cast<int32_t>(m_self->GetID());
    m_system->MakeSetState(bubble, state);
    PyTuple* tuple = state.Encode();
    SendSingleDestinyUpdate(&tuple, true);
}
