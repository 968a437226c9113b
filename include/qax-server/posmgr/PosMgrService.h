#ifndef QAX_QAXSERVER_POSMGR_POSMGRSERVICE_H
#define QAX_QAXSERVER_POSMGR_POSMGRSERVICE_H

#include "qax-server/core/PyService.h"

class PyObject;

// The starbase tables.
class PosMgrDB
{
public:
    // "util.Rowset" of invControlTowerResources, or null after a log line.
    PyObject* GetControlTowerFuelRequirements();
};

// "posMgr": the control-tower fuel table, read at every call.
class PosMgrService : public PyService
{
public:
    explicit PosMgrService(PyServiceMgr* mgr);

    PyResult Handle_GetControlTowerFuelRequirements(PyCallArgs& call);

protected:
    PosMgrDB m_db;
};

#endif
