#ifndef QAX_QAXSERVER_SHIP_SHIPSERVICE_H
#define QAX_QAXSERVER_SHIP_SHIPSERVICE_H

#include <cstdint>
#include <vector>

#include "common/utils/RefPtr.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"
#include "qax-server/core/ServiceDB.h"
#include "vektal/VkTypes.h"

class Client;
class InventoryItem;
class PyRep;
class PyTuple;
class Ship;
class SystemEntity;

// The database reads of the ship area.
class ShipDB : public ServiceDB
{
public:
    // The fleet formations (a new tuple).
    PyTuple* GetFormations();
    // The dgmeffects row of the effect as a row set, or null.
    PyRep* GetEffectRowByName(const std::string& effectName);
    // The group of a type; false (logged) when the type is unknown or the query fails.
    bool GetTypeGroup(uint32_t typeID, uint32_t& groupID);
};

// "ship": answers binds only; every call goes to the client's ShipBound.
class ShipService : public PyService
{
public:
    explicit ShipService(PyServiceMgr* mgr);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;

    ShipDB mDB;
};

// What the calling pilot does with ships as a whole: board another, undock, assemble a
// packaged one, leave one in a station, eject into a capsule, and drop, jettison and
// scoop items in space. Every change of several rows is one transaction; a refusal
// changes nothing.
class ShipBound : public PyBoundObject
{
public:
    // Boarding in space reaches this far from the ship's surface, m.
    static constexpr double kBoardingRange = 1500.0;
    // Scooping reaches objects whose surface is this close to the ship's surface, m.
    static constexpr double kScoopRange = 2500.0;
    // Everything put into space lands this far from the pilot, m.
    static constexpr double kDropDistance = 1500.0;
    // The most items one drop, jettison or drone scoop names.
    static const size_t kMaxItemsPerCall = 100;

    ShipBound(PyServiceMgr* mgr, ShipDB& db);

    void Release() override { delete this; }

    PyResult Handle_Board(PyCallArgs& call);
    PyResult Handle_Undock(PyCallArgs& call);
    PyResult Handle_AssembleShip(PyCallArgs& call);
    PyResult Handle_Drop(PyCallArgs& call);
    PyResult Handle_Scoop(PyCallArgs& call);
    PyResult Handle_ScoopDrone(PyCallArgs& call);
    PyResult Handle_Jettison(PyCallArgs& call);
    PyResult Handle_Eject(PyCallArgs& call);
    PyResult Handle_LeaveShip(PyCallArgs& call);

protected:
    // The ship left behind in space at position becomes an ownerless ship entity there.
    void _LeaveInSpace(Client* client, const RefPtr<Ship>& ship, const GPoint& position);
    // Puts a container, structure or deployable of the pilot's ship into space next to
    // it; throws when the item does not load as its class.
    bool _PutIntoSpace(Client* client, const RefPtr<InventoryItem>& item);
    // The entity of an item just put into space.
    void _AddSpaceEntity(Client* client, const RefPtr<InventoryItem>& item, const GPoint& position);
    // A random point kDropDistance from the pilot.
    static GPoint _DropPoint(const GPoint& pilot);
    // The object of the caller's system that may be taken in: an item's entity, not a
    // client, of a kind a cargo hold carries (intoCargo), the caller's or abandoned, within
    // kScoopRange. Throws the refusal.
    SystemEntity* _ScoopTarget(Client* client, uint32_t entityID, const char* what, bool intoCargo);

    ShipDB& mDB;
};

#endif
