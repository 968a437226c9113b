#ifndef QAX_COMMON_NETWORK_DEFLATE_H
#define QAX_COMMON_NETWORK_DEFLATE_H

#include <cstdint>

#include "common/utils/Buffer.h"

// Largest output InflateBuffer produces: the frame limit of a connection (0xA00000
// bytes); a stream that inflates to more fails.
const uint32_t kMaxInflatedSize = 0xA00000;

// True when the buffer starts with 0x78, the first byte of a zlib stream.
bool IsDeflated(const Buffer& data);

// Append the zlib compression (default level) or decompression of input to
// output. On failure output keeps its old contents and the result is false.
bool DeflateBuffer(const Buffer& input, Buffer& output);
bool InflateBuffer(const Buffer& input, Buffer& output);
// The same with a lower cap: a stream that inflates to more than maxSize bytes fails.
bool InflateBuffer(const Buffer& input, Buffer& output, uint32_t maxSize);
// In place; the buffer is unchanged on failure.
bool DeflateBuffer(Buffer& data);
bool InflateBuffer(Buffer& data);

// Reflected CRC-32 (polynomial 0xEDB88320) without the initial and final
// inversion: ~CRC32Update(p, n, 0xFFFFFFFF) is the standard CRC-32.
uint32_t CRC32Update(const uint8_t* data, uint32_t length, uint32_t crc);

#endif
