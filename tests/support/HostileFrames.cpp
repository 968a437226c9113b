/*
 * Builds marshal streams that are small to send but costly to decode, copy, hash or print, for
 * tests of how the decoder copes. StreamBuilder collects opcodes and sizes in a body, hands out
 * slot numbers for saved values, and in Finish puts the header before the body and the slot table
 * after it. The stream functions each grow one kind of cost, often by saving a value once and
 * referring to it many times, and some results are deflated on top. All gathers them with a name
 * and the cost they aim at.
 */
#include "support/HostileFrames.h"

#include <cstring>
#include <unordered_map>

#include "common/network/Deflate.h"

namespace HostileFrames {

namespace {

// Opcodes of the marshal format.
const uint8_t kNone = 0x01, kToken = 0x02, kReal = 0x0A, kBuffer = 0x0D, kString = 0x13, kTuple = 0x14,
              kList = 0x15, kDict = 0x16, kSaved = 0x1B, kObjectEx1 = 0x22, kEmptyList = 0x26, kPackedRow = 0x2A,
              kSubStream = 0x2B, kTwoTuple = 0x2C, kMarker = 0x2D, kInt32 = 0x04, kSaveFlag = 0x40;

// One step of the string hash, with the multiplication wrapping at 32 bits. StringHash and the
// collision search share it, so the states found by the search are those the hash passes through.
uint32_t HashStep(uint32_t x, uint8_t b) { return (x * 1000003u) ^ b; }

// The descriptor of columns 64-bit integer columns, element by element.
void PutDescriptor(StreamBuilder& s, uint32_t columns)
{
    // The object opcode must be the first byte written and nothing in the descriptor may be saved:
    // ManyWideRows cuts off exactly that opcode and relies on an empty slot table.
    s.Byte(kObjectEx1).Byte(kTwoTuple);
    s.Byte(kToken).Byte(20).Bytes("blue.DBRowDescriptor");
    s.Byte(0x25).Byte(kTuple).Size(columns);  // (columns,)
    // Column names run from a to z and then repeat, so beyond 26 columns they are not unique.
    for (uint32_t i = 0; i < columns; ++i)
        s.Byte(kTwoTuple).Byte(0x0F).Byte('a' + i % 26).Byte(0x06).Byte(20);  // (name, DBTYPE_I8)
    // Two markers with nothing between them close the object, leaving both of its trailing
    // sections empty.
    s.Byte(kMarker).Byte(kMarker);
}

// Level k is (level k-1, level k-1), the second a reference to the first: the outermost
// tuple flagged first, the None at the bottom last.
void PutDoubling(StreamBuilder& s, uint32_t levels)
{
    // With 3 levels the body is: open 1, open 2, open 3, None, None, reference to 3, reference to
    // 2. The Nones fill tuple 3, and each reference then fills the second place of the tuple
    // around it. Unfolded, that is 2^3 Nones. At least one level is needed, since levels - 1 is
    // unsigned and would wrap.
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < levels; ++i)
        slots.push_back(s.Saved(kTwoTuple));
    s.Byte(kNone).Byte(kNone);
    for (uint32_t k = levels - 1; k > 0; --k)
        s.Ref(slots[k]);
}

// The same over one string of length bytes, shared as well.
void PutDoublingOver(StreamBuilder& s, uint32_t levels, uint32_t length)
{
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < levels; ++i)
        slots.push_back(s.Saved(kTwoTuple));
    // The string takes the slot after the tuples. The innermost pair holds the string and a
    // reference to it, so n levels unfold to 2^n uses of one string. Here too levels must be at
    // least 1.
    const uint32_t str = s.Saved(kString);
    s.Size(length).Bytes(std::string(length, 'k')).Ref(str);
    for (uint32_t k = levels - 1; k > 0; --k)
        s.Ref(slots[k]);
}

}  // namespace

StreamBuilder& StreamBuilder::Byte(uint8_t b)
{
    mBody.push_back(static_cast<char>(b));
    return *this;
}

StreamBuilder& StreamBuilder::Bytes(const std::string& bytes)
{
    mBody += bytes;
    return *this;
}

// Sizes up to 254 take one byte. From 255 on, the byte 0xFF announces a four-byte size, so 255
// itself is written as FF FF 00 00 00.
StreamBuilder& StreamBuilder::Size(uint32_t n)
{
    if (n < 0xFF)
        return Byte(static_cast<uint8_t>(n));
    return Byte(0xFF).U32(n);
}

StreamBuilder& StreamBuilder::U32(uint32_t v)
{
    // Lowest byte first, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i)
        Byte(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

// Writes the opcode with the save flag set, so 0x2C becomes 0x6C, and returns its slot number,
// counted from 1. Slots are numbered in the order the flagged opcodes are written, so this must be
// called at the place where the value begins.
uint32_t StreamBuilder::Saved(uint8_t opcode)
{
    Byte(static_cast<uint8_t>(opcode | kSaveFlag));
    mSlots.push_back(static_cast<uint32_t>(mSlots.size() + 1));
    return static_cast<uint32_t>(mSlots.size());
}

StreamBuilder& StreamBuilder::Ref(uint32_t slot) { return Byte(kSaved).Size(slot); }

// The header takes five bytes: 0x7E and the four-byte slot count. CommandAround and ManyWideRows
// depend on that length. The slot table follows the body without a size of its own.
Buffer StreamBuilder::Finish() const
{
    Buffer b;
    b.Append<uint8_t>(0x7E);
    b.Append<uint32_t>(static_cast<uint32_t>(mSlots.size()));
    const uint8_t* body = reinterpret_cast<const uint8_t*>(mBody.data());
    b.AppendSeq(body, body + mBody.size());
    for (uint32_t slot : mSlots)
        b.Append<uint32_t>(slot);
    return b;
}

Buffer Deflated(const Buffer& stream)
{
    Buffer out;
    DeflateBuffer(stream, out);
    return out;
}

// The 32-bit string hash of Python 2: the first byte shifted by 7, one step per byte, then the
// length mixed in. An empty string gives 0. Python keeps -1 as its error value, so that result
// becomes -2.
int32_t StringHash(const std::string& s)
{
    uint32_t x = s.empty() ? 0 : static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 7;
    for (char c : s)
        x = HashStep(x, static_cast<uint8_t>(c));
    x ^= static_cast<uint32_t>(s.size());
    const int32_t r = static_cast<int32_t>(x);
    return r == -1 ? -2 : r;
}

std::vector<std::string> CollidingStrings(uint32_t count)
{
    // Every string starts with one byte and then has one of two eight-byte blocks at
    // each step; the two blocks of a step lead from the state before them to one state
    // after them (found by trying blocks until two meet). So all choices share every
    // state, and the hash.
    std::vector<std::pair<std::string, std::string>> steps;
    // The state after the leading 'k', begun as StringHash begins it. Without this the blocks
    // would meet in states the real hash never reaches.
    uint32_t state = HashStep(static_cast<uint32_t>('k') << 7, 'k');
    // A fixed seed gives the same blocks, and so the same strings, on every run.
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    auto nextBlock = [&seed]() {
        // splitmix64
        uint64_t z = (seed += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        std::string b(8, '\0');
        std::memcpy(&b[0], &z, 8);
        return b;
    };
    // Each step doubles the number of strings, so 65536 of them need 16 steps. All strings are
    // then 1 + 16 * 8 = 129 bytes long; the equal length matters because the hash mixes it in at
    // the end.
    for (uint32_t n = 1; n < count; n *= 2) {
        // Starts empty for each step, because a block's end state depends on the state it starts
        // from. With 32-bit states, two blocks can be expected to meet after some tens of
        // thousands of tries.
        std::unordered_map<uint32_t, std::string> seen;
        for (;;) {
            const std::string b = nextBlock();
            uint32_t next = state;
            for (char c : b)
                next = HashStep(next, static_cast<uint8_t>(c));
            const auto it = seen.emplace(next, b);
            // Goes on when the end state is new, or when the same block came up again, which would
            // offer no second choice.
            if (it.second || it.first->second == b)
                continue;
            steps.emplace_back(it.first->second, b);
            state = next;
            break;
        }
    }
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
        std::string s = "k";
        // Bit k of i picks the block of step k: i = 5 takes the second block at steps 0 and 2 and
        // the first elsewhere. The two blocks of a step differ, so different i give different
        // strings.
        for (size_t k = 0; k < steps.size(); ++k)
            s += (i >> k) & 1 ? steps[k].second : steps[k].first;
        out.push_back(s);
    }
    return out;
}

Buffer DictOfCollidingStrings(uint32_t count)
{
    StreamBuilder s;
    s.Byte(kDict).Size(count);
    // The value comes before its key in the stream, here a None before each string.
    for (const std::string& key : CollidingStrings(count))
        s.Byte(kNone).Byte(kString).Size(static_cast<uint32_t>(key.size())).Bytes(key);
    return s.Finish();
}

Buffer DictOfUnhashableKeys(uint32_t count)
{
    StreamBuilder s;
    s.Byte(kDict).Size(count);
    for (uint32_t i = 0; i < count; ++i)
        s.Byte(kNone).Byte(kEmptyList);
    return s.Finish();
}

Buffer DictOfNaNKeys(uint32_t count)
{
    StreamBuilder s;
    s.Byte(kDict).Size(count);
    // The bits of a quiet NaN. NaN compares unequal even to itself, so no key matches an earlier
    // one and all of them remain as separate entries.
    const uint64_t nan = 0x7FF8000000000000ULL;
    std::string bytes(8, '\0');
    std::memcpy(&bytes[0], &nan, 8);
    for (uint32_t i = 0; i < count; ++i)
        s.Byte(kNone).Byte(kReal).Bytes(bytes);
    return s.Finish();
}

Buffer DoublingTuples(uint32_t levels)
{
    StreamBuilder s;
    PutDoubling(s, levels);
    return s.Finish();
}

Buffer SharedSubStream(uint32_t uses, uint32_t items)
{
    StreamBuilder inner;
    inner.Byte(kTuple).Size(items);
    for (uint32_t i = 0; i < items; ++i)
        inner.Byte(kInt32).U32(100000 + i);
    // A finished stream with its own header and slot table, since a substream is embedded as a
    // whole behind its length. Slot numbers inside it are separate from the outer ones.
    const Buffer bytes = inner.Finish();

    StreamBuilder s;
    s.Byte(kList).Size(uses);
    // The saved value is the first list item, so only uses - 1 references follow; uses must be at
    // least 1.
    const uint32_t slot = s.Saved(kSubStream);
    s.Size(bytes.size()).Bytes(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (uint32_t i = 1; i < uses; ++i)
        s.Ref(slot);
    return s.Finish();
}

Buffer SharedString(uint32_t length, uint32_t uses)
{
    StreamBuilder s;
    s.Byte(kList).Size(uses);
    const uint32_t slot = s.Saved(kString);
    s.Size(length).Bytes(std::string(length, 'x'));
    for (uint32_t i = 1; i < uses; ++i)
        s.Ref(slot);
    return s.Finish();
}

Buffer ManyNones(uint32_t count)
{
    StreamBuilder s;
    // A None is a single byte, so the string of count bytes is the whole content of the list.
    s.Byte(kList).Size(count).Bytes(std::string(count, static_cast<char>(kNone)));
    return s.Finish();
}

Buffer ManyWideRows(uint32_t columns, uint32_t count)
{
    StreamBuilder s;
    s.Byte(kList).Size(count);
    // The first row carries the descriptor in a save slot; the others refer to it.
    s.Byte(kPackedRow);
    // Saved has already written the flagged object opcode, so the descriptor built apart is copied
    // without its five header bytes and its own opcode: six in all.
    const uint32_t slot = s.Saved(kObjectEx1);
    std::string body;
    {
        StreamBuilder d;
        PutDescriptor(d, columns);
        const Buffer b = d.Finish();
        body.assign(reinterpret_cast<const char*>(b.data()) + 6, b.size() - 6);  // without the opcode byte
    }
    s.Bytes(body).Byte(0);
    // Each further row costs four bytes: the opcode, two for the reference to slot 1, and a zero.
    for (uint32_t i = 1; i < count; ++i)
        s.Byte(kPackedRow).Ref(slot).Byte(0);
    return s.Finish();
}

// The length goes into a single byte, so 255 is the longest token whose stated length matches its
// text.
Buffer TokenOf(uint32_t length)
{
    StreamBuilder s;
    s.Byte(kToken).Byte(static_cast<uint8_t>(length)).Bytes(std::string(length, 't'));
    return s.Finish();
}

Buffer ZeroBuffer(uint32_t length)
{
    StreamBuilder s;
    s.Byte(kBuffer).Size(length).Bytes(std::string(length, '\0'));
    return s.Finish();
}

Buffer CommandAround(const Buffer& stream)
{
    // The four items: None, None, None and the stream's root element; the stream's own
    // slot table stays at the end.
    Buffer b;
    // Copies the five header bytes, slot count included, then opens the new tuple without the save
    // flag, so the slot numbers of the inner stream still hold. The input has to be a plain stream
    // from Finish, not a deflated one.
    b.AppendSeq(stream.data(), stream.data() + 5);
    b.Append<uint8_t>(kTuple);
    b.Append<uint8_t>(4);
    b.Append<uint8_t>(kNone);
    b.Append<uint8_t>(kNone);
    b.Append<uint8_t>(kNone);
    b.AppendSeq(stream.data() + 5, stream.data() + stream.size());
    return b;
}

Buffer CachableObjectCall(uint32_t levels, uint32_t length)
{
    StreamBuilder s;
    // Four items: the service name, the method name, the argument tuple and a None. The object ID
    // is the second argument; with 20 levels over 1024 bytes it unfolds to 2^20 * 1 KiB = 1 GiB.
    s.Byte(kTuple).Size(4);
    s.Byte(kString).Size(13).Bytes("objectCaching");
    s.Byte(kString).Size(17).Bytes("GetCachableObject");
    // (shared, objectID, (timestamp, version), nodeID)
    s.Byte(kTuple).Size(4).Byte(0x20);
    PutDoublingOver(s, levels, length);
    s.Byte(kTwoTuple).Byte(0x08).Byte(0x08).Byte(0x08);
    s.Byte(kNone);
    return s.Finish();
}

// Builds every frame anew at each call, including the collision search and the 64 MiB buffer, so
// the result is worth keeping rather than asking for again.
std::vector<Frame> All()
{
    std::vector<Frame> f;
    f.push_back({"dict-colliding-strings", "65,536 string keys of one hash: a quadratic dict",
                 Deflated(DictOfCollidingStrings(65536))});
    f.push_back({"dict-unhashable-keys", "65,536 empty-list keys (hash -1): a quadratic dict, a log line each",
                 Deflated(DictOfUnhashableKeys(65536))});
    f.push_back({"dict-nan-keys", "65,536 NaN keys (hash 0): a quadratic dict", Deflated(DictOfNaNKeys(65536))});
    // The list adds 11 bytes to the Nones: five of header, one opcode and five of size. Taking 16
    // off the count leaves the inflated stream 5 bytes below 0xA00000.
    f.push_back({"many-nones-deflated", "10 MB of Nones from a few KB: millions of nodes",
                 Deflated(ManyNones(0xA00000 - 16))});
    f.push_back({"many-wide-rows-deflated", "rows of 250 columns on one saved descriptor: 600M values",
                 Deflated(ManyWideRows(250, 2000000))});
    // Not deflated, being small already: 5 header bytes, 120 of body and 160 of slot table make
    // 285 bytes.
    f.push_back({"doubling-tuples", "2^40 values in a few hundred bytes of saved values", DoublingTuples(40)});
    f.push_back({"shared-substream-deflated", "one substream used 100,000 times: each use walked and dumped",
                 Deflated(SharedSubStream(100000, 1000))});
    f.push_back({"shared-string-deflated", "one 64 KiB string used 32,768 times: a 2 GiB write",
                 Deflated(SharedString(65536, 32768))});
    f.push_back({"token-255", "a 255-byte token, which cannot be written back", TokenOf(255)});
    f.push_back({"inflate-bomb", "65 KB that inflate to 64 MiB", Deflated(ZeroBuffer(64u << 20))});
    f.push_back({"command-doubling-tuples", "a refused command whose dump would print 2^18 lines",
                 CommandAround(DoublingTuples(18))});
    f.push_back({"cache-key-doubling", "a call stream whose object ID is 2^20 strings of 1 KiB: a 1 GiB cache key",
                 CachableObjectCall(20, 1024)});
    return f;
}

}  // namespace HostileFrames
