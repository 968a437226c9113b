#ifndef QAX_QAXSERVER_TRADE_TRADESERVICE_H
#define QAX_QAXSERVER_TRADE_TRADESERVICE_H

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"

// "trademgr": opens a direct trade between two characters docked in one station. The
// answer is a moniker the client binds; its trade object lists an empty trade, and no
// items or money change hands.
class TradeService : public PyService
{
public:
    explicit TradeService(PyServiceMgr* mgr);

    PyResult Handle_InitiateTrade(PyCallArgs& call);

protected:
    // Only one of the two traders the parameters name may bind.
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;
};

class TradeBound : public PyBoundObject
{
public:
    explicit TradeBound(PyServiceMgr* mgr);

    void Release() override { delete this; }

    PyResult Handle_List(PyCallArgs& call);
};

#endif
