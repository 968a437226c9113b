#ifndef QAX_QAXSERVER_INVENTORY_ITEMTRANSACTION_H
#define QAX_QAXSERVER_INVENTORY_ITEMTRANSACTION_H

#include <cstdint>
#include <memory>
#include <set>

#include "common/utils/RefPtr.h"

class DBTransaction;
class InventoryItem;
class ItemFactory;

// One database transaction over items, whose memory follows its outcome. Inside it items
// change without notification (notify false; only a delete tells its owner at once): Touch
// each existing item before its first change and hand each new item to Spawned. Other
// memory work joins the same outcome through DBcore::AtRollback and AtCommit (a wallet
// does so by itself).
//
// Once the transaction is committed each owner hears how its items changed
// ("OnItemChange"). When it fails, or the scope is left without a Commit, the database
// rolls back and memory follows: new items are forgotten, touched items are read again
// from their rows (a deleted one is announced back to its owner). Handles to touched items
// taken before a failure are stale afterwards. Main thread only.
class ItemTransaction
{
public:
    explicit ItemTransaction(ItemFactory& factory);
    ~ItemTransaction();
    ItemTransaction(const ItemTransaction&) = delete;
    ItemTransaction& operator=(const ItemTransaction&) = delete;

    // Whether the transaction could begin.
    bool Begun() const;
    // Remembers what the item's owner last saw; again for the same item does nothing.
    void Touch(const RefPtr<InventoryItem>& item);
    // A new item, announced to its owner as arriving from location 0.
    void Spawned(const RefPtr<InventoryItem>& item);
    // True when everything stands; false after the failure has been undone.
    bool Commit();
    // Gives up now (what the destructor does otherwise).
    void Rollback();

private:
    ItemFactory& mFactory;
    std::unique_ptr<DBTransaction> mTransaction;
    std::set<uint32_t> mKnown;
};

#endif
