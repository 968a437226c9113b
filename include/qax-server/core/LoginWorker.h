#ifndef QAX_QAXSERVER_CORE_LOGINWORKER_H
#define QAX_QAXSERVER_CORE_LOGINWORKER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/database/dbcore.h"
#include "common/utils/Singleton.h"
#include "qax-server/core/ServiceDB.h"

// One login check: asked by the main thread, answered by the LoginWorker. The answer
// may be read once Done() is true, and is then the main thread's.
struct LoginCheck {
    std::string name;
    std::string passwordHash;

    bool accepted = false;
    // The refusal's reason (AccountLogin's texts) when not accepted.
    std::string reason;
    AccountInfo account;
    // Of an accepted login, for Logout.
    uint64_t ticket = 0;
    // The live updates, for the handshake's end; liveUpdatesRead false when the query failed.
    DBResultSet liveUpdates;
    bool liveUpdatesRead = false;

    bool Done() const { return done.load(std::memory_order_acquire); }
    std::atomic<bool> done{false};
};

// The database side of logins, on a thread and a database connection of its own, so
// that the main loop never waits for it: the account check (with the hashing of a
// first login's plain password), the marking of an accepted login in the account row,
// the live updates its handshake will send, and the marking of a logout.
//
// Jobs run one at a time in the order they were given, so the account rows see logins
// and logouts in the order the main loop asked for them. The live login of each account
// (AccountLogin's tickets) is kept by the jobs, next to the row it belongs to: a logout
// marks the account offline only when no newer login of it was accepted before.
//
// Before Start and after Stop a job runs at once, on the caller's thread and the
// server's connection. Only plain data crosses to the main thread: it builds every value
// tree itself from what a check read.
class LoginWorker : public Singleton<LoginWorker>
{
public:
    LoginWorker();
    ~LoginWorker();

    // Opens a connection like the server's and starts the thread; false, err set, when
    // the connection cannot be made (jobs then keep running at once).
    bool Start(DBErrorInfo& err);
    // Runs every job given so far, then ends the thread.
    void Stop();

    // Checks the login (AccountLogin::Verify) and, when it is accepted, marks it
    // (AccountLogin::Commit) and reads the live updates.
    std::shared_ptr<LoginCheck> CheckLogin(const std::string& name, const std::string& passwordHash);
    // The client of an accepted login goes away (AccountLogin::Logout).
    void Logout(uint32_t accountID, uint64_t ticket);
    // The client of a check goes away before it took the answer: an accepted login ends
    // as with Logout.
    void Abandon(const std::shared_ptr<LoginCheck>& check);

private:
    typedef std::function<void(DBcore& connection, ServiceDB& db)> Job;
    void _Give(Job job);
    void _Run();

    std::mutex mLock;
    std::condition_variable mWake;
    std::deque<Job> mJobs;
    bool mStopping;
    std::unique_ptr<DBcore> mConnection;
    std::unique_ptr<ServiceDB> mDB;
    std::unique_ptr<std::thread> mThread;
};

#endif
