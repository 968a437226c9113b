#ifndef QAX_QAXSERVER_SYSTEM_SYSTEMBUBBLE_H
#define QAX_QAXSERVER_SYSTEM_SYSTEMBUBBLE_H

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "vektal/VkTypes.h"

class PyTuple;
class SystemEntity;

// One sphere of space whose members see each other. It tells an entity that enters
// (AddBalls) or leaves (RemoveBalls) what it sees, tells the moving members about
// arrivals and departures, and bubblecasts destiny updates and events to every moving
// member, each its own copy. Static members receive nothing; members visible system-wide
// are left out of the ball messages (clients get them through the set state). Bubbles
// never move or resize. Made and deleted by the BubbleManager; a bubble deleted with
// members left in it leaves them in no bubble.
class SystemBubble
{
public:
    SystemBubble(const GPoint& center, double radius);
    ~SystemBubble();
    SystemBubble(const SystemBubble&) = delete;
    SystemBubble& operator=(const SystemBubble&) = delete;

    // Strictly inside: a point on the surface is outside.
    bool InBubble(const GPoint& point) const;
    bool IsEmpty() const { return m_entities.empty(); }
    uint32_t GetBubbleID() const { return m_bubbleID; }
    const GPoint& GetCenter() const { return m_center; }
    double GetRadius() const { return m_radius; }
    size_t GetEntityCount() const { return m_entities.size(); }
    // Inserts every member (an id already in the map keeps its entry).
    void GetEntities(std::map<uint32_t, SystemEntity*>& into) const;
    // Forgets every member without telling anyone.
    void clear();

    // With notify the entity is sent the members' balls first; a member already here is
    // not added again (nor announced).
    void Add(SystemEntity* entity, bool notify);
    // With notify the entity is sent the withdrawal of the members' balls. Only a member
    // of this bubble is removed.
    void Remove(SystemEntity* entity, bool notify);
    // An entity that goes away while still a member (its destructor calls it): it leaves
    // without being called (its own parts are gone), and the others see its ball go.
    void Forget(SystemEntity* entity);
    // Removes (with notify) every moving member now outside and appends it; answers false.
    bool ProcessWander(std::vector<SystemEntity*>& drifted);

    // Take every value over and empty the lists.
    void BubblecastDestiny(std::vector<PyTuple*>& updates, std::vector<PyTuple*>& events, const char* kind);
    // Take *value over and null it.
    void BubblecastDestinyUpdate(PyTuple** update, const char* kind);
    void BubblecastDestinyEvent(PyTuple** event, const char* kind);

private:
    void _SendAddBalls(SystemEntity* to);
    void _SendRemoveBalls(SystemEntity* to);
    void _BubblecastAddBall(SystemEntity* about);
    void _BubblecastRemoveBall(uint32_t aboutID);
    // Out of both collections; the id it was held under (0 when it was not listed).
    uint32_t _Erase(SystemEntity* entity, uint32_t id);
    void _Bubblecast(PyTuple** value, const char* kind, bool update);

    static uint32_t s_bubbleCounter;

    const GPoint m_center;
    const double m_radius;
    const double m_radius2;
    const uint32_t m_bubbleID;
    std::map<uint32_t, SystemEntity*> m_entities;
    std::set<SystemEntity*> m_dynamicEntities;
};

#endif
