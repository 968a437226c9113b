#ifndef QAX_COMMON_NETWORK_PACKETFRAMER_H
#define QAX_COMMON_NETWORK_PACKETFRAMER_H

#include <cstdint>
#include <deque>
#include <vector>

#include "common/utils/Buffer.h"

// Cuts a received byte stream into frame bodies. A frame is a 32-bit
// little-endian body length followed by that many bytes; the framer sets no
// limit of its own on the length unless its owner gives one. Not locked: its
// owner guards it.
class PacketFramer
{
public:
    PacketFramer() = default;
    PacketFramer(const PacketFramer&) = delete;
    PacketFramer& operator=(const PacketFramer&) = delete;
    ~PacketFramer() { ClearBuffers(); }

    // Appends a copy of the bytes; the buffer stays the caller's.
    void InputData(const Buffer& data);
    // Frames that announce a body longer than limit are refused: their bytes
    // are skipped as they arrive, never held, and the next frame is read.
    // 0, the default, sets no limit.
    void SetLengthLimit(uint32_t limit) { mLengthLimit = limit; }
    // Moves every complete frame body from the input to the queue; the
    // announced length of each frame refused here goes to refused, if given.
    void Process(std::vector<uint32_t>* refused = nullptr);
    // The oldest body (the caller deletes it), or null.
    Buffer* PopPacket();
    // Deletes every queued body; the input is kept.
    void ClearBuffers();

    // Bodies waiting in the queue, and their bytes.
    size_t QueuedCount() const { return mPackets.size(); }
    uint64_t QueuedBytes() const { return mQueuedBytes; }

private:
    Buffer mInputBuffer;
    std::deque<Buffer*> mPackets;
    uint32_t mLengthLimit = 0;
    // Bytes of a refused body still to skip.
    uint32_t mSkipLeft = 0;
    uint64_t mQueuedBytes = 0;
};

#endif
