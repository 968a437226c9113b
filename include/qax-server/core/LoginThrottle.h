#ifndef QAX_QAXSERVER_CORE_LOGINTHROTTLE_H
#define QAX_QAXSERVER_CORE_LOGINTHROTTLE_H

#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/utils/Singleton.h"

// Failed logins, counted per account name, per account name and remote address, and per
// remote address, and what a new login attempt has to bear for them:
// - an account name from one address is locked out after each failure past the first
//   freeFailures of that name from that address, for 1 s doubling up to maxLockout: its
//   logins from there are refused at once, unchecked; the same name from elsewhere, and
//   other names from there, are not;
// - a whole address is locked out the same way past its first addressFreeFailures
//   failures of any names (a much higher number), which stops a guesser of many accounts;
// - past the first freeFailures failures of an account name from anywhere, every login
//   of it waits 1 s, doubling with each further failure up to maxDelay, before it is
//   checked, the right password included (so the answer's time tells nothing), and is
//   never refused for it.
// A lockout ends on its own when its time is over. A success clears the account name's
// counts; a count is forgotten kForgetTime after its last failure. Times are on the
// process millisecond clock. Main thread.
class LoginThrottle : public Singleton<LoginThrottle>
{
public:
    struct Settings {
        uint32_t freeFailures;
        uint32_t maxDelay;    // ms
        uint32_t maxLockout;  // ms
        uint32_t addressFreeFailures;
    };
    // Failure-free time after which a count is forgotten.
    static constexpr int32_t kForgetTime = 15 * 60 * 1000;
    // Most names, pairs and addresses counted at once; the oldest go first.
    static constexpr size_t kMaxEntries = 65536;

    // The settings of the server configuration.
    LoginThrottle();
    void Configure(const Settings& settings) { mSettings = settings; }

    struct Verdict {
        // Refuse at once: the account name from that address, or the address, is locked out.
        bool refuse;
        // Otherwise check the login after this many ms (0: now).
        uint32_t delay;
    };
    Verdict Admit(const std::string& accountName, uint32_t ip, int32_t now);
    // What a failure locks out now, ms (0: nothing): the account name from that address,
    // or the whole address.
    struct Lockout {
        uint32_t ofName;
        uint32_t ofAddress;
    };
    Lockout Failed(const std::string& accountName, uint32_t ip, int32_t now);
    void Succeeded(const std::string& accountName, uint32_t ip);

    // The counts of an account name, a name from an address, and an address (tests and logs).
    uint32_t FailuresOf(const std::string& accountName, int32_t now);
    uint32_t FailuresOf(const std::string& accountName, uint32_t ip, int32_t now);
    uint32_t FailuresFrom(uint32_t ip, int32_t now);

private:
    struct Entry {
        uint32_t failures = 0;
        int32_t lastFailure = 0;
    };
    template <typename Key>
    using Table = std::unordered_map<Key, Entry>;

    // 1 s doubled once for each failure past the free ones, at most limit; 0 before.
    static uint32_t _Penalty(uint32_t failures, uint32_t free, uint32_t limit);
    // Whether an entry's failures lock it out at now.
    static bool _LockedOut(const Entry* entry, uint32_t free, uint32_t limit, int32_t now);
    // The live entry of key, or null; a forgotten one is removed.
    template <typename Key>
    static Entry* _Find(Table<Key>& table, const Key& key, int32_t now);
    template <typename Key>
    static Entry& _Count(Table<Key>& table, const Key& key, int32_t now);
    // The key of a name from an address.
    static std::string _PairKey(const std::string& accountName, uint32_t ip);

    Settings mSettings;
    Table<std::string> mAccounts;
    Table<std::string> mPairs;
    Table<uint32_t> mAddresses;
};

// The name a login is counted under: the account lookup ignores letter case
// and trailing blanks, so the count does too.
std::string ThrottleName(const std::string& accountName);

#endif
