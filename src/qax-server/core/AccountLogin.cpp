/*
 * Decides whether a name and password hash may log in, and keeps track of each account's newest
 * login. Verify comes first; once it has succeeded, Commit records the login and draws a ticket,
 * and Logout later hands that ticket back. The ticket keeps an older session that ends late from
 * marking the account offline under a newer one.
 */
#include "qax-server/core/AccountLogin.h"

#include "common/log/LogNew.h"
#include "qax-server/core/PasswordModule.h"

const char* const AccountLogin::kLoginAuthFailed = "LoginAuthFailed";
const char* const AccountLogin::kAccountBanned = "ACCOUNTBANNED";

AccountLogin::AccountLogin(ServiceDB& db) : mDB(db) {}

bool AccountLogin::Verify(const std::string& userName, const std::string& passwordHash, AccountInfo& account,
                          std::string& reason)
{
    // Set up front so that each early return below reports it; only a ban replaces it. It is still
    // set when true is returned, so the return value alone tells success.
    reason = kLoginAuthFailed;
    if (!mDB.GetAccountInformation(userName, account))
        return false;
    if (account.banned) {
        reason = kAccountBanned;
        return false;
    }
    if (!account.password.empty()) {
        // First login: the stored plain password becomes its hash.
        std::u16string name, password;
        if (!PasswordModule::Widen(userName, name)) {
            sLog.Error("Client", "unable to convert username to wide char string, sending LoginAuthFailed");
            return false;
        }
        if (!PasswordModule::Widen(account.password, password)) {
            sLog.Error("Client", "unable to convert password to wide char string, sending LoginAuthFailed");
            return false;
        }
        // This runs before the client's hash is compared, so the first attempt converts the
        // account even if that attempt is then refused.
        std::string hash;
        if (!PasswordModule::GeneratePassHash(name, password, hash)) {
            sLog.Error("Client", "unable to generate password hash, sending LoginAuthFailed");
            return false;
        }
        if (!mDB.UpdateAccountHash(userName, hash)) {
            sLog.Error("Client", "unable to update account hash, sending LoginAuthFailed");
            return false;
        }
        // The copy in memory has to follow the database, because the comparison below reads
        // account.hash.
        account.password.clear();
        account.hash = hash;
    }
    // An account with neither a password nor a hash never logs in.
    if (account.hash.empty() || account.hash != passwordHash)
        return false;
    return true;
}

uint64_t AccountLogin::Commit(const AccountInfo& account)
{
    // A failure is logged by the database access and does not stop the login.
    mDB.UpdateAccountInformation(account.name, true);
    return LiveLogins::get()->Begin(account.accountID);
}

void AccountLogin::Logout(uint32_t accountID, uint64_t ticket)
{
    if (LiveLogins::get()->End(accountID, ticket))
        mDB.SetAccountOnlineStatus(accountID, false);
}

// A new login overwrites the account's earlier ticket. If one session holds 5 and the next gets 6,
// End with 5 returns false and leaves the entry, while End with 6 removes it and returns true.
uint64_t LiveLogins::Begin(uint32_t accountID)
{
    const uint64_t ticket = mNextTicket++;
    mTickets[accountID] = ticket;
    return ticket;
}

bool LiveLogins::End(uint32_t accountID, uint64_t ticket)
{
    auto it = mTickets.find(accountID);
    if (it == mTickets.end() || it->second != ticket)
        return false;
    mTickets.erase(it);
    return true;
}
