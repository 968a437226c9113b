#ifndef QAX_COMMON_NETWORK_PACKETFRAMER_H
#define QAX_COMMON_NETWORK_PACKETFRAMER_H

#include <deque>

#include "common/utils/Buffer.h"

// Cuts a received byte stream into frame bodies. A frame is a 32-bit
// little-endian body length followed by that many bytes; the framer sets no
// limit of its own on the length. Not locked: its owner guards it.
class PacketFramer
{
public:
    PacketFramer() = default;
    PacketFramer(const PacketFramer&) = delete;
    PacketFramer& operator=(const PacketFramer&) = delete;
    ~PacketFramer() { ClearBuffers(); }

    // Appends a copy of the bytes; the buffer stays the caller's.
    void InputData(const Buffer& data);
    // Moves every complete frame body from the input to the queue.
    void Process();
    // The oldest body (the caller deletes it), or null.
    Buffer* PopPacket();
    // Deletes every queued body; the input is kept.
    void ClearBuffers();

private:
    Buffer mInputBuffer;
    std::deque<Buffer*> mPackets;
};

#endif
