#ifndef QAX_SERVER_CONFIG_NETSERVICE_H
#define QAX_SERVER_CONFIG_NETSERVICE_H

#include "qax-server/core/PyService.h"

// "machoNet": the service table with its routing hints, the configuration hints, and the server's clock.
class NetService : public PyService
{
public:
    explicit NetService(PyServiceMgr* mgr);

    // (hint of "machoNet.serviceInfo", {cache key: hint} of the configuration tables).
    PyResult Handle_GetInitVals(PyCallArgs& call);
    // The current time as a Long file time.
    PyResult Handle_GetTime(PyCallArgs& call);

protected:
};

#endif
