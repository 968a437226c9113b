#ifndef QAX_QAXSERVER_CORE_LOGINTHROTTLE_H
#define QAX_QAXSERVER_CORE_LOGINTHROTTLE_H

#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/utils/Singleton.h"

// Failed logins, counted per account name and per remote address, and what a
// new login attempt has to bear for them. The first freeFailures failures of
// a name or an address cost nothing; from then on
// - every login of the account waits 1 s, doubling with each further failure
//   up to maxDelay, before it is checked, the right password included (so the
//   answer's time tells nothing), and is never refused for it;
// - the address is locked out after each failure for 1 s, doubling up to
//   maxLockout: its logins are refused at once, unchecked.
// A success clears the account's count; a count is forgotten kForgetTime
// after its last failure. Times are on the process millisecond clock. Main thread.
class LoginThrottle : public Singleton<LoginThrottle>
{
public:
    struct Settings {
        uint32_t freeFailures;
        uint32_t maxDelay;    // ms
        uint32_t maxLockout;  // ms
    };
    // Failure-free time after which a count is forgotten.
    static constexpr int32_t kForgetTime = 15 * 60 * 1000;
    // Most names and addresses counted at once; the oldest go first.
    static constexpr size_t kMaxEntries = 65536;

    // The settings of the server configuration.
    LoginThrottle();
    void Configure(const Settings& settings) { mSettings = settings; }

    struct Verdict {
        // Refuse at once: the address is locked out.
        bool refuse;
        // Otherwise check the login after this many ms (0: now).
        uint32_t delay;
    };
    Verdict Admit(const std::string& accountName, uint32_t ip, int32_t now);
    // Counts the failure; the time the address is now locked out for, ms (0: not).
    uint32_t Failed(const std::string& accountName, uint32_t ip, int32_t now);
    void Succeeded(const std::string& accountName);

    // The count of an account name or an address (tests and logs).
    uint32_t FailuresOf(const std::string& accountName, int32_t now);
    uint32_t FailuresFrom(uint32_t ip, int32_t now);

private:
    struct Entry {
        uint32_t failures = 0;
        int32_t lastFailure = 0;
    };
    template <typename Key>
    using Table = std::unordered_map<Key, Entry>;

    // 1 s doubled once for each failure past the free ones, at most limit; 0 before.
    uint32_t _Penalty(uint32_t failures, uint32_t limit) const;
    // The live entry of key, or null; a forgotten one is removed.
    template <typename Key>
    static Entry* _Find(Table<Key>& table, const Key& key, int32_t now);
    template <typename Key>
    static void _Count(Table<Key>& table, const Key& key, int32_t now);

    Settings mSettings;
    Table<std::string> mAccounts;
    Table<uint32_t> mAddresses;
};

// The name a login is counted under: the account lookup ignores letter case
// and trailing blanks, so the count does too.
std::string ThrottleName(const std::string& accountName);

#endif
