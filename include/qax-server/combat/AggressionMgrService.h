#ifndef QAX_QAXSERVER_COMBAT_AGGRESSIONMGRSERVICE_H
#define QAX_QAXSERVER_COMBAT_AGGRESSIONMGRSERVICE_H

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"

// "aggressionMgr": binds only, to an object that answers that nobody has a criminal
// timer and that every loot right exception holds.
class AggressionMgrService : public PyService
{
public:
    explicit AggressionMgrService(PyServiceMgr* mgr);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;
};

class AggressionMgrBound : public PyBoundObject
{
public:
    explicit AggressionMgrBound(PyServiceMgr* mgr);

    void Release() override { delete this; }

    PyResult Handle_GetCriminalTimeStamps(PyCallArgs& call);
    PyResult Handle_CheckLootRightExceptions(PyCallArgs& call);
};

#endif
