#ifndef QAX_SERVER_ACCOUNT_ACCOUNTSERVICE_H
#define QAX_SERVER_ACCOUNT_ACCOUNTSERVICE_H

#include <string>

#include "qax-server/account/AccountDB.h"
#include "qax-server/core/PyService.h"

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

    // Money moves in whole cents: an amount is rounded to the nearest cent (half a cent away
    // from zero). It is money when it is finite and above zero after that.
    static double RoundToCents(double amount);
    static bool ToWholeCents(double& amount);

    explicit AccountService(PyServiceMgr* mgr);

    PyResult Handle_GetCashBalance(PyCallArgs& call);
    PyResult Handle_GetEntryTypes(PyCallArgs& call);
    PyResult Handle_GetKeyMap(PyCallArgs& call);
    PyResult Handle_GiveCash(PyCallArgs& call);
    PyResult Handle_GiveCashFromCorpAccount(PyCallArgs& call);
    PyResult Handle_GetJournal(PyCallArgs& call);

    // Each answers (balance, balance) with the new balance of the paying side (of
    // the corporation where one takes part), or null after a refusal the caller was told of.
    // Each is one transaction: both balances and both journal rows, or nothing; amount is
    // in whole cents.
    PyTuple* GiveCashToChar(Client* payer, Client* payee, double amount, const std::string& reason,
                            uint32_t entryType);
    PyTuple* GiveCashToCorp(Client* payer, uint32_t corporationID, double amount, const std::string& reason,
                            uint32_t entryType);
    PyTuple* WithdrawCashToChar(Client* caller, Client* payee, double amount, const std::string& reason,
                                uint32_t entryType);

protected:
    PyResult _CachedTable(const char* method, PyRep* (AccountDB::*query)());
    // The refusals of the two transfer calls that tell the caller what failed; each answers None.
    PyResult _RefuseAmount(Client* caller, const char* call, double amount);
    PyResult _RefuseTarget(Client* caller, uint32_t destination);
    // Tells the caller a transfer failed (nothing of it stays); answers null.
    static PyTuple* _TransferFailed(Client* caller, const char* message);
    // Tells the corporation's members its new balance.
    void _NotifyCorporation(uint32_t corporationID, double balance);

    AccountDB mDB;
};

#endif
