/*
 * Tests two halves of a message transport: cutting a byte stream into length-prefixed bodies, and
 * packing bodies with zlib. In the framing tests, bytes go in through InputData, Process cuts them
 * into bodies, and PopPacket hands the bodies out in order until it returns null. The compression
 * tests build streams with DeflateBuffer or straight from zlib, inflate them, and check that a
 * failed call leaves its buffer as it was. Small helpers convert between strings and buffers so
 * that expectations can be written as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

#include "common/network/Deflate.h"
#include "common/network/PacketFramer.h"

namespace {

// The prefix is four bytes, lowest first, and counts the body only: "abc" becomes 03 00 00 00 61
// 62 63. Each char() cast keeps just the low eight bits of the shifted length.
std::string Frame(const std::string& body)
{
    const uint32_t n = static_cast<uint32_t>(body.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + body;
}

Buffer Buf(const std::string& s) { return Buffer(s.begin(), s.end()); }

// Null gets its own text because an empty body is a valid packet: "" means one was popped,
// "<null>" that none was ready.
std::string Str(const Buffer* b) { return b == nullptr ? "<null>" : std::string(b->data(), b->data() + b->size()); }

// Pops one body as text ("<null>" when none) and deletes it.
std::string Pop(PacketFramer& framer)
{
    // The popped buffer belongs to the caller, so its text is copied out before the delete.
    Buffer* body = framer.PopPacket();
    const std::string text = Str(body);
    delete body;
    return text;
}

TEST(PacketFramer, OneByteAtATime)
{
    const std::vector<std::string> bodies = {"", "abc", std::string(300, 'x'), ""};
    std::string stream;
    // Stream offset just past each frame: 4, 11, 315 and 319 for these bodies. A body must appear
    // exactly when the byte before its offset arrives, neither sooner nor later.
    std::vector<size_t> ends;
    for (const std::string& b : bodies) {
        stream += Frame(b);
        ends.push_back(stream.size());
    }
    PacketFramer framer;
    size_t next = 0;
    for (size_t i = 0; i < stream.size(); ++i) {
        framer.InputData(Buf(stream.substr(i, 1)));
        framer.Process();
        if (i + 1 == ends[next]) {
            EXPECT_EQ(bodies[next], Pop(framer)) << i;
            ++next;
        }
        EXPECT_EQ("<null>", Pop(framer)) << i;
    }
    EXPECT_EQ(bodies.size(), next);
}

TEST(PacketFramer, WholeFramesAndAPartialLengthInOneChunk)
{
    const std::string third = Frame("third");
    PacketFramer framer;
    // Only three of the third frame's four length bytes are sent, so the framer must hold them
    // until the rest of the prefix arrives.
    framer.InputData(Buf(Frame("first") + Frame("second") + third.substr(0, 3)));
    framer.Process();
    EXPECT_EQ("first", Pop(framer));
    EXPECT_EQ("second", Pop(framer));
    EXPECT_EQ("<null>", Pop(framer));
    framer.InputData(Buf(third.substr(3)));
    framer.Process();
    EXPECT_EQ("third", Pop(framer));

    // ClearBuffers drops the queued bodies but keeps the unfinished input.
    const std::string last = Frame("last");
    // Six bytes are the whole prefix plus "la". If ClearBuffers discarded them, the "st" sent
    // later would be read as the start of a new length.
    framer.InputData(Buf(Frame("dropped") + last.substr(0, 6)));
    framer.Process();
    framer.ClearBuffers();
    EXPECT_EQ("<null>", Pop(framer));
    framer.InputData(Buf(last.substr(6)));
    framer.Process();
    EXPECT_EQ("last", Pop(framer));
}

TEST(PacketFramer, HugeAnnouncedLengthWaitsForever)
{
    // The first two lengths wrap if the 4-byte prefix is added in 32 bits, to 3 and 0, and the
    // third is negative as a signed int. The last is 10485761, still far above the 17288 bytes
    // that follow the prefix, so no body may come out.
    for (uint32_t len : {0xFFFFFFFFu, 0xFFFFFFFCu, 0x80000000u, 0x00A00001u}) {
        PacketFramer framer;
        std::string header{char(len), char(len >> 8), char(len >> 16), char(len >> 24)};
        framer.InputData(Buf(header + std::string(5000, 'y')));
        for (int i = 0; i < 3; ++i) {
            framer.Process();
            framer.InputData(Buf(std::string(4096, 'z')));
        }
        framer.Process();
        EXPECT_EQ("<null>", Pop(framer)) << len;
    }
}

// With a limit, an over-long frame is skipped as its bytes arrive and the
// frames around it come out, whatever the chunking.
TEST(PacketFramer, LengthLimitSkipsOverLongFrames)
{
    const std::string huge(0xFFFF, 'h');
    // Bodies of 8 and 9 bytes sit on either side of the limit: 8 passes, 9 is refused.
    const std::string stream = Frame("before") + Frame(std::string(9, 'r')) + Frame(std::string(8, 'k')) +
                               Frame(huge) + Frame("") + Frame("after");
    for (size_t chunk : {size_t(1), size_t(3), size_t(7), size_t(4096), stream.size()}) {
        PacketFramer framer;
        framer.SetLengthLimit(8);
        // Lives across the Process calls, which append to it. A refused frame must be listed once,
        // even when its body is spread over many chunks.
        std::vector<uint32_t> refused;
        std::vector<std::string> bodies;
        for (size_t i = 0; i < stream.size(); i += chunk) {
            framer.InputData(Buf(stream.substr(i, chunk)));
            framer.Process(&refused);
            for (std::string b = Pop(framer); b != "<null>"; b = Pop(framer))
                bodies.push_back(b);
        }
        const std::vector<std::string> expected = {"before", std::string(8, 'k'), "", "after"};
        EXPECT_EQ(expected, bodies) << chunk;
        EXPECT_EQ((std::vector<uint32_t>{9, 0xFFFF}), refused) << chunk;
    }

    // A refused length is known from its four bytes on; the body never waits.
    PacketFramer framer;
    framer.SetLengthLimit(8);
    std::vector<uint32_t> refused;
    framer.InputData(Buf(Frame(std::string(100, 'x')).substr(0, 4)));
    framer.Process(&refused);
    EXPECT_EQ(std::vector<uint32_t>{100}, refused);
}

// The answer depends on the first byte being 0x78, so true does not mean that the data will
// inflate.
TEST(Deflate, IsDeflated)
{
    EXPECT_FALSE(IsDeflated(Buffer()));
    EXPECT_TRUE(IsDeflated(Buf("\x78")));
    EXPECT_TRUE(IsDeflated(Buf("\x78 not a zlib stream")));
    EXPECT_FALSE(IsDeflated(Buf("\x79\x9c")));
    // The zero byte is added through std::string(1, '\0') because a literal converted to
    // std::string ends at its first zero.
    EXPECT_FALSE(IsDeflated(Buf(std::string(1, '\0') + "\x78")));
}

// The two-buffer calls append to the output, so the "xyz" and "pq" prefixes must survive, while
// the one-buffer calls replace the content. Both forms must yield identical compressed bytes.
TEST(Deflate, RoundTripAppendsAfterExistingBytes)
{
    std::string mixed;
    for (int i = 0; i < 5000; ++i)
        mixed += std::to_string(i * 7919 % 1000) + ",";
    for (const std::string& text : {std::string(), std::string("a"), mixed}) {
        const Buffer input = Buf(text);
        Buffer deflated = Buf("xyz");
        ASSERT_TRUE(DeflateBuffer(input, deflated));
        ASSERT_EQ("xyz", Str(&deflated).substr(0, 3));
        const Buffer stream = Buf(Str(&deflated).substr(3));
        EXPECT_TRUE(IsDeflated(stream));
        Buffer inflated = Buf("pq");
        ASSERT_TRUE(InflateBuffer(stream, inflated));
        EXPECT_EQ("pq" + text, Str(&inflated));

        Buffer inPlace = input;
        ASSERT_TRUE(DeflateBuffer(inPlace));
        EXPECT_EQ(Str(&stream), Str(&inPlace));
        ASSERT_TRUE(InflateBuffer(inPlace));
        EXPECT_EQ(text, Str(&inPlace));
    }
}

// A zlib stream of n zero bytes, built without holding them all.
Buffer ZeroStream(uint64_t n)
{
    static const uint8_t zeros[65536] = {};
    z_stream z = {};
    EXPECT_EQ(Z_OK, deflateInit(&z, Z_DEFAULT_COMPRESSION));
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    uint64_t left = n;
    int res;
    do {
        z.next_in = const_cast<uint8_t*>(zeros);
        z.avail_in = static_cast<uInt>(left < sizeof(zeros) ? left : sizeof(zeros));
        // Reduced before deflate runs, so the block that brings it to 0 is itself passed with
        // Z_FINISH. For 1 << 20 bytes that is the sixteenth block.
        left -= z.avail_in;
        do {
            // A completely filled chunk may mean that more output is pending, so deflate is called
            // again until it leaves room.
            z.next_out = chunk;
            z.avail_out = sizeof(chunk);
            res = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), chunk, chunk + (sizeof(chunk) - z.avail_out));
        } while (z.avail_out == 0);
    } while (left > 0 || res != Z_STREAM_END);
    deflateEnd(&z);
    return Buffer(out.data(), out.data() + out.size());
}

TEST(Deflate, HighRatioStreamInflates)
{
    const Buffer stream = ZeroStream(1 << 20);
    // The integer division requires a stream of at most 1048 bytes for 1048576 bytes of output,
    // close to the best ratio deflate can reach.
    ASSERT_GE((1u << 20) / stream.size(), 1000u);
    Buffer out;
    ASSERT_TRUE(InflateBuffer(stream, out));
    EXPECT_EQ(1u << 20, out.size());
    EXPECT_EQ(std::string(1 << 20, '\0'), Str(&out));
}

TEST(Deflate, InflatedSizeIsCapped)
{
    Buffer atCap;
    ASSERT_TRUE(InflateBuffer(ZeroStream(kMaxInflatedSize), atCap));
    EXPECT_EQ(kMaxInflatedSize, atCap.size());

    // The cap is inclusive, so one byte more must fail. 1ULL makes the sum 64 bits wide, so it
    // cannot wrap at 32.
    Buffer bomb = ZeroStream(kMaxInflatedSize + 1ULL);
    Buffer out = Buf("keep");
    EXPECT_FALSE(InflateBuffer(bomb, out));
    EXPECT_EQ("keep", Str(&out));
    const std::string before = Str(&bomb);
    EXPECT_FALSE(InflateBuffer(bomb));
    EXPECT_EQ(before, Str(&bomb));
}

TEST(Deflate, ALowerCapHoldsAtItsEdge)
{
    for (uint32_t cap : {16384u, 100000u}) {
        Buffer out;
        EXPECT_TRUE(InflateBuffer(ZeroStream(cap), out, cap)) << cap;
        EXPECT_EQ(cap, out.size());
        Buffer over = Buf("keep");
        EXPECT_FALSE(InflateBuffer(ZeroStream(cap + 1ULL), over, cap)) << cap;
        EXPECT_EQ("keep", Str(&over));
    }
}

TEST(Deflate, BrokenStreamsFailAndLeaveTheOutput)
{
    Buffer good = Buf(std::string(1000, 'q'));
    ASSERT_TRUE(DeflateBuffer(good));
    const std::string stream = Str(&good);
    // In turn: no input, a lone header byte, a stream cut in half, and a valid two-byte header
    // followed by junk. The cut stream can fail after some output has been produced, and even then
    // "keep" must be all that remains.
    for (const std::string& bad : {std::string(), std::string("\x78"), stream.substr(0, stream.size() / 2),
                                   stream.substr(0, 2) + std::string(stream.size() - 2, '\x55')}) {
        Buffer out = Buf("keep");
        EXPECT_FALSE(InflateBuffer(Buf(bad), out)) << bad.size();
        EXPECT_EQ("keep", Str(&out));
        Buffer inPlace = Buf(bad);
        EXPECT_FALSE(InflateBuffer(inPlace));
        EXPECT_EQ(bad, Str(&inPlace));
    }
}

// CRC32Update works on the raw running value: the caller starts with 0xFFFFFFFF and inverts the
// final result, whereas zlib's crc32 does both itself. Zero bytes leave the value unchanged.
TEST(Deflate, CRC32UpdateMatchesZlib)
{
    const std::string check = "123456789";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(0xCBF43926u, ~CRC32Update(p, 9, 0xFFFFFFFF));
    EXPECT_EQ(0x12345678u, CRC32Update(p, 0, 0x12345678));
    std::string data;
    for (int i = 0; i < 3000; ++i)
        data += static_cast<char>(i * 31 + (i >> 5));
    const uint8_t* d = reinterpret_cast<const uint8_t*>(data.data());
    for (uint32_t len : {1u, 7u, 1000u, 3000u}) {
        const uint32_t whole = CRC32Update(d, len, 0xFFFFFFFF);
        EXPECT_EQ(static_cast<uint32_t>(crc32(0, d, len)), ~whole) << len;
        // Passing the raw result back in continues the checksum, so two pieces must equal one
        // pass. Length 7 splits into 3 and 4, and length 1 into 0 and 1.
        EXPECT_EQ(whole, CRC32Update(d + len / 2, len - len / 2, CRC32Update(d, len / 2, 0xFFFFFFFF))) << len;
    }
}

}  // namespace
