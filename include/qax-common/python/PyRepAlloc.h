#ifndef QAX_QAXCOMMON_PYTHON_PYREPALLOC_H
#define QAX_QAXCOMMON_PYTHON_PYREPALLOC_H

#include <cstddef>
#include <cstdint>
#include <new>

// Node allocation (PyRepAlloc.cpp). The nodes of a tree read from a stream are made
// together and mostly freed together, so while a stream is read its nodes are cut one
// after the other from blocks of an arena of that stream: no search for room, and the
// tree lies in memory in the order it is walked. Every block counts the nodes it
// holds and goes back when the last of them is freed, so a node kept longer (a value
// a session keeps) keeps only its block. Other nodes are plain allocations. Under a
// sanitizer every node is a plain allocation, so freed nodes stay poisoned.

#if defined(__SANITIZE_ADDRESS__)
#define QAX_NODE_ARENA 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QAX_NODE_ARENA 0
#endif
#endif
#ifndef QAX_NODE_ARENA
#define QAX_NODE_ARENA 1
#endif

// While one lives, the nodes this thread makes come from its blocks. Made on the
// stack around reading one stream; arenas nest.
class NodeArena
{
public:
    // expectedBytes sizes the first block, so a small stream takes a small block.
    explicit NodeArena(size_t expectedBytes);
    ~NodeArena();
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // Memory for a node or a node's array: from the thread's current arena when
    // there is one, else a plain allocation. Free takes either.
    static void* Allocate(size_t bytes);
    static void Free(void* p);

    // A block: this header, then pieces, each behind a word naming its block (null
    // for a plain allocation).
    struct Block {
        // Pieces cut from the block and not yet freed.
        size_t live;
        // Bytes of the block, header included.
        size_t size;
        // The arena is done with the block: it goes when live falls to 0.
        bool retired;
    };

private:
    static void* _AllocateSlow(size_t bytes);
    // A block nothing is cut from any more and whose pieces are all freed.
    static void _Release(Block* block);
    void _NewBlock(size_t bytes);
    void _Retire();

    NodeArena* const mPrevious;
    Block* mBlock;
    char* mNext;
    char* mEnd;
    size_t mFirstBlockSize;
};

#if QAX_NODE_ARENA
namespace NodeArenaDetail {
// The thread's current arena; a plain thread-local pointer, so reading it costs one load.
extern __thread NodeArena* tArena;
const size_t kPrefix = sizeof(void*);
// Pieces larger than this are plain allocations.
const size_t kMaxPiece = 4096;
}  // namespace NodeArenaDetail

inline void* NodeArena::Allocate(size_t size)
{
    using namespace NodeArenaDetail;
    const size_t bytes = (size + kPrefix + 7) & ~static_cast<size_t>(7);
    NodeArena* a = tArena;
    if (a != nullptr && bytes <= kMaxPiece && static_cast<size_t>(a->mEnd - a->mNext) >= bytes) {
        void** p = reinterpret_cast<void**>(a->mNext);
        a->mNext += bytes;
        ++a->mBlock->live;
        *p = a->mBlock;
        return p + 1;
    }
    return _AllocateSlow(size);
}

inline void NodeArena::Free(void* mem)
{
    if (mem == nullptr)
        return;
    void** p = static_cast<void**>(mem) - 1;
    if (*p == nullptr) {
        ::operator delete(p);
        return;
    }
    Block* block = static_cast<Block*>(*p);
    if (--block->live == 0 && block->retired)
        _Release(block);
}
#else
inline void* NodeArena::Allocate(size_t size) { return ::operator new(size); }
inline void NodeArena::Free(void* p) { ::operator delete(p); }
#endif

#endif
