#ifndef QAX_SERVER_ACCOUNT_ACCOUNTSERVICE_H
#define QAX_SERVER_ACCOUNT_ACCOUNTSERVICE_H

#include <string>

#include "qax-server/account/AccountDB.h"
#include "qax-server/core/PyCallableDispatcher.h"
#include "qax-server/core/PyService.h"

class Call_GiveCash;
class Client;

// "account": the wallet. Balances, the journal labels, the journal, and transfers
// between characters and corporations, each with its two journal rows.
class AccountService : public PyService
{
public:
    // Journal account key of the cash wallet, and the entry types of the transfers.
    static const uint32_t kCashAccountKey = 1000;
    static const uint32_t kEntryGiveCash = 10;
    static const uint32_t kEntryCorpWithdrawal = 37;

    explicit AccountService(PyServiceMgr* mgr);
    ~AccountService() override;

    PyResult Handle_GetCashBalance(PyCallArgs& call);
    PyResult Handle_GetEntryTypes(PyCallArgs& call);
    PyResult Handle_GetKeyMap(PyCallArgs& call);
    PyResult Handle_GiveCash(PyCallArgs& call);
    PyResult Handle_GiveCashFromCorpAccount(PyCallArgs& call);
    PyResult Handle_GetJournal(PyCallArgs& call);

    // Each answers (balance, balance) with the new balance of the paying side (of
    // the corporation where one takes part), or null after a refusal the caller was told of.
    PyTuple* GiveCashToChar(Client* payer, Client* payee, double amount, const std::string& reason,
                            uint32_t entryType);
    PyTuple* GiveCashToCorp(Client* payer, uint32_t corporationID, double amount, const std::string& reason,
                            uint32_t entryType);
    PyTuple* WithdrawCashToChar(Client* caller, Client* payee, double amount, const std::string& reason,
                                uint32_t entryType);

protected:
    PyCallable_DECL_DISPATCHER(AccountService)

    PyResult _CachedTable(const char* method, PyRep* (AccountDB::*query)());
    // The argument checks shared by the two transfer calls; each tells the caller what failed.
    bool _DecodeTransfer(PyCallArgs& call, Call_GiveCash& args);
    bool _CheckAmount(Client* caller, const char* call, double amount, double available);
    bool _CheckInSystem(Client* caller);
    void _TargetNotFound(Client* caller, uint32_t destination);
    // Tells the corporation's members its new balance.
    void _NotifyCorporation(uint32_t corporationID, double balance);

    Dispatcher* const mDispatcher;
    AccountDB mDB;
};

#endif
