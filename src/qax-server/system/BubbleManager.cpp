/*
 * Groups the entities of a system into spherical bubbles, creating one where none covers an entity
 * and deleting those left empty. m_bubbles owns the bubbles by id, while m_cells indexes the same
 * pointers by the grid cell of their centre so that a point lookup stays local. Removal only notes
 * an empty bubble in m_emptied; _DeleteEmptyBubbles frees it later, when no loop or log line still
 * uses it. Add, UpdateBubble and ProcessWander all rely on this split between emptying and
 * deleting.
 */
#include "qax-server/system/BubbleManager.h"

#include <algorithm>
#include <cmath>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-server/system/SystemBubble.h"
#include "qax-server/system/SystemEntity.h"

namespace {

// Cells far beyond any map coordinate; a non-finite coordinate falls into cell 0.
const double kCellLimit = 1.0e15;

// Floor gives negative coordinates their own cells: with a cell size of 500000, -1 falls into cell
// -1, where truncation would put it into cell 0. The index is clamped before the cast because
// converting a double outside the int64_t range is undefined. The limit also leaves room for the
// steps of one cell that FindBubble takes.
int64_t CellIndex(double coordinate, double cellSize)
{
    if (!std::isfinite(coordinate))
        return 0;
    const double index = std::floor(coordinate / cellSize);
    return static_cast<int64_t>(std::max(-kCellLimit, std::min(kCellLimit, index)));
}

}  // namespace

// Serves as the radius of new bubbles and as the edge of a grid cell. The search of 27 cells in
// FindBubble depends on the two being equal; a radius larger than the cell would let it miss
// bubbles.
const double BubbleManager::kBubbleRadius = 500000.0;
// Must stay below 1, or the entity a bubble is created for would lie on its edge or outside. At
// 0.96 the centre is 480000 ahead, which leaves 20000 behind the entity and 980000 in front of it.
const double BubbleManager::kPlacementFactor = 0.96;

// The casts to unsigned make the multiplications wrap in a defined way, also for negative indexes.
// Each axis has its own multiplier, so cells with swapped coordinates tend to hash differently.
size_t BubbleManager::CellHash::operator()(const Cell& c) const
{
    uint64_t h = static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<uint64_t>(c.y) * 0xC2B2AE3D27D4EB4FULL + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(c.z) * 0x165667B19E3779F9ULL + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
}

BubbleManager::Cell BubbleManager::_CellOf(const GPoint& point)
{
    return Cell{CellIndex(point.x, kBubbleRadius), CellIndex(point.y, kBubbleRadius),
                CellIndex(point.z, kBubbleRadius)};
}

BubbleManager::BubbleManager() : m_wanderTimer(kWanderPeriodMs, false) {}

BubbleManager::~BubbleManager() { clear(); }

void BubbleManager::clear()
{
    // Bubbles are deleted through m_bubbles alone, since the other two maps hold pointers that
    // they do not own. All three are then emptied so that no freed pointer stays behind.
    for (auto& entry : m_bubbles)
        delete entry.second;
    m_bubbles.clear();
    m_cells.clear();
    m_emptied.clear();
}

SystemBubble* BubbleManager::FindBubble(const GPoint& point) const
{
    // A bubble holding the point has its centre within one radius of it, so in one of
    // the 27 cells around the point's cell.
    const Cell home = _CellOf(point);
    // Bubbles can overlap. The one with the lowest id wins, so the result does not depend on the
    // order in which cells and lists are visited.
    SystemBubble* oldest = nullptr;
    for (int64_t dx = -1; dx <= 1; ++dx)
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dz = -1; dz <= 1; ++dz) {
                auto it = m_cells.find(Cell{home.x + dx, home.y + dy, home.z + dz});
                if (it == m_cells.end())
                    continue;
                for (SystemBubble* bubble : it->second)
                    if ((oldest == nullptr || bubble->GetBubbleID() < oldest->GetBubbleID()) &&
                        bubble->InBubble(point))
                        oldest = bubble;
            }
    return oldest;
}

// The bubble has to enter both maps: m_bubbles for ownership, m_cells to be found. The cell is
// computed from the centre, and deletion computes it again from GetCenter, so a bubble's centre
// must not move.
SystemBubble* BubbleManager::_NewBubble(const GPoint& center)
{
    SystemBubble* bubble = new SystemBubble(center, kBubbleRadius);
    m_bubbles[bubble->GetBubbleID()] = bubble;
    m_cells[_CellOf(center)].push_back(bubble);
    return bubble;
}

void BubbleManager::Add(SystemEntity* entity, bool notify)
{
    const GPoint position = entity->GetPosition();
    // An entity is a member of one bubble at most: one that left its bubble leaves it first.
    SystemBubble* bubble = entity->Bubble();
    if (bubble != nullptr && !bubble->InBubble(position)) {
        _RemoveFrom(bubble, entity, notify);
        bubble = nullptr;
    }
    if (bubble == nullptr)
        bubble = FindBubble(position);
    // Reached with the entity's current bubble if it still holds the position, or else with one
    // that was found. Only when neither exists is a new one made.
    if (bubble != nullptr) {
        bubble->Add(entity, notify);
        sLog.Debug("BubbleManager::Add()", "SystemEntity '%s' being added to existing Bubble %u", entity->GetName(),
                   bubble->GetBubbleID());
        return;
    }
    // At rest the centre is the position itself.
    VkVec3 direction = entity->GetVelocity();
    // Normalizing drops the speed, so slow and fast entities get the same offset. An entity at the
    // origin moving along x gets a centre at x = 480000.
    direction.Normalize();
    bubble = _NewBubble(position + direction * (kPlacementFactor * kBubbleRadius));
    sLog.Debug("BubbleManager::Add()", "SystemEntity '%s' being added to NEW Bubble %u", entity->GetName(),
               bubble->GetBubbleID());
    bubble->Add(entity, notify);
}

void BubbleManager::_RemoveFrom(SystemBubble* bubble, SystemEntity* entity, bool notify)
{
    bubble->Remove(entity, notify);
    // The bubble is only noted here, not deleted, because callers still read its id for their log
    // lines.
    if (bubble->IsEmpty())
        m_emptied[bubble->GetBubbleID()] = bubble;
}

void BubbleManager::Remove(SystemEntity* entity, bool notify)
{
    SystemBubble* bubble = entity->Bubble();
    if (bubble == nullptr) {
        QLOG(DESTINY__BUBBLE_TRACE, "Entity %u is not located in any bubble. Nothing to remove.", entity->GetID());
        return;
    }
    _RemoveFrom(bubble, entity, notify);
    sLog.Debug("BubbleManager::Remove()", "SystemEntity '%s' being removed from Bubble %u", entity->GetName(),
               bubble->GetBubbleID());
    // Has to follow the log line above, since the bubble may be freed here.
    _DeleteEmptyBubbles();
}

void BubbleManager::_DeleteEmptyBubbles()
{
    for (auto& entry : m_emptied) {
        SystemBubble* bubble = entry.second;
        // Only an own bubble: an entity may have left another system's.
        auto own = m_bubbles.find(entry.first);
        // Skips a bubble that has been filled again since it was noted, as when one drifting
        // entity moves into the bubble another has left. The pointer comparison comes before
        // IsEmpty, so a bubble that is not in this manager's map is not dereferenced.
        if (own == m_bubbles.end() || own->second != bubble || !bubble->IsEmpty())
            continue;
        sLog.Debug("BubbleManager::Remove()",
                   "Bubble %u is empty and is therefore being deleted from the system right now.",
                   bubble->GetBubbleID());
        m_bubbles.erase(bubble->GetBubbleID());
        // The bubble leaves both maps before it is deleted, so FindBubble cannot return a freed
        // one. A cell without bubbles is dropped too, which keeps the index from growing as
        // entities travel.
        auto cell = m_cells.find(_CellOf(bubble->GetCenter()));
        if (cell != m_cells.end()) {
            std::vector<SystemBubble*>& list = cell->second;
            list.erase(std::remove(list.begin(), list.end(), bubble), list.end());
            if (list.empty())
                m_cells.erase(cell);
        }
        delete bubble;
    }
    m_emptied.clear();
}

void BubbleManager::UpdateBubble(SystemEntity* entity, bool notify)
{
    SystemBubble* bubble = entity->Bubble();
    if (bubble != nullptr) {
        if (bubble->InBubble(entity->GetPosition())) {
            QLOG(DESTINY__BUBBLE_TRACE, "Entity %u is still located in bubble %p", entity->GetID(),
                 static_cast<void*>(bubble));
            return;
        }
        QLOG(DESTINY__BUBBLE_TRACE, "Entity %u is no longer located in bubble %p", entity->GetID(),
             static_cast<void*>(bubble));
        _RemoveFrom(bubble, entity, notify);
        sLog.Debug("BubbleManager::UpdateBubble()", "SystemEntity '%s' being removed from Bubble %u",
                   entity->GetName(), bubble->GetBubbleID());
    }
    Add(entity, notify);
    // A bubble left empty goes now, not at the next removal: moving entities would
    // otherwise leave bubbles behind without bound.
    _DeleteEmptyBubbles();
}

void BubbleManager::CheckBubbles()
{
    // Calls made before the timer is due return at once, so this may be called more often than the
    // wander pass has to run.
    if (!m_wanderTimer.Check(true))
        return;
    ProcessWander();
}

void BubbleManager::ProcessWander()
{
    // Drifted entities are collected first and added after the loop, because Add can insert a new
    // bubble into m_bubbles while the loop is still walking it.
    std::vector<SystemEntity*> drifted;
    for (auto& entry : m_bubbles) {
        SystemBubble* bubble = entry.second;
        bubble->ProcessWander(drifted);
        if (bubble->IsEmpty())
            m_emptied[bubble->GetBubbleID()] = bubble;
    }
    for (SystemEntity* entity : drifted)
        Add(entity, true);
    _DeleteEmptyBubbles();
}
