#ifndef QAX_QAXSERVER_DOGMAIM_DOGMAIMSERVICE_H
#define QAX_QAXSERVER_DOGMAIM_DOGMAIMSERVICE_H

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"

// "dogmaIM": the client's entry to its ship's effects and its target locks in flight. The
// service answers the attribute types and binds one DogmaIMBound per request.
class DogmaIMService : public PyService
{
public:
    explicit DogmaIMService(PyServiceMgr* mgr);

    PyResult Handle_GetAttributeTypes(PyCallArgs& call);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;
};

// Ship, character and item information, module activation through the caller's module
// manager and target locks through the target locks of the caller's ship. Keeps nothing
// between calls; refusals answer None after a log line.
class DogmaIMBound : public PyBoundObject
{
public:
    explicit DogmaIMBound(PyServiceMgr* mgr);

    void Release() override { delete this; }

    PyResult Handle_ShipGetInfo(PyCallArgs& call);
    PyResult Handle_CharGetInfo(PyCallArgs& call);
    PyResult Handle_ItemGetInfo(PyCallArgs& call);
    PyResult Handle_CheckSendLocationInfo(PyCallArgs& call);
    PyResult Handle_GetTargets(PyCallArgs& call);
    PyResult Handle_GetTargeters(PyCallArgs& call);
    PyResult Handle_Activate(PyCallArgs& call);
    PyResult Handle_Deactivate(PyCallArgs& call);
    PyResult Handle_AddTarget(PyCallArgs& call);
    PyResult Handle_RemoveTarget(PyCallArgs& call);
    PyResult Handle_ClearTargets(PyCallArgs& call);
    PyResult Handle_GetWeaponBankInfoForShip(PyCallArgs& call);
    PyResult Handle_GetLocationInfo(PyCallArgs& call);
};

#endif
