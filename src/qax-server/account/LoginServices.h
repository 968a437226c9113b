#ifndef QAX_SERVER_ACCOUNT_LOGINSERVICES_H
#define QAX_SERVER_ACCOUNT_LOGINSERVICES_H

#include "PyCallableDispatcher.h"
#include "PyService.h"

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
    class Dispatcher : public PyCallableDispatcher<AuthService>
    {
    public:
        explicit Dispatcher(AuthService* parent) : PyCallableDispatcher<AuthService>(parent) {}
    };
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
    class Dispatcher : public PyCallableDispatcher<ClientStatsMgr>
    {
    public:
        explicit Dispatcher(ClientStatsMgr* parent) : PyCallableDispatcher<ClientStatsMgr>(parent) {}
    };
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
    class Dispatcher : public PyCallableDispatcher<UserService>
    {
    public:
        explicit Dispatcher(UserService* parent) : PyCallableDispatcher<UserService>(parent) {}
    };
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
    class Dispatcher : public PyCallableDispatcher<ContractProxyService>
    {
    public:
        explicit Dispatcher(ContractProxyService* parent) : PyCallableDispatcher<ContractProxyService>(parent) {}
    };
    Dispatcher* const mDispatcher;
};

#endif
