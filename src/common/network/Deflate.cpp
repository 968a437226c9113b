#include "common/network/Deflate.h"

#include <zlib.h>

namespace {
// Largest size a Buffer can take.
const uint64_t kMaxBufferSize = 0x80000000ULL;

// Runs a helper into a fresh buffer; on success the result replaces data.
bool InPlace(bool (*helper)(const Buffer&, Buffer&), Buffer& data)
{
    Buffer result;
    if (!helper(data, result))
        return false;
    data = result;
    return true;
}

const Bytef* Source(const Buffer& input)
{
    static const Bytef kNone = 0;
    return input.empty() ? &kNone : input.data();
}
}  // namespace

bool IsDeflated(const Buffer& data) { return !data.empty() && data[0] == 0x78; }

bool DeflateBuffer(const Buffer& input, Buffer& output)
{
    const uint32_t oldSize = output.size();
    const uLong bound = compressBound(input.size());
    if (oldSize + static_cast<uint64_t>(bound) > kMaxBufferSize)
        return false;
    output.Resize<uint8_t>(static_cast<uint32_t>(oldSize + bound));
    uLongf length = bound;
    if (compress(output.data() + oldSize, &length, Source(input), input.size()) != Z_OK) {
        output.Resize<uint8_t>(oldSize);
        return false;
    }
    output.Resize<uint8_t>(static_cast<uint32_t>(oldSize + length));
    return true;
}

bool InflateBuffer(const Buffer& input, Buffer& output) { return InflateBuffer(input, output, kMaxInflatedSize); }

bool InflateBuffer(const Buffer& input, Buffer& output, uint32_t maxSize)
{
    if (maxSize > kMaxInflatedSize)
        maxSize = kMaxInflatedSize;
    const uint32_t oldSize = output.size();
    if (input.empty())
        return false;
    z_stream zs = {};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = input.size();
    // The room doubles from twice the input up to the cap; the stream goes on where it
    // stopped, so each byte is inflated once.
    uint64_t room = static_cast<uint64_t>(input.size()) * 2;
    bool ok = false;
    for (;;) {
        if (room > maxSize)
            room = maxSize;
        if (oldSize + room > kMaxBufferSize)
            break;
        output.Resize<uint8_t>(static_cast<uint32_t>(oldSize + room));
        zs.next_out = output.data() + oldSize + zs.total_out;
        zs.avail_out = static_cast<uInt>(room - zs.total_out);
        const int res = inflate(&zs, Z_FINISH);
        if (res == Z_STREAM_END) {
            ok = true;
            break;
        }
        // Out of room with input left: more room, unless the cap is reached. Anything
        // else (a damaged or cut stream) fails.
        if ((res != Z_BUF_ERROR && res != Z_OK) || zs.avail_out != 0 || room == maxSize)
            break;
        room *= 2;
    }
    const uint32_t produced = static_cast<uint32_t>(zs.total_out);
    inflateEnd(&zs);
    output.Resize<uint8_t>(ok ? oldSize + produced : oldSize);
    return ok;
}

bool DeflateBuffer(Buffer& data)
{
    bool (*deflate)(const Buffer&, Buffer&) = DeflateBuffer;
    return InPlace(deflate, data);
}

bool InflateBuffer(Buffer& data)
{
    bool (*inflate)(const Buffer&, Buffer&) = InflateBuffer;
    return InPlace(inflate, data);
}

uint32_t CRC32Update(const uint8_t* data, uint32_t length, uint32_t crc)
{
    if (length == 0)
        return crc;
    // zlib inverts before and after; undo both.
    return ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFUL, data, length));
}
