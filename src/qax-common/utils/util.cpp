/*
 * Collects helpers for rounding, splitting, trimming, letter case, durations, dates and IPv4
 * networks. They work on their arguments and keep no state between calls, though dates depend on
 * the local time zone and letter case on the C locale. Addresses are held with the first octet in
 * the lowest byte, and ParseIPv4 and IsAddressInNetwork must agree on that. IsHostInNetworks joins
 * both with SplitString to test the machine's own addresses.
 */
#include "qax-common/utils/util.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/platform/Resolver.h"

// Rounds to the nearest whole number, with exact halves going down: 2.5 gives 2, 2.51 gives 3 and
// -2.5 gives -3. The result must fit int32.
int32_t RoundToInt(double x)
{
    const double f = std::floor(x);
    return static_cast<int32_t>(f) + (x - f > 0.5 ? 1 : 0);
}

int32_t RoundToInt(float x)
{
    float f = std::floor(x);
    if (x - f > 0.5f)
        f += 1.0f;
    // The value is whole by now, so the rounding mode used by lrint has no effect.
    return static_cast<int32_t>(std::lrint(f));
}

// Each character of delimiters separates on its own, and empty pieces are dropped: "a,,b" split at
// "," gives "a" and "b".
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find_first_of(delimiters, pos);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > pos)
            pieces.push_back(text.substr(pos, stop - pos));
        // When no delimiter is left, this steps past the end and stops the loop.
        pos = stop + 1;
    }
    return pieces;
}

// Overwrites separators in text with zeros and stores pointers into it, so text must outlive the
// pieces. Runs of sep count as one, but a leading sep yields an empty first piece.
size_t SplitInPlace(char* text, char** pieces, size_t maxCount, char sep)
{
    if (text == nullptr || *text == '\0' || maxCount == 0)
        return 0;
    size_t count = 0;
    pieces[count++] = text;
    for (char* p = text; *p != '\0';) {
        if (*p != sep) {
            ++p;
            continue;
        }
        *p++ = '\0';
        while (*p == sep)
            *p++ = '\0';
        // The last piece is already cut off here, so what follows it is dropped: "a b c" with room
        // for 2 gives "a" and "b".
        if (*p == '\0' || count >= maxCount)
            break;
        pieces[count++] = p;
    }
    return count;
}

namespace {
// Line feeds are not in the set, so they stay and also shield blanks on their inner side.
template <typename Char>
bool IsTrimmed(Char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

template <typename Str>
void TrimInPlace(Str& text, bool leading, bool trailing)
{
    // The end goes first, so text made up of blanks is already empty when the start is looked at.
    if (trailing) {
        size_t end = text.size();
        while (end > 0 && IsTrimmed(text[end - 1]))
            --end;
        text.erase(end);
    }
    if (leading) {
        size_t start = 0;
        while (start < text.size() && IsTrimmed(text[start]))
            ++start;
        text.erase(0, start);
    }
}

// toupper takes values from 0 to 255, so a negative char must be made unsigned first. Wide
// characters above 255 stay unchanged.
template <typename Char>
Char UpperChar(Char c)
{
    const auto u = static_cast<typename std::make_unsigned<Char>::type>(c);
    return u > 255 ? c : static_cast<Char>(std::toupper(static_cast<int>(u)));
}

template <typename Char>
Char LowerChar(Char c)
{
    const auto u = static_cast<typename std::make_unsigned<Char>::type>(c);
    return u > 255 ? c : static_cast<Char>(std::tolower(static_cast<int>(u)));
}

// Repeats upper then lower until nothing changes, so folding a result again gives the same text.
// "AbC" becomes "abc" in the first round, and the second confirms it.
template <typename Str>
Str FoldCase(const Str& text)
{
    Str cur = text;
    for (;;) {
        Str next = cur;
        ToUpper(next);
        ToLower(next);
        if (next == cur)
            return cur;
        cur = next;
    }
}
}  // namespace

std::string TrimWhitespace(const std::string& text, bool leading, bool trailing)
{
    std::string r(text);
    TrimInPlace(r, leading, trailing);
    return r;
}

std::wstring TrimWhitespace(const std::wstring& text, bool leading, bool trailing)
{
    std::wstring r(text);
    TrimInPlace(r, leading, trailing);
    return r;
}

void TrimWhitespace(std::string& text, bool leading, bool trailing) { TrimInPlace(text, leading, trailing); }
void TrimWhitespace(std::wstring& text, bool leading, bool trailing) { TrimInPlace(text, leading, trailing); }

void ToUpper(std::string& text)
{
    for (char& c : text)
        c = UpperChar(c);
}
void ToUpper(std::wstring& text)
{
    for (wchar_t& c : text)
        c = UpperChar(c);
}
void ToLower(std::string& text)
{
    for (char& c : text)
        c = LowerChar(c);
}
void ToLower(std::wstring& text)
{
    for (wchar_t& c : text)
        c = LowerChar(c);
}

std::string ToUpperCopy(const std::string& text) { std::string r(text); ToUpper(r); return r; }
std::wstring ToUpperCopy(const std::wstring& text) { std::wstring r(text); ToUpper(r); return r; }
std::string ToLowerCopy(const std::string& text) { std::string r(text); ToLower(r); return r; }
std::wstring ToLowerCopy(const std::wstring& text) { std::wstring r(text); ToLower(r); return r; }
std::string CaseFold(const std::string& text) { return FoldCase(text); }
std::wstring CaseFold(const std::wstring& text) { return FoldCase(text); }

// Pads a single digit: 7 gives "07", while 123 stays "123". Two digits need an outLen of at least
// 3.
void TwoDigits(char* out, size_t outLen, uint32_t n) { std::snprintf(out, outLen, n <= 9 ? "0%u" : "%u", n); }

void UIntToText(char* out, size_t outLen, uint32_t n) { std::snprintf(out, outLen, "%u", n); }

// Adds the amount to a calendar field of the local time at the epoch and lets mktime carry it
// over, so months and years have their real lengths from 1970 on. In UTC, 1 with 'm' gives
// January's 31 days, 2678400. Note that 'm' means months; minutes are the default case.
int64_t TimeUnitsToSeconds(int32_t amount, char unit)
{
    if (amount == 0)
        return 0;
    const time_t epoch = 0;
    tm t;
    // mktime reads its fields as local time, so the start must be local too for the zone to cancel
    // out.
    localtime_r(&epoch, &t);
    switch (unit) {
    case 'd': t.tm_mday += amount; break;
    case 'h': t.tm_hour += amount; break;
    case 'm': t.tm_mon += amount; break;
    case 'w': t.tm_mday += 7 * amount; break;
    case 'y': t.tm_year += amount; break;
    default: t.tm_min += amount; break;
    }
    return static_cast<int64_t>(std::mktime(&t));
}

namespace {
struct DurationParts {
    uint32_t years = 0, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
};

// Carries from unit to unit with months of 30 days and years of 12 such months, which makes a year
// 360 days. 31536000 seconds are 365 days, so they come out as 1 year and 5 days.
DurationParts SplitDuration(uint32_t seconds)
{
    DurationParts d;
    d.seconds = seconds;
    if (d.seconds >= 60) {
        d.minutes = d.seconds / 60;
        d.seconds %= 60;
    }
    if (d.minutes >= 60) {
        d.hours = d.minutes / 60;
        d.minutes %= 60;
    }
    if (d.hours > 23) {
        d.days = d.hours / 24;
        d.hours %= 24;
    }
    if (d.days >= 30) {
        d.months = d.days / 30;
        d.days %= 30;
    }
    if (d.months > 11) {
        d.years = d.months / 12;
        d.months %= 12;
    }
    return d;
}

// Leaves out units that are zero, so 0 seconds gives an empty text. The labels must come in the
// order of counts, years first.
std::string DurationText(uint32_t seconds, const char* const labels[6])
{
    const DurationParts d = SplitDuration(seconds);
    const uint32_t counts[6] = {d.years, d.months, d.days, d.hours, d.minutes, d.seconds};
    std::string r;
    char buf[16];
    for (int i = 0; i < 6; ++i) {
        if (counts[i] == 0)
            continue;
        std::snprintf(buf, sizeof(buf), "%u", counts[i]);
        r += buf;
        r += labels[i];
    }
    return r;
}
}  // namespace

// 3725 gives "1 hours, 2 minutes, 5 seconds".
std::string FormatDuration(uint32_t seconds)
{
    static const char* const kLabels[6] = {" years, ", " months, ", " days, ", " hours, ", " minutes, ", " seconds"};
    return DurationText(seconds, kLabels);
}

// 90061 gives "1 days 1 hrs 1 mins 1 secs".
std::string FormatDurationShort(uint32_t seconds)
{
    static const char* const kLabels[6] = {" yrs ", " months ", " days ", " hrs ", " mins ", " secs"};
    return DurationText(seconds, kLabels);
}

// Uses local time. The name tables follow tm, where weekdays count from Sunday as 0 and months
// from January as 0. In UTC, 0 gives "Thursday, 01 January 1970, 00:00:00".
std::string FormatDateTime(int32_t unixTime)
{
    static const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
    const time_t t = unixTime;
    tm lt;
    localtime_r(&t, &lt);
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%s, %02d %s %04d, %02d:%02d:%02d", kDays[lt.tm_wday], lt.tm_mday,
                  kMonths[lt.tm_mon], lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec);
    return buf;
}

uint32_t ParseIPv4(const char* text)
{
    unsigned a, b, c, d;
    if (text == nullptr || std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return 0;
    return (a & 0xFF) | ((b & 0xFF) << 8) | ((c & 0xFF) << 16) | ((d & 0xFF) << 24);
}

// Compares whole octets first and then the leading bits of the next one. With 20 bits that is two
// octets and 4 bits of the third. A prefix of 0 matches every address.
bool IsAddressInNetwork(uint32_t address, uint32_t network, uint32_t prefixBits)
{
    if (prefixBits > 32)
        return false;
    const uint32_t whole = prefixBits / 8;
    for (uint32_t i = 0; i < whole; ++i)
        if (((address >> (8 * i)) & 0xFF) != ((network >> (8 * i)) & 0xFF))
            return false;
    const uint32_t rest = prefixBits % 8;
    // Must return before the shifts below: with 32 bits whole is 4, and shifting a 32-bit value by
    // 32 is undefined.
    if (rest == 0)
        return true;
    // Keeps the top rest bits of an octet: for 4, 0xFF00 >> 4 is 0x0FF0, which leaves 0xF0.
    const uint32_t mask = (0xFF00u >> rest) & 0xFF;
    return (((address >> (8 * whole)) ^ (network >> (8 * whole))) & mask) == 0;
}

bool IsHostInNetworks(const char* networks)
{
    struct Network {
        uint32_t address;
        uint32_t bits;
    };
    std::vector<Network> nets;
    for (const std::string& piece : SplitString(networks != nullptr ? networks : "", ":")) {
        if (nets.size() >= 30)
            break;
        Network n;
        const size_t slash = piece.find('/');
        // Without a slash the position is npos, and substr then yields the whole piece.
        n.address = ParseIPv4(piece.substr(0, slash).c_str());
        // An entry with no prefix length, or one that cannot be read, stands for a single address.
        n.bits = 32;
        if (slash != std::string::npos) {
            unsigned bits = 32;
            if (std::sscanf(piece.c_str() + slash + 1, "%u", &bits) == 1)
                n.bits = bits;
        }
        nets.push_back(n);
    }

    std::vector<uint32_t> addresses;
    if (!Platform::GetOwnHostAddresses(addresses))
        return false;
    for (uint32_t a : addresses) {
        bool inside = false;
        for (const Network& n : nets)
            if (IsAddressInNetwork(a, n.address, n.bits)) {
                inside = true;
                break;
            }
        if (!inside)
            return false;
    }
    return true;
}
