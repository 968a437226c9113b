#ifndef QAX_QAXSERVER_SYSTEM_BUBBLEMANAGER_H
#define QAX_QAXSERVER_SYSTEM_BUBBLEMANAGER_H

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "common/time/Timer.h"
#include "vektal/VkTypes.h"

class SystemBubble;
class SystemEntity;

// The bubbles of one solar system: which bubble an entity belongs to, new bubbles where
// there is none (centred 480 km ahead of a moving entity), empty bubbles deleted as soon
// as the last member has left, and every 30 s the moving entities that drifted out of
// their bubble moved into another.
//
// Bubbles are indexed by a grid of cells one bubble radius wide, so finding the bubble
// of a point looks at the 27 cells around it whatever the number of bubbles, and the
// bubbles that may have become empty are remembered; each membership change costs the
// same however many entities and bubbles the system holds.
class BubbleManager
{
public:
    static const double kBubbleRadius;
    // A new bubble's centre lies this many radii ahead of the entity.
    static const double kPlacementFactor;
    static const int32_t kWanderPeriodMs = 30000;

    BubbleManager();
    ~BubbleManager();
    BubbleManager(const BubbleManager&) = delete;
    BubbleManager& operator=(const BubbleManager&) = delete;

    // Deletes every bubble.
    void clear();

    // With notify the entity is sent what it sees on entry and what it no longer sees on
    // exit.
    void Add(SystemEntity* entity, bool notify);
    void Remove(SystemEntity* entity, bool notify);
    // After a position jump: into the bubble of the new position when it left its own.
    void UpdateBubble(SystemEntity* entity, bool notify);
    // When the wander period has passed: ProcessWander.
    void CheckBubbles();
    // Moves (with notification) every moving entity that left its bubble.
    void ProcessWander();

    // The oldest bubble holding the point, or null.
    SystemBubble* FindBubble(const GPoint& point) const;
    size_t GetBubbleCount() const { return m_bubbles.size(); }

private:
    struct Cell {
        int64_t x, y, z;
        bool operator==(const Cell& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct CellHash {
        size_t operator()(const Cell& c) const;
    };
    static Cell _CellOf(const GPoint& point);

    SystemBubble* _NewBubble(const GPoint& center);
    // Out of a bubble; an emptied bubble is remembered for deletion.
    void _RemoveFrom(SystemBubble* bubble, SystemEntity* entity, bool notify);
    void _DeleteEmptyBubbles();

    Timer m_wanderTimer;
    // Every bubble by id, which is creation order.
    std::map<uint32_t, SystemBubble*> m_bubbles;
    std::unordered_map<Cell, std::vector<SystemBubble*>, CellHash> m_cells;
    // Bubbles that lost their last member since the last deletion walk, by id.
    std::map<uint32_t, SystemBubble*> m_emptied;
};

#endif
