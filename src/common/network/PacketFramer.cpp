/*
 * Splits buffered stream bytes into frame bodies: InputData appends, Process cuts and queues,
 * PopPacket hands out the oldest and passes on ownership. Bodies over mLengthLimit are dropped as
 * they arrive, with mSkipLeft carrying the rest across calls.
 */
#include "common/network/PacketFramer.h"

#include <algorithm>

void PacketFramer::InputData(const Buffer& data)
{
    mInputBuffer.AppendSeq(data.data(), data.data() + data.size());
}

void PacketFramer::Process(std::vector<uint32_t>* refused)
{
    const uint8_t* input = mInputBuffer.data();
    const uint32_t size = mInputBuffer.size();
    uint32_t p = 0;
    for (;;) {
        if (mSkipLeft > 0) {
            const uint32_t skip = std::min(mSkipLeft, size - p);
            p += skip;
            mSkipLeft -= skip;
            if (mSkipLeft > 0)
                break;
        }
        if (size - p < 4)
            break;
        const uint32_t len = static_cast<uint32_t>(input[p]) | static_cast<uint32_t>(input[p + 1]) << 8 |
                             static_cast<uint32_t>(input[p + 2]) << 16 | static_cast<uint32_t>(input[p + 3]) << 24;
        // Just the header is consumed here. With 100 bytes to skip and 30 in hand, mSkipLeft goes
        // to 70 and the next call continues from there.
        if (mLengthLimit != 0 && len > mLengthLimit) {
            if (refused != nullptr)
                refused->push_back(len);
            p += 4;
            mSkipLeft = len;
            continue;
        }
        // Compared against what is left, so no length can overflow.
        if (len > size - p - 4)
            break;
        const uint8_t* body = input + p + 4;
        mPackets.push_back(new Buffer(body, body + len));
        mQueuedBytes += len;
        p += 4 + len;
    }
    // Keeps the unfinished tail, a partial header or an incomplete frame, for the next call.
    if (p > 0)
        mInputBuffer.AssignSeq(input + p, input + size);
}

Buffer* PacketFramer::PopPacket()
{
    if (mPackets.empty())
        return nullptr;
    Buffer* packet = mPackets.front();
    mPackets.pop_front();
    mQueuedBytes -= packet->size();
    return packet;
}

void PacketFramer::ClearBuffers()
{
    for (Buffer* packet : mPackets)
        delete packet;
    mPackets.clear();
    mQueuedBytes = 0;
}
