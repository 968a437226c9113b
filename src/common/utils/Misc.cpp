/*
 * Collects small helpers for allocated formatting, directories, checksums, file sizes, powers of
 * two and random numbers. They are independent of each other, except that asprintf goes through
 * vasprintf, and random integers are cut from random reals, which draw on the C library's shared
 * generator.
 */
#include "common/utils/Misc.h"
#include "common/platform/Platform.h"

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

namespace qax {

int vasprintf(char** out, const char* fmt, va_list ap)
{
    va_list ap2;
    // Measuring consumes a va_list, so it works on a copy and leaves ap for the real formatting.
    va_copy(ap2, ap);
    const int len = std::vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    // On failure *out is left untouched, so callers must test the result before using or freeing
    // it.
    if (len < 0 || len > kMaxFormattedLength)
        return -1;
    char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (buf == nullptr)
        return -1;
    std::vsnprintf(buf, static_cast<size_t>(len) + 1, fmt, ap);
    *out = buf;
    // The length excludes the terminator, and the buffer belongs to the caller, who releases it
    // with free.
    return len;
}

int asprintf(char** out, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int r = qax::vasprintf(out, fmt, ap);
    va_end(ap);
    return r;
}

}  // namespace qax

int MakeDirectory(const char* path)
{
    // A directory that already exists gives -1 too.
    return mkdir(path, 0755) == 0 ? 0 : -1;
}

namespace {
struct CRC16Table {
    uint16_t t[256];
    CRC16Table()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            // Each entry is the effect of one byte on a zero checksum, worked out from the highest
            // bit down. Entry 1 shifts to 0x8000 after seven steps, and the eighth yields 0x1021.
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b)
                c = static_cast<uint16_t>((c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1));
            t[i] = c;
        }
    }
};
const CRC16Table kCRC16;
}  // namespace

uint16_t CalcCRC16(const uint8_t* data, uint32_t length, uint16_t crc)
{
    // Passing an earlier result as crc continues it, so data can be checked in pieces.
    for (uint32_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(kCRC16.t[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

int64_t GetFileSize(FILE* fd)
{
    struct stat st;
    if (fd == nullptr || fstat(fileno(fd), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t GetFileSize(const char* path)
{
    FILE* fd = std::fopen(path, "rb");
    // A file that cannot be opened counts as size 0, unlike the -1 for a failed size query.
    if (fd == nullptr)
        return 0;
    const int64_t size = GetFileSize(fd);
    std::fclose(fd);
    return size;
}

uint64_t NextPowerOfTwo(uint64_t v)
{
    // Subtracting first keeps exact powers: 64 stays 64, while 65 becomes 64, fills up to 127 and
    // ends as 128. Zero wraps around and comes back as 0.
    --v;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    v |= v >> 32;
    return v + 1;
}

double RandomReal(double low, double high)
{
    static bool seeded = false;
    if (high < low) {
        const double t = low;
        low = high;
        high = t;
    }
    const double range = high - low;
    if (range == 0.0)
        return low;
    if (!seeded) {
        const uint32_t t1 = static_cast<uint32_t>(std::time(nullptr));
        const uint32_t t2 = static_cast<uint32_t>(std::time(nullptr));
        // Ranges below 1 or beyond 32 bits give r = 0, which must not reach the modulo below.
        const uint32_t r = range >= 1.0 && range < 4294967296.0 ? static_cast<uint32_t>(range) : 0;
        std::srand(r != 0 ? t1 * (t2 % r) : t1 ^ Platform::GetTickCount());
        seeded = true;
    }
    // Scaled by the library's own RAND_MAX so both bounds are reachable and
    // nothing falls outside them.
    return range * (static_cast<double>(std::rand()) / static_cast<double>(RAND_MAX)) + low;
}

int64_t RandomInteger(int64_t low, int64_t high)
{
    // The fraction is cut toward zero, so a draw of 7.9 gives 7.
    return static_cast<int64_t>(RandomReal(static_cast<double>(low), static_cast<double>(high)));
}
