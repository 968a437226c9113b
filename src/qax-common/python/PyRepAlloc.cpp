/*
 * Cuts small allocations one after another from larger blocks, so that many pieces share one
 * malloc. The innermost arena of the thread is found through tArena; with no arena, or for a piece
 * above kMaxPiece, operator new serves instead. A block counts its live pieces and may outlive the
 * arena that cut them.
 */
#include "qax-common/python/PyRepAlloc.h"

#include <cstdlib>
#include <mutex>


#if QAX_NODE_ARENA

namespace NodeArenaDetail {
__thread NodeArena* tArena = nullptr;
}  // namespace NodeArenaDetail

namespace {
const size_t kLargeBlock = 64u << 10;
const size_t kSmallestBlock = 1024;
const size_t kBlockHeader = (sizeof(NodeArena::Block) + 7) & ~static_cast<size_t>(7);

// Large blocks kept for the next arenas (2 MiB for the whole process, whichever thread
// frees them), so reading stream after stream does not hand memory back and forth
// with the C library.
const size_t kKeptBlocks = 32;
std::mutex sKeptMutex;
void* sKept[kKeptBlocks];
size_t sKeptCount = 0;

void* TakeBlock(size_t size)
{
    if (size == kLargeBlock) {
        std::lock_guard<std::mutex> lock(sKeptMutex);
        if (sKeptCount > 0)
            return sKept[--sKeptCount];
    }
    return std::malloc(size);
}
}  // namespace

void NodeArena::_Release(Block* block)
{
    // Size decides: a smaller first block goes back to the C library, since TakeBlock hands out
    // kept blocks as kLargeBlock bytes.
    if (block->size == kLargeBlock) {
        std::lock_guard<std::mutex> lock(sKeptMutex);
        if (sKeptCount < kKeptBlocks) {
            sKept[sKeptCount++] = block;
            return;
        }
    }
    std::free(block);
}

NodeArena::NodeArena(size_t expectedBytes)
    : mPrevious(NodeArenaDetail::tArena), mBlock(nullptr), mNext(nullptr), mEnd(nullptr),
      mFirstBlockSize(expectedBytes < kSmallestBlock ? kSmallestBlock
                      : expectedBytes > kLargeBlock  ? kLargeBlock
                                                     : expectedBytes)
{
    NodeArenaDetail::tArena = this;
}

// Arenas nest like a stack, so they must die in reverse order on the thread that made them, or
// tArena is left pointing at a dead one.
NodeArena::~NodeArena()
{
    _Retire();
    NodeArenaDetail::tArena = mPrevious;
}

void NodeArena::_Retire()
{
    if (mBlock == nullptr)
        return;
    // A block with live pieces stays allocated; the mark says that no arena will cut from it
    // again.
    mBlock->retired = true;
    if (mBlock->live == 0)
        _Release(mBlock);
    mBlock = nullptr;
    mNext = mEnd = nullptr;
}

void NodeArena::_NewBlock(size_t bytes)
{
    // Must be read before _Retire clears mBlock. The expected size applies to the first block
    // alone.
    size_t size = mBlock == nullptr && mFirstBlockSize != 0 ? mFirstBlockSize : kLargeBlock;
    if (size < kBlockHeader + bytes)
        size = kLargeBlock;
    mFirstBlockSize = 0;
    _Retire();
    Block* b = static_cast<Block*>(TakeBlock(size));
    if (b == nullptr)
        throw std::bad_alloc();
    // A kept block still carries the header of its last use.
    b->live = 0;
    b->size = size;
    b->retired = false;
    mBlock = b;
    mNext = reinterpret_cast<char*>(b) + kBlockHeader;
    mEnd = reinterpret_cast<char*>(b) + size;
}

void* NodeArena::_AllocateSlow(size_t size)
{
    using namespace NodeArenaDetail;
    // Rounds up to a multiple of 8: 29 bytes become 32.
    const size_t bytes = (size + kPrefix + 7) & ~static_cast<size_t>(7);
    NodeArena* a = tArena;
    void** p;
    if (a != nullptr && bytes <= kMaxPiece) {
        // A new arena has both pointers null, so its room is 0 and the first piece creates the
        // block.
        if (static_cast<size_t>(a->mEnd - a->mNext) < bytes)
            a->_NewBlock(bytes);
        p = reinterpret_cast<void**>(a->mNext);
        a->mNext += bytes;
        ++a->mBlock->live;
        *p = a->mBlock;
    } else {
        p = static_cast<void**>(::operator new(size + kPrefix));
        *p = nullptr;
    }
    return p + 1;
}

#else

NodeArena::NodeArena(size_t) : mPrevious(nullptr), mBlock(nullptr), mNext(nullptr), mEnd(nullptr), mFirstBlockSize(0) {}
NodeArena::~NodeArena() {}

#endif
