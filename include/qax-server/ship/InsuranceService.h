#ifndef QAX_QAXSERVER_SHIP_INSURANCESERVICE_H
#define QAX_QAXSERVER_SHIP_INSURANCESERVICE_H

#include "qax-server/core/PyService.h"

// "insuranceSvc": keeps no insurance; every ship has no contract. Takes no money.
class InsuranceService : public PyService
{
public:
    explicit InsuranceService(PyServiceMgr* mgr);

    PyResult Handle_GetContractForShip(PyCallArgs& call);
};

#endif
