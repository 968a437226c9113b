#ifndef QAX_COMMON_UTILS_MISC_H
#define QAX_COMMON_UTILS_MISC_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace qax {
// Longest text the formatting helpers produce.
const int kMaxFormattedLength = 32768;

// printf into a newly allocated C string (free() it); -1 when longer than
// kMaxFormattedLength or out of memory, and then nothing is allocated.
int vasprintf(char** out, const char* fmt, va_list ap);
int asprintf(char** out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
}  // namespace qax

// Creates one directory level; 0 on success, -1 on failure.
int MakeDirectory(const char* path);

// CRC-16, polynomial 0x1021, MSB first, no reflection (XMODEM when started at 0).
uint16_t CalcCRC16(const uint8_t* data, uint32_t length, uint16_t crc = 0);

// Length of an open file (-1 on error); by path, 0 when it cannot be opened.
int64_t GetFileSize(FILE* fd);
int64_t GetFileSize(const char* path);

// Smallest power of two >= v; 0 yields 0.
uint64_t NextPowerOfTwo(uint64_t v);

// Uniform in [low, high], both bounds reachable; bounds may be given swapped.
double RandomReal(double low, double high);
int64_t RandomInteger(int64_t low, int64_t high);

#endif
