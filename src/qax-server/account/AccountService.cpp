/*
 * Answers the client's wallet calls: balances, the cached lookup tables, the journal, and payments
 * between characters and corporations. A payment handler decodes the arguments, checks the amount
 * and the caller, and finds the payee; one of three transfer methods then changes both balances
 * and writes two journal rows inside one DBTransaction. The transfer methods don't check the
 * amount again, so whoever calls them must pass whole cents above zero. They answer with a balance
 * pair, or with null once the client has been sent an error message.
 */
#include "qax-server/account/AccountService.h"

#include <cmath>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/packets/Account.h"
#include "qax-common/packets/Inventory.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"

namespace {

// Both slots carry the same value: the payer's new balance after GiveCashToChar, the corporation's
// after the other two transfers.
PyTuple* BalancePair(double balance)
{
    PyTuple* t = new PyTuple(2);
    t->SetItem(0, new PyFloat(balance));
    t->SetItem(1, new PyFloat(balance));
    return t;
}

// kFailedFrom is sent when the transaction can't begin or a step on the paying side fails;
// kFailedTo when a step on the receiving side or the commit fails.
const char* const kFailedFrom = "Failed to transfer money from your account.";
const char* const kFailedTo = "Failed to transfer money to your destination.";

}  // namespace

double AccountService::RoundToCents(double amount) { return std::round(amount * 100.0) / 100.0; }

// Rounds the amount in place and tells whether it may be paid. 0.006 becomes 0.01 and passes;
// 0.004 becomes 0.0 and fails, as does a negative amount. The variable may be changed even when
// the answer is false, which is why the handlers keep args.amount for their messages.
bool AccountService::ToWholeCents(double& amount)
{
    if (!std::isfinite(amount))
        return false;
    amount = RoundToCents(amount);
    // The second finite test is needed because the multiplication by 100 can overflow: 1e307 is
    // finite, but 1e309 is beyond a double and turns into infinity.
    return std::isfinite(amount) && amount > 0.0;
}

AccountService::AccountService(PyServiceMgr* mgr) : PyService(mgr, "account")
{
    RegisterCall("GetCashBalance", &AccountService::Handle_GetCashBalance);
    RegisterCall("GetEntryTypes", &AccountService::Handle_GetEntryTypes);
    RegisterCall("GetKeyMap", &AccountService::Handle_GetKeyMap);
    RegisterCall("GiveCash", &AccountService::Handle_GiveCash);
    RegisterCall("GiveCashFromCorpAccount", &AccountService::Handle_GiveCashFromCorpAccount);
    RegisterCall("GetJournal", &AccountService::Handle_GetJournal);
}

// The single argument picks the wallet: a true bool or a nonzero integer means the caller's
// corporation, false or 0 the caller's own. Other types are refused. A corporation balance that
// can't be read shows as 0.0.
PyResult AccountService::Handle_GetCashBalance(PyCallArgs& call)
{
    Call_SingleArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    bool corporation;
    if (args.arg->IsInt())
        corporation = args.arg->AsInt()->value() != 0;
    else if (args.arg->IsBool())
        corporation = args.arg->AsBool()->value();
    else
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    if (corporation)
        return new PyFloat(mDB.GetCorporationBalance(call.client->GetCorporationID()));
    return new PyFloat(call.client->GetBalance());
}

// The query is handed over as a callable, so it is up to CachedCallResult when to run it. The
// service name and the method name go along to tell the results apart, so each table needs its own
// method name.
PyResult AccountService::_CachedTable(const char* method, PyRep* (AccountDB::*query)())
{
    return mManager->cache_service->CachedCallResult(GetName(), method, [this, query] { return (mDB.*query)(); });
}

PyResult AccountService::Handle_GetEntryTypes(PyCallArgs& call)
{
    return _CachedTable("GetEntryTypes", &AccountDB::GetEntryTypes);
}

PyResult AccountService::Handle_GetKeyMap(PyCallArgs& call) { return _CachedTable("GetKeyMap", &AccountDB::GetKeyMap); }

PyResult AccountService::Handle_GetJournal(PyCallArgs& call)
{
    Call_GetJournal args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    // Either a bool or an integer is accepted here, as in Handle_GetCashBalance, with any nonzero
    // integer counting as true.
    bool corpAccount;
    if (args.corpAccount->IsBool())
        corpAccount = args.corpAccount->AsBool()->value();
    else if (args.corpAccount->IsInt())
        corpAccount = args.corpAccount->AsInt()->value() != 0;
    else
        return PyRefuse(SERVICE__WARNING, "%s: Unsupported value for corpAccount", GetName().c_str());
    // The owner comes from the caller's own client, not from the arguments, so a request can only
    // name which of the caller's two journals it wants.
    const uint32_t owner = corpAccount ? call.client->GetCorporationID() : call.client->GetCharacterID();
    // fromDate ends up as the upper end of the search: the rows returned are dated at or before
    // it.
    return mDB.GetJournal(owner, static_cast<uint32_t>(args.refTypeID), static_cast<uint32_t>(args.accountKey),
                          static_cast<uint64_t>(args.fromDate));
}

// The amount expected here is the one the client sent, before rounding, so that the message
// matches what was typed.
PyResult AccountService::_RefuseAmount(Client* caller, const char* call, double amount)
{
    caller->SendErrorMsg("Invalid amount '%.2f'", amount);
    return PyRefuse(CLIENT__ERROR, "%s: Invalid amount in %s(): %.2f", caller->GetName(), call, amount);
}

PyResult AccountService::_RefuseTarget(Client* caller, uint32_t destination)
{
    caller->SendErrorMsg("Unable to find the target");
    return PyRefuse(CLIENT__ERROR, "%s: Failed to find character %u", caller->GetName(), destination);
}

// Pays from the caller's own wallet to a character or a corporation. The destination is a bare ID,
// so its kind is found by trying the character lookup first and the corporation table second; an
// ID known to both would go to the character.
PyResult AccountService::Handle_GiveCash(PyCallArgs& call)
{
    Call_GiveCash args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    // An amount of exactly 0 is answered with nothing.
    if (args.amount == 0.0)
        return PyResult();
    Client* caller = call.client;
    // Money moves only in whole cents above zero that the paying side has.
    double amount = args.amount;
    // Rounding comes before the comparison, so the value tested is the value moved. With a balance
    // of 10.00, a request for 10.004 becomes 10.00 and passes, while 10.006 becomes 10.01 and is
    // refused.
    if (!ToWholeCents(amount) || amount > caller->GetBalance())
        return _RefuseAmount(caller, "GiveCash", args.amount);
    if (caller->GetSystemID() == 0)
        return PyRefuseFN(CLIENT__ERROR, "%s: bad system", caller->GetName());
    const uint32_t destination = static_cast<uint32_t>(args.destination);
    // The payee has to be in the entity list, because GiveCashToChar works on a Client object. A
    // character who isn't there is not paid: the ID falls through to the corporation test.
    if (Client* payee = mManager->entity_list->FindCharacter(destination))
        return GiveCashToChar(caller, payee, amount, args.reason, kEntryGiveCash);
    if (mDB.CheckIfCorporation(destination))
        return GiveCashToCorp(caller, destination, amount, args.reason, kEntryGiveCash);
    return _RefuseTarget(caller, destination);
}

// Pays from the caller's corporation to a character. Unlike Handle_GiveCash it has no corporation
// branch, so a destination missing from the entity list is refused.
PyResult AccountService::Handle_GiveCashFromCorpAccount(PyCallArgs& call)
{
    Call_GiveCash args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    // Zero ends here, before the test for the chief executive, so it gets the same empty answer
    // whoever asks.
    if (args.amount == 0.0)
        return PyResult();
    Client* caller = call.client;
    const uint32_t corporation = caller->GetCorporationID();
    // Only the chief executive of a player corporation pays out its money.
    if (!mDB.IsCorporationCEO(corporation, caller->GetCharacterID())) {
        caller->SendErrorMsg("Only the chief executive officer may pay out corporation money.");
        return PyRefuse(CLIENT__ERROR, "%s: GiveCashFromCorpAccount() refused: not the CEO of corporation %u",
                        caller->GetName(), corporation);
    }
    double amount = args.amount;
    // A balance that can't be read comes back as 0.0, and an amount that passed ToWholeCents is
    // greater than that, so a database failure leads to a refusal and not to a payout.
    if (!ToWholeCents(amount) || amount > mDB.GetCorporationBalance(corporation))
        return _RefuseAmount(caller, "GiveCashFromCorpAccount", args.amount);
    if (caller->GetSystemID() == 0)
        return PyRefuseFN(CLIENT__ERROR, "%s: bad system", caller->GetName());
    const uint32_t destination = static_cast<uint32_t>(args.destination);
    Client* payee = mManager->entity_list->FindCharacter(destination);
    if (payee == nullptr)
        return _RefuseTarget(caller, destination);
    return WithdrawCashToChar(caller, payee, amount, args.reason, kEntryCorpWithdrawal);
}

// Lets a transfer report and leave in one statement. The null it returns becomes the transfer's
// own answer, and the return skips Commit, without which the changes made so far are not meant to
// stand.
PyTuple* AccountService::_TransferFailed(Client* caller, const char* message)
{
    caller->SendErrorMsg("%s", message);
    return nullptr;
}

// The payer is debited first, so a refused debit ends the transfer before the payee is touched.
// The journal rows follow both changes because they record the new balances: with 100 and 20 at
// the start and 30 paid, the rows are -30 with balance 70 and 30 with balance 50.
PyTuple* AccountService::GiveCashToChar(Client* payer, Client* payee, double amount, const std::string& reason,
                                        uint32_t entryType)
{
    // Both balances and both journal rows, or none of them.
    DBTransaction transaction;
    // Without an open transaction each later step could take effect by itself, so no balance is
    // touched.
    if (!transaction.Begun())
        return _TransferFailed(payer, kFailedFrom);
    if (!payer->AddBalance(-amount)) {
        QLOG(CLIENT__ERROR, "%s: Failed to remove %.2f credits from %u for donation to %u", payer->GetName(), amount,
             payer->GetCharacterID(), payee->GetCharacterID());
        return _TransferFailed(payer, kFailedFrom);
    }
    if (!payee->AddBalance(amount)) {
        QLOG(CLIENT__ERROR, "%s: Failed to add %.2f credits to %u for donation from %u", payer->GetName(), amount,
             payee->GetCharacterID(), payer->GetCharacterID());
        return _TransferFailed(payer, kFailedTo);
    }
    const uint32_t payerID = payer->GetCharacterID();
    const uint32_t payeeID = payee->GetCharacterID();
    // Both rows name the payer as ownerID1 and the payee as ownerID2; the first argument decides
    // whose journal the row belongs to, and the sign of the amount shows the direction.
    if (!mDB.AddJournalEntry(payerID, entryType, payerID, payeeID, "unknown", payer->GetAccountID(), kCashAccountKey,
                             -amount, payer->GetBalance(), reason.c_str())) {
        QLOG_FN(CLIENT__ERROR, "Failed to record transaction on sending side");
        return _TransferFailed(payer, kFailedFrom);
    }
    if (!mDB.AddJournalEntry(payeeID, entryType, payerID, payeeID, "unknown", payee->GetAccountID(), kCashAccountKey,
                             amount, payee->GetBalance(), reason.c_str())) {
        QLOG_FN(CLIENT__ERROR, "Failed to record transaction on recieveing side");
        return _TransferFailed(payer, kFailedTo);
    }
    // The new balance is reported only once the commit has succeeded.
    if (!transaction.Commit())
        return _TransferFailed(payer, kFailedTo);
    return BalancePair(payer->GetBalance());
}

// The payer's side goes through the Client object and the corporation's side through SQL. The
// answer carries the corporation's new balance, not the payer's as in GiveCashToChar.
PyTuple* AccountService::GiveCashToCorp(Client* payer, uint32_t corporationID, double amount,
                                        const std::string& reason, uint32_t entryType)
{
    // The balances and the journal rows, or none of them; the members hear of it after.
    DBTransaction transaction;
    if (!transaction.Begun())
        return _TransferFailed(payer, kFailedFrom);
    if (!payer->AddBalance(-amount)) {
        QLOG(CLIENT__ERROR, "%s: Failed to remove %.2f credits from %u for donation to %u", payer->GetName(), amount,
             payer->GetCharacterID(), corporationID);
        return _TransferFailed(payer, kFailedFrom);
    }
    if (!mDB.AlterCorporationBalance(corporationID, amount)) {
        QLOG(CLIENT__ERROR, "%s: Failed to add %.2f credits to %u for donation from %u", payer->GetName(), amount,
             corporationID, payer->GetCharacterID());
        return _TransferFailed(payer, kFailedTo);
    }
    // AlterCorporationBalance doesn't return the new sum, so it is read back here. This has to
    // stay after the update and before the journal rows; the same value then serves the
    // corporation's row, the notice and the answer.
    const double corpBalance = mDB.GetCorporationBalance(corporationID);
    const uint32_t payerID = payer->GetCharacterID();
    if (!mDB.AddJournalEntry(payerID, entryType, payerID, corporationID, "unknown", payer->GetAccountID(),
                             kCashAccountKey, -amount, payer->GetBalance(), reason.c_str())) {
        QLOG_FN(CLIENT__ERROR, "Failed to record transaction on sending side");
        return _TransferFailed(payer, kFailedFrom);
    }
    // A corporation has no Client to take an account ID from, so its own ID fills that column as
    // well.
    if (!mDB.AddJournalEntry(corporationID, entryType, payerID, corporationID, "unknown", corporationID,
                             kCashAccountKey, amount, corpBalance, reason.c_str())) {
        QLOG_FN(CLIENT__ERROR, "Failed to record transaction on recieveing side");
        return _TransferFailed(payer, kFailedTo);
    }
    if (!transaction.Commit())
        return _TransferFailed(payer, kFailedTo);
    // Sent after the commit, so that members aren't told of a balance that was never stored.
    _NotifyCorporation(corporationID, corpBalance);
    return BalancePair(corpBalance);
}

// Takes the money from the caller's corporation, so the right to do so must have been checked
// before, as Handle_GiveCashFromCorpAccount does. The payee may be the caller or someone else.
PyTuple* AccountService::WithdrawCashToChar(Client* caller, Client* payee, double amount, const std::string& reason,
                                            uint32_t entryType)
{
    // The balances and the journal rows, or none of them; the members hear of it after.
    DBTransaction transaction;
    if (!transaction.Begun())
        return _TransferFailed(caller, kFailedFrom);
    const uint32_t corporationID = caller->GetCorporationID();
    if (!mDB.AlterCorporationBalance(corporationID, -amount)) {
        QLOG(CLIENT__ERROR, "%s: Failed to remove %.2f credits from %u for withdrawal to %u", caller->GetName(), amount,
             corporationID, payee->GetCharacterID());
        return _TransferFailed(caller, kFailedFrom);
    }
    // Read between the debit and the journal rows, so it is the balance after the withdrawal.
    const double corpBalance = mDB.GetCorporationBalance(corporationID);
    if (!payee->AddBalance(amount)) {
        QLOG(CLIENT__ERROR, "%s: Failed to add %.2f credits to %u for donation from %u", caller->GetName(), amount,
             payee->GetCharacterID(), corporationID);
        return _TransferFailed(caller, kFailedTo);
    }
    // The two owner columns hold the corporation and the payee, so the character who ordered the
    // payout is kept in argID1 of both rows. The other two transfers write "unknown" there.
    const std::string argID1 = std::to_string(caller->GetCharacterID());
    const uint32_t payeeID = payee->GetCharacterID();
    if (!mDB.AddJournalEntry(corporationID, entryType, corporationID, payeeID, argID1.c_str(), corporationID,
                             kCashAccountKey, -amount, corpBalance, reason.c_str())) {
        QLOG_FN(CLIENT__ERROR, "Failed to record transaction on sending side");
        return _TransferFailed(caller, kFailedFrom);
    }
    if (!mDB.AddJournalEntry(payeeID, entryType, corporationID, payeeID, argID1.c_str(), payee->GetAccountID(),
                             kCashAccountKey, amount, payee->GetBalance(), reason.c_str())) {
        QLOG_FN(CLIENT__ERROR, "Failed to record transaction on recieveing side");
        return _TransferFailed(caller, kFailedTo);
    }
    if (!transaction.Commit())
        return _TransferFailed(caller, kFailedTo);
    _NotifyCorporation(corporationID, corpBalance);
    return BalancePair(corpBalance);
}

// Tells the members of one corporation about its new cash balance. The balance is handed in and
// not read again, so the notice agrees with the journal row. Call it only after a successful
// commit.
void AccountService::_NotifyCorporation(uint32_t corporationID, double balance)
{
    OnAccountChange change;
    change.accountKey = "cash";
    change.ownerid = static_cast<int32_t>(corporationID);
    change.balance = balance;
    PyTuple* payload = change.Encode();
    MulticastTarget target;
    // The corporation is the only entry in the target, which limits the notice to it.
    target.corporations.insert(corporationID);
    mManager->entity_list->Multicast("OnAccountChange", "*corpid&corpAccountKey", &payload, target, true);
}
