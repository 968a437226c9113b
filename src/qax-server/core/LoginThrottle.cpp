/*
 * Slows down or refuses logins after repeated failures. Failures are counted per account name, per
 * address and per pair of both, and a count above its free allowance earns a penalty that doubles
 * up to a limit. Admit is asked before a login is checked, then Failed or Succeeded records the
 * outcome. Pairs and addresses can be refused, while the count of the name alone only adds a
 * delay, so failures from elsewhere do not shut a user out.
 */
#include "qax-server/core/LoginThrottle.h"

#include <algorithm>

#include "qax-server/core/QAXServerConfig.h"

namespace {
// Subtracting as unsigned avoids signed overflow when the clock wraps: from 2147483647 to
// -2147483648 is 1.
int32_t Since(int32_t now, int32_t then)
{
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}
}  // namespace

// Makes spellings that differ in ASCII case or trailing spaces share one count: "Bob " becomes
// "bob". Leading spaces and other characters stay.
std::string ThrottleName(const std::string& accountName)
{
    std::string name = accountName;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

LoginThrottle::LoginThrottle()
{
    const QAXServerConfig& config = *QAXServerConfig::get();
    mSettings.freeFailures = config.account.loginFreeFailures;
    mSettings.maxDelay = config.account.loginMaxDelay * 1000u;
    mSettings.maxLockout = config.account.loginMaxLockout * 1000u;
    mSettings.addressFreeFailures = config.account.loginAddressFreeFailures;
}

uint32_t LoginThrottle::_Penalty(uint32_t failures, uint32_t free, uint32_t limit)
{
    if (failures <= free)
        return 0;
    // With 3 free failures the fourth costs 1000 ms, the fifth 2000 and the sixth 4000. The cap of
    // 20 keeps the shift defined and the product, at most 1048576000, within 32 bits.
    const uint32_t doublings = std::min<uint32_t>(failures - free - 1, 20);
    return std::min<uint32_t>(1000u << doublings, limit);
}

bool LoginThrottle::_LockedOut(const Entry* entry, uint32_t free, uint32_t limit, int32_t now)
{
    return entry != nullptr &&
           Since(now, entry->lastFailure) < static_cast<int32_t>(_Penalty(entry->failures, free, limit));
}

template <typename Key>
LoginThrottle::Entry* LoginThrottle::_Find(Table<Key>& table, const Key& key, int32_t now)
{
    auto it = table.find(key);
    if (it == table.end())
        return nullptr;
    // Expired entries are erased on lookup, so a count starts afresh after a quiet period.
    if (Since(now, it->second.lastFailure) > kForgetTime) {
        table.erase(it);
        return nullptr;
    }
    return &it->second;
}

template <typename Key>
LoginThrottle::Entry& LoginThrottle::_Count(Table<Key>& table, const Key& key, int32_t now)
{
    // Room is made only for a new key at the size limit; a known key never pushes another out.
    if (table.size() >= kMaxEntries && table.count(key) == 0) {
        // Forgotten ones first; when none is, the one failed longest ago.
        for (auto it = table.begin(); it != table.end();)
            it = Since(now, it->second.lastFailure) > kForgetTime ? table.erase(it) : std::next(it);
        if (table.size() >= kMaxEntries)
            table.erase(std::max_element(table.begin(), table.end(), [now](const auto& a, const auto& b) {
                return Since(now, a.second.lastFailure) < Since(now, b.second.lastFailure);
            }));
    }
    Entry* entry = _Find(table, key, now);
    if (entry == nullptr)
        entry = &table[key];
    ++entry->failures;
    entry->lastFailure = now;
    return *entry;
}

std::string LoginThrottle::_PairKey(const std::string& accountName, uint32_t ip)
{
    // The address comes first and has only digits, so a slash inside a name cannot make two
    // different pairs look alike.
    return std::to_string(ip) + "/" + ThrottleName(accountName);
}

// Counts nothing itself, so an attempt refused here does not prolong the lockout.
LoginThrottle::Verdict LoginThrottle::Admit(const std::string& accountName, uint32_t ip, int32_t now)
{
    Verdict verdict{false, 0};
    if (_LockedOut(_Find(mAddresses, ip, now), mSettings.addressFreeFailures, mSettings.maxLockout, now) ||
        _LockedOut(_Find(mPairs, _PairKey(accountName, ip), now), mSettings.freeFailures, mSettings.maxLockout, now)) {
        verdict.refuse = true;
        return verdict;
    }
    if (const Entry* account = _Find(mAccounts, ThrottleName(accountName), now))
        verdict.delay = _Penalty(account->failures, mSettings.freeFailures, mSettings.maxDelay);
    return verdict;
}

LoginThrottle::Lockout LoginThrottle::Failed(const std::string& accountName, uint32_t ip, int32_t now)
{
    _Count(mAccounts, ThrottleName(accountName), now);
    const Entry& pair = _Count(mPairs, _PairKey(accountName, ip), now);
    const Lockout lockout{_Penalty(pair.failures, mSettings.freeFailures, mSettings.maxLockout), 0};
    const Entry& address = _Count(mAddresses, ip, now);
    return Lockout{lockout.ofName, _Penalty(address.failures, mSettings.addressFreeFailures, mSettings.maxLockout)};
}

// The address keeps its count, so one good login does not wipe out failures made there under other
// names.
void LoginThrottle::Succeeded(const std::string& accountName, uint32_t ip)
{
    mAccounts.erase(ThrottleName(accountName));
    mPairs.erase(_PairKey(accountName, ip));
}

// The three queries report 0 for unknown and expired entries alike.
uint32_t LoginThrottle::FailuresOf(const std::string& accountName, int32_t now)
{
    const Entry* entry = _Find(mAccounts, ThrottleName(accountName), now);
    return entry == nullptr ? 0 : entry->failures;
}

uint32_t LoginThrottle::FailuresOf(const std::string& accountName, uint32_t ip, int32_t now)
{
    const Entry* entry = _Find(mPairs, _PairKey(accountName, ip), now);
    return entry == nullptr ? 0 : entry->failures;
}

uint32_t LoginThrottle::FailuresFrom(uint32_t ip, int32_t now)
{
    const Entry* entry = _Find(mAddresses, ip, now);
    return entry == nullptr ? 0 : entry->failures;
}
