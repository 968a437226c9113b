/*
 * Runs login checks and logouts one at a time, in the order given, on a background thread with its
 * own database connection. While that thread is not started, a job runs at once in the calling
 * thread instead. Jobs pass through a queue guarded by mLock, and a check's outcome comes back in
 * a shared LoginCheck, whose done flag is set last.
 */
#include "qax-server/core/LoginWorker.h"

#include "qax-server/core/AccountLogin.h"
#include "qax-server/core/LiveUpdateDB.h"

LoginWorker::LoginWorker() : mStopping(false) {}

LoginWorker::~LoginWorker() { Stop(); }

bool LoginWorker::Start(DBErrorInfo& err)
{
    if (mThread)
        return true;
    mConnection = DBcore::get()->OpenAnother(err);
    if (!mConnection)
        return false;
    mDB.reset(new ServiceDB(*mConnection));
    mStopping = false;
    mThread.reset(new std::thread(&LoginWorker::_Run, this));
    return true;
}

void LoginWorker::Stop()
{
    if (!mThread)
        return;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = true;
    }
    mWake.notify_one();
    mThread->join();
    mThread.reset();
    // Built on the connection, so it goes before the connection does, and both only after the
    // thread that uses them has ended.
    mDB.reset();
    mConnection.reset();
}

void LoginWorker::_Give(Job job)
{
    if (!mThread) {
        ServiceDB serverDB;
        job(*DBcore::get(), serverDB);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        mJobs.push_back(std::move(job));
    }
    mWake.notify_one();
}

void LoginWorker::_Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mLock);
            mWake.wait(lock, [this] { return mStopping || !mJobs.empty(); });
            // Testing the queue and not mStopping lets the jobs still waiting run before the
            // thread ends, so a logout queued just before Stop() is carried out.
            if (mJobs.empty())
                return;
            job = std::move(mJobs.front());
            mJobs.pop_front();
        }
        // Run without the lock, so callers can queue more while the database works.
        job(*mConnection, *mDB);
    }
}

std::shared_ptr<LoginCheck> LoginWorker::CheckLogin(const std::string& name, const std::string& passwordHash)
{
    std::shared_ptr<LoginCheck> check = std::make_shared<LoginCheck>();
    check->name = name;
    check->passwordHash = passwordHash;
    _Give([check](DBcore& connection, ServiceDB& db) {
        AccountLogin login(db);
        check->accepted = login.Verify(check->name, check->passwordHash, check->account, check->reason);
        if (check->accepted) {
            check->ticket = login.Commit(check->account);
            check->liveUpdatesRead = LiveUpdateDB::ReadUpdates(connection, check->liveUpdates);
        }
        // Release order: a reader that loads done with acquire and sees true also sees the fields
        // written above.
        check->done.store(true, std::memory_order_release);
    });
    return check;
}

void LoginWorker::Logout(uint32_t accountID, uint64_t ticket)
{
    _Give([accountID, ticket](DBcore&, ServiceDB& db) { AccountLogin(db).Logout(accountID, ticket); });
}

void LoginWorker::Abandon(const std::shared_ptr<LoginCheck>& check)
{
    // After the check itself: the jobs run in order.
    _Give([check](DBcore&, ServiceDB& db) {
        if (check->accepted)
            AccountLogin(db).Logout(check->account.accountID, check->ticket);
    });
}
