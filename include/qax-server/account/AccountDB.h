#ifndef QAX_SERVER_ACCOUNT_ACCOUNTDB_H
#define QAX_SERVER_ACCOUNT_ACCOUNTDB_H

#include <cstdint>

class PyRep;

// The wallet's database access: journal entry types and account keys, the
// journal, and corporation balances. Holds no state.
class AccountDB
{
public:
    // File-time units of one day: the journal read window.
    static const uint64_t kJournalWindow = 864000000000ULL;

    // util.Rowset answers, null after logging a failed query.
    PyRep* GetEntryTypes();
    PyRep* GetKeyMap();
    // The owner's rows of one account key from the day that ends at date; entry type 0 is every type.
    PyRep* GetJournal(uint32_t ownerID, uint32_t refTypeID, uint32_t accountKey, uint64_t date);

    bool AddJournalEntry(uint32_t characterID, uint32_t refTypeID, uint32_t ownerID1, uint32_t ownerID2,
                         const char* argID1, uint32_t accountID, uint32_t accountKey, double amount, double balance,
                         const char* reason);

    bool CheckIfCorporation(uint32_t corporationID);
    bool AlterCorporationBalance(uint32_t corporationID, double amount);
    // 0 after logging when the corporation is missing or the query fails.
    double GetCorporationBalance(uint32_t corporationID);
    // True when the character is the CEO of the corporation and it is no NPC corporation.
    bool IsCorporationCEO(uint32_t corporationID, uint32_t characterID);
};

#endif
