#ifndef QAX_TESTS_SUPPORT_HOSTILEFRAMES_H
#define QAX_TESTS_SUPPORT_HOSTILEFRAMES_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/utils/Buffer.h"

// Frame bodies a hostile client sends to make the server spend: each is small or
// deflated on the wire and stands for a huge value tree, a quadratic dict, a huge
// dump or a huge write. The fuzz corpus holds them as files (tests/fuzz/corpus,
// written by make_hostile_frames), the reader tests read them, the end-to-end tests
// send them to the real server.
namespace HostileFrames {

// Builds a marshal stream: elements as raw bytes, with save slots.
class StreamBuilder
{
public:
    StreamBuilder& Byte(uint8_t b);
    StreamBuilder& Bytes(const std::string& bytes);
    StreamBuilder& Size(uint32_t n);
    StreamBuilder& U32(uint32_t v);
    // The opcode byte of an element whose value goes into a new save slot; the slot's number.
    uint32_t Saved(uint8_t opcode);
    // A reference to a save slot (SavedStreamElement).
    StreamBuilder& Ref(uint32_t slot);
    // The stream: header, save count, the elements, the save-slot table.
    Buffer Finish() const;

private:
    std::string mBody;
    std::vector<uint32_t> mSlots;
};

// zlib form of a stream (as a client deflates a frame).
Buffer Deflated(const Buffer& stream);

// The value hash of a String (as the dict rule uses it).
int32_t StringHash(const std::string& s);
// count distinct strings of one length that share one string hash.
std::vector<std::string> CollidingStrings(uint32_t count);

struct Frame {
    std::string name;  // the corpus file name
    std::string what;  // what it does to a server that reads it naively
    Buffer body;
};

// A dict of count keys that all share one hash: strings, empty lists (unhashable,
// hash -1) and NaN reals (hash 0).
Buffer DictOfCollidingStrings(uint32_t count);
Buffer DictOfUnhashableKeys(uint32_t count);
Buffer DictOfNaNKeys(uint32_t count);
// A tuple of two references to a tuple of two references ... levels deep: 2^levels
// Nones in a few hundred bytes.
Buffer DoublingTuples(uint32_t levels);
// A list of uses references to one saved substream of a tuple of items ints.
Buffer SharedSubStream(uint32_t uses, uint32_t items);
// A list of uses references to one saved string of length bytes.
Buffer SharedString(uint32_t length, uint32_t uses);
// A list of count Nones.
Buffer ManyNones(uint32_t count);
// count packed rows on one saved descriptor of columns 64-bit columns, no fixed bytes.
Buffer ManyWideRows(uint32_t columns, uint32_t count);
// A token of length bytes (the reader takes its length as one byte).
Buffer TokenOf(uint32_t length);
// A buffer of length zero bytes: as a deflated frame it inflates to far more than it is.
Buffer ZeroBuffer(uint32_t length);
// A four-item tuple (a refused command before login) around the tree of stream.
Buffer CommandAround(const Buffer& stream);
// The call stream of objectCaching.GetCachableObject for an object ID of tuples
// doubling levels deep over one string of length bytes: a key of 2^levels strings.
Buffer CachableObjectCall(uint32_t levels, uint32_t length);

// Every hostile frame of the set, as it goes on the wire.
std::vector<Frame> All();

}  // namespace HostileFrames

#endif
