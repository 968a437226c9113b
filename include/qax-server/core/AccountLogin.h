#ifndef QAX_QAXSERVER_AUTHORISATION_ACCOUNTLOGIN_H
#define QAX_QAXSERVER_AUTHORISATION_ACCOUNTLOGIN_H

#include <cstdint>
#include <map>
#include <string>

#include "common/utils/Singleton.h"
#include "qax-server/core/ServiceDB.h"

// The account side of a client's login: the lookup, the ban, the hashing of
// a stored plain password at the first login and the hash comparison; and the
// account's online flag, which belongs to the account's newest login.
//
// The LoginWorker's check of a login calls Verify and, on success, Commit; the
// Client keeps the ticket, and its teardown has the worker call Logout with it
// in place of marking the account offline itself. One thread at a time: the
// worker's (or, before it starts, the main thread).
class AccountLogin
{
public:
    // The reasons a refused client gets in its GPSTransportClosed.
    static const char* const kLoginAuthFailed;
    static const char* const kAccountBanned;

    explicit AccountLogin(ServiceDB& db);

    // True when userName may log in with passwordHash (the client's 20 raw
    // bytes); account then holds the row. False: reason holds the refusal.
    bool Verify(const std::string& userName, const std::string& passwordHash, AccountInfo& account,
                std::string& reason);
    // Marks the login in the account table (lastLogin, logonCount, online) and
    // makes it the account's live login; the ticket is for Logout.
    uint64_t Commit(const AccountInfo& account);
    // The client of that login goes away: the account is marked offline,
    // unless a newer login of it is live.
    void Logout(uint32_t accountID, uint64_t ticket);

private:
    ServiceDB& mDB;
};

// The live login of every logged-in account, by ticket.
class LiveLogins : public Singleton<LiveLogins>
{
public:
    // A new ticket that supersedes the account's earlier one.
    uint64_t Begin(uint32_t accountID);
    // True when ticket is the account's live login, which then ends.
    bool End(uint32_t accountID, uint64_t ticket);
    bool IsLive(uint32_t accountID) const { return mTickets.count(accountID) != 0; }

private:
    std::map<uint32_t, uint64_t> mTickets;
    uint64_t mNextTicket = 1;
};

#endif
