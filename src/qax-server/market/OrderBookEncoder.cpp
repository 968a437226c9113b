/*
 * Keeps a private copy of market orders on a worker thread and encodes one region and type of it
 * at a time into bytes. Callers queue changes and encode requests in one inbox, which the worker
 * handles in arrival order, so a request reflects each Put and Remove queued before it. Results
 * collect in mDone until TakeDone is called. mLock guards the inbox, mDone and mStop, but not
 * mBook.
 */
#include "qax-server/market/OrderBookEncoder.h"

#include "common/utils/Buffer.h"
#include "qax-common/cache/CachedObjectMgr.h"
#include "qax-common/python/classes/PyDatabase.h"

OrderBookEncoder::OrderBookEncoder(const std::vector<MarketOrder>& orders, const OrderRowTypes& rowTypes)
    : mRowTypes(rowTypes), mStop(false)
{
    // The book must be filled before the thread starts, because _Run uses it without a lock.
    mBook.Assign(orders);
    mThread = std::thread(&OrderBookEncoder::_Run, this);
}

OrderBookEncoder::~OrderBookEncoder()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStop = true;
    }
    mWake.notify_one();
    // Waits for a message already being handled; those still queued are dropped, since _Run tests
    // mStop first.
    mThread.join();
}

void OrderBookEncoder::_Post(Message message)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mInbox.push_back(std::move(message));
    }
    mWake.notify_one();
}

void OrderBookEncoder::Put(const MarketOrder& order) { _Post(Message{Message::PutOrder, order, 0}); }

void OrderBookEncoder::Remove(uint32_t orderID)
{
    MarketOrder order;
    // Only the ID is set, as _Run reads nothing else for a removal.
    order.orderID = orderID;
    _Post(Message{Message::RemoveOrder, order, 0});
}

void OrderBookEncoder::Request(uint32_t regionID, uint32_t typeID, uint64_t version)
{
    MarketOrder which;
    which.regionID = regionID;
    which.typeID = typeID;
    _Post(Message{Message::Encode, which, version});
}

std::vector<OrderBookEncoder::Encoded> OrderBookEncoder::TakeDone()
{
    std::vector<Encoded> done;
    std::lock_guard<std::mutex> guard(mLock);
    // Swapping keeps the lock brief and empties mDone, so each result is handed out once.
    done.swap(mDone);
    return done;
}

PyRep* OrderBookEncoder::Build(const MarketBook& book, uint32_t regionID, uint32_t typeID,
                               const OrderRowTypes& rowTypes)
{
    PyList* list = new PyList();
    // List index 0 holds the non-bid rows and index 1 the bids; a side without orders still gets
    // its rowset.
    for (bool bid : {false, true}) {
        DBRowDescriptor* header = NewOrderRowHeader(rowTypes);
        CRowSet* rowset = new CRowSet(&header);
        for (const MarketOrder* order : book.Side(regionID, typeID, bid))
            FillMarketOrderRow(*order, rowTypes, rowset->NewRow());
        list->AddItem(rowset);
    }
    return list;
}

void OrderBookEncoder::_Run()
{
    std::unique_lock<std::mutex> lock(mLock);
    while (true) {
        mWake.wait(lock, [this] { return mStop || !mInbox.empty(); });
        if (mStop)
            return;
        Message message = std::move(mInbox.front());
        mInbox.pop_front();
        // Encoding runs unlocked so that callers can keep posting meanwhile.
        lock.unlock();
        std::unique_ptr<Encoded> done;
        switch (message.kind) {
        case Message::PutOrder:
            mBook.Put(message.order);
            break;
        case Message::RemoveOrder:
            mBook.Remove(message.order.orderID);
            break;
        case Message::Encode: {
            done.reset(new Encoded());
            done->regionID = message.order.regionID;
            done->typeID = message.order.typeID;
            done->version = message.version;
            PyRep* list = Build(mBook, done->regionID, done->typeID, mRowTypes);
            done->bytes.reset(new Buffer());
            if (!CachedObjectMgr::Encode(list, *done->bytes, done->checksum))
                done->bytes.reset();
            PyDecRef(list);
            break;
        }
        }
        lock.lock();
        if (done)
            mDone.push_back(std::move(*done));
    }
}
