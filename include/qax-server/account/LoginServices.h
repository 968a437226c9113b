#ifndef QAX_SERVER_ACCOUNT_LOGINSERVICES_H
#define QAX_SERVER_ACCOUNT_LOGINSERVICES_H

#include "qax-server/core/PyCallableDispatcher.h"
#include "qax-server/core/PyService.h"

// Small services a client calls while or right after it logs in. None keeps state
// or reads the database; every handler ignores its arguments.

// "authentication": the server time and the configured post-login message.
class AuthService : public PyService
{
public:
    explicit AuthService(PyServiceMgr* mgr);
    ~AuthService() override;

    PyResult Handle_Ping(PyCallArgs& call);
    PyResult Handle_GetPostAuthenticationMessage(PyCallArgs& call);

protected:
    PyCallable_DECL_DISPATCHER(AuthService)
    Dispatcher* const mDispatcher;
};

// "clientStatsMgr": takes the client's statistics and drops them.
class ClientStatsMgr : public PyService
{
public:
    explicit ClientStatsMgr(PyServiceMgr* mgr);
    ~ClientStatsMgr() override;

    PyResult Handle_SubmitStats(PyCallArgs& call);

protected:
    PyCallable_DECL_DISPATCHER(ClientStatsMgr)
    Dispatcher* const mDispatcher;
};

// "userSvc": accounts have no redeem tokens.
class UserService : public PyService
{
public:
    explicit UserService(PyServiceMgr* mgr);
    ~UserService() override;

    PyResult Handle_GetRedeemTokens(PyCallArgs& call);

protected:
    PyCallable_DECL_DISPATCHER(UserService)
    Dispatcher* const mDispatcher;
};

// "contractProxy": the login information of contracts, always empty.
class ContractProxyService : public PyService
{
public:
    explicit ContractProxyService(PyServiceMgr* mgr);
    ~ContractProxyService() override;

    PyResult Handle_GetLoginInfo(PyCallArgs& call);

protected:
    PyCallable_DECL_DISPATCHER(ContractProxyService)
    Dispatcher* const mDispatcher;
};

#endif
