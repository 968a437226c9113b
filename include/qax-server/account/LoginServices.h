#ifndef QAX_SERVER_ACCOUNT_LOGINSERVICES_H
#define QAX_SERVER_ACCOUNT_LOGINSERVICES_H

#include "qax-server/core/PyService.h"

// Small services a client calls while or right after it logs in. None keeps state
// or reads the database; every handler ignores its arguments.

// "authentication": the server time and the configured post-login message.
class AuthService : public PyService
{
public:
    explicit AuthService(PyServiceMgr* mgr);

    PyResult Handle_Ping(PyCallArgs& call);
    PyResult Handle_GetPostAuthenticationMessage(PyCallArgs& call);
};

// "clientStatsMgr": takes the client's statistics and drops them.
class ClientStatsMgr : public PyService
{
public:
    explicit ClientStatsMgr(PyServiceMgr* mgr);

    PyResult Handle_SubmitStats(PyCallArgs& call);
};

// "userSvc": accounts have no redeem tokens.
class UserService : public PyService
{
public:
    explicit UserService(PyServiceMgr* mgr);

    PyResult Handle_GetRedeemTokens(PyCallArgs& call);
};

// "contractProxy": the login information of contracts, always empty.
class ContractProxyService : public PyService
{
public:
    explicit ContractProxyService(PyServiceMgr* mgr);

    PyResult Handle_GetLoginInfo(PyCallArgs& call);
};

#endif
