#ifndef QAX_QAXSERVER_MARKET_ORDERBOOKENCODER_H
#define QAX_QAXSERVER_MARKET_ORDERBOOKENCODER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qax-server/market/MarketBook.h"

class Buffer;

// Encodes the order lists of GetOrders on a thread of its own, so that the main loop
// never builds one. The thread keeps a book of its own that follows the main thread's:
// the changes posted to it are applied in the order they were posted, and a request
// sees every change posted before it. Only bytes come back (the list marshalled as the
// object cache keeps it, with its version); value trees never leave the thread.
class OrderBookEncoder
{
public:
    // One finished list: the cache's bytes (null when the list did not encode) and the
    // version they stand for.
    struct Encoded {
        uint32_t regionID = 0;
        uint32_t typeID = 0;
        uint64_t version = 0;
        std::unique_ptr<Buffer> bytes;
        uint32_t checksum = 0;
    };

    // Starts the thread with a copy of the book.
    OrderBookEncoder(const std::vector<MarketOrder>& orders, const OrderRowTypes& rowTypes);
    // Stops the thread; requests not yet done are dropped.
    ~OrderBookEncoder();
    OrderBookEncoder(const OrderBookEncoder&) = delete;
    OrderBookEncoder& operator=(const OrderBookEncoder&) = delete;

    // The book's changes, as the main thread's book took them.
    void Put(const MarketOrder& order);
    void Remove(uint32_t orderID);
    // Encodes the list of a type in a region as the book stands after every change
    // posted so far; version comes back with it.
    void Request(uint32_t regionID, uint32_t typeID, uint64_t version);
    // The lists finished since the last call.
    std::vector<Encoded> TakeDone();

    // The GetOrders answer of the book: [sell orders, buy orders], two "dbutil.CRowset"s
    // by price. A new tree.
    static PyRep* Build(const MarketBook& book, uint32_t regionID, uint32_t typeID, const OrderRowTypes& rowTypes);

private:
    struct Message {
        enum Kind { PutOrder, RemoveOrder, Encode } kind;
        MarketOrder order;
        uint64_t version;
    };

    void _Run();
    void _Post(Message message);

    const OrderRowTypes mRowTypes;
    MarketBook mBook;
    std::mutex mLock;
    std::condition_variable mWake;
    std::deque<Message> mInbox;
    std::vector<Encoded> mDone;
    bool mStop;
    std::thread mThread;
};

#endif
