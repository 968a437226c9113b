#ifndef QAX_QAXSERVER_SHIP_SOLVANESERVICE_H
#define QAX_QAXSERVER_SHIP_SOLVANESERVICE_H

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"
#include "qax-server/ship/ShipService.h"

// "solvane": the fleet formations (a cached answer), and binds: the client's
// SolvaneBound steers its ship.
class SolvaneService : public PyService
{
public:
    explicit SolvaneService(PyServiceMgr* mgr);

    PyResult Handle_GetFormations(PyCallArgs& call);

protected:
    // Sends a client in space the set state of its bubble.
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;

    ShipDB mDB;
};

// The movement calls of one client: they find the entities and points they name and
// steer the client's ship through its movement engine, or start its warps and jumps.
// Every call answers None; refusals are logged, and those a player must know of (a stop
// in warp, a dock or jump that is out of reach) are shown to him. Numbers from the client
// must be finite; distances must lie within [0, kMaxDistance].
class SolvaneBound : public PyBoundObject
{
public:
    // The farthest follow, orbit or warp range taken, m (about 6.7 AU).
    static constexpr double kMaxDistance = 1.0e12;
    // WarpToStuffAutopilot stops this far from the surfaces, m.
    static constexpr double kAutopilotRange = 15000.0;

    SolvaneBound(PyServiceMgr* mgr, ShipDB& db);

    void Release() override { delete this; }

    PyResult Handle_FollowBall(PyCallArgs& call);
    PyResult Handle_Orbit(PyCallArgs& call);
    PyResult Handle_AlignTo(PyCallArgs& call);
    PyResult Handle_GotoDirection(PyCallArgs& call);
    PyResult Handle_GotoBookmark(PyCallArgs& call);
    PyResult Handle_SetSpeedFraction(PyCallArgs& call);
    PyResult Handle_Stop(PyCallArgs& call);
    PyResult Handle_WarpToStuff(PyCallArgs& call);
    PyResult Handle_Dock(PyCallArgs& call);
    PyResult Handle_StargateJump(PyCallArgs& call);
    PyResult Handle_UpdateStateRequest(PyCallArgs& call);
    PyResult Handle_WarpToStuffAutopilot(PyCallArgs& call);

protected:
    ShipDB& mDB;
};

#endif
