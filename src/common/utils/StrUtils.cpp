/*
 * Converts, checks and rebuilds text: numbers and booleans, argument splitting, UTF-8 counting,
 * formatting, escapes and Base64. Number parsing is lenient and falls back to zero, so the
 * separate checks such as IsDecimalNumber are what tells bad input from a real zero. The Base64
 * encoders share one group writer and one line-break counter, while decoding runs the same routine
 * twice, first to measure and then to write.
 */
#include "common/utils/StrUtils.h"
#include "common/log/LogNew.h"
#include "common/utils/Buffer.h"
#include "common/utils/Misc.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <strings.h>

bool TextToBool(const char* text)
{
    static const char* const yes[] = {"true", "yes", "y", "on", "enable", "enabled"};
    static const char* const no[] = {"false", "no", "n", "off", "disable", "disabled"};
    for (const char* w : yes)
        if (strcasecmp(text, w) == 0)
            return true;
    for (const char* w : no)
        if (strcasecmp(text, w) == 0)
            return false;
    // Other text is read as a number: "2" is true, while an unknown word parses as 0 and is false.
    return TextToLong(text) != 0;
}

int64_t TextToInt64(const char* text)
{
    int64_t v = 0;
    // Leading white space is skipped and trailing text ignored, so "12abc" gives 12.
    return std::sscanf(text, "%" SCNd64, &v) == 1 ? v : 0;
}

int32_t TextToLong(const char* text)
{
    // Keeps the low 32 bits instead of clamping: 4294967297 becomes 1.
    return static_cast<int32_t>(static_cast<uint32_t>(TextToInt64(text)));
}

uint64_t TextToUInt64(const char* text)
{
    uint64_t v = 0;
    return std::sscanf(text, "%" SCNu64, &v) == 1 ? v : 0;
}

double TextToDouble(const char* text)
{
    double v = 0;
    return std::sscanf(text, "%lf", &v) == 1 ? v : 0.0;
}

// One pass with two pieces of state: the argument being read (if any) and a
// quoted flag. A quoted argument ends at any quote character; what follows it
// up to the next separator is dropped.
Seperator::Seperator(const char* text, const char* separators, const char* quotes)
{
    bool inArg = false;
    bool quoted = false;
    // With a space as separator and the double quote as quote, say "hi there"x end gives three
    // arguments: say, hi there and end. After the closing quote inArg is false but quoted still
    // true, so x is logged and dropped until the space clears the flag.
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        const bool isSep = std::strchr(separators, c) != nullptr;
        const bool isQuote = std::strchr(quotes, c) != nullptr;
        if (!inArg) {
            if (quoted) {
                if (isSep)
                    quoted = false;
                else
                    sLog.Error("Seperator", "Invalid input.");
            } else if (isSep) {
                continue;
            } else if (isQuote) {
                // Added before any character is read, so an empty pair of quotes still yields an
                // empty argument.
                args.emplace_back();
                inArg = quoted = true;
            } else {
                args.emplace_back(1, c);
                inArg = true;
            }
        } else if (quoted) {
            if (isQuote)
                inArg = false;
            else
                args.back() += c;
        } else if (isSep) {
            inArg = false;
        } else {
            // A quote inside an unquoted argument lands here and is kept as an ordinary character.
            args.back() += c;
        }
    }
}

const std::string& Seperator::arg(size_t index) const
{
    // Static, so the reference returned for a missing argument stays valid.
    static const std::string empty;
    return index < args.size() ? args[index] : empty;
}

bool IsDecimalNumber(const char* text, size_t len)
{
    size_t i = 0;
    // One leading sign is allowed, but it needs something after it: "-1.5" passes, "-" and "1e5"
    // fail.
    if (len > 0 && (text[0] == '-' || text[0] == '+'))
        ++i;
    if (i >= len)
        return false;
    bool dot = false;
    for (; i < len; ++i) {
        if (text[i] == '.') {
            if (dot)
                return false;
            dot = true;
        } else if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

bool IsDecimalNumber(const std::string& text) { return IsDecimalNumber(text.data(), text.size()); }

bool IsHexNumber(const char* text, size_t len)
{
    size_t i = 0;
    if (len > 0 && (text[0] == '-' || text[0] == '+'))
        ++i;
    if (len - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    // Also rejects a bare "0x", whose prefix has used up the text.
    if (i >= len)
        return false;
    for (; i < len; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

bool IsHexNumber(const std::string& text) { return IsHexNumber(text.data(), text.size()); }

bool IsPrintableChar(char c)
{
    // The character functions need a non-negative value, and plain char may be signed.
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isgraph(u) || std::isspace(u);
}

bool IsPrintableText(const char* text, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        if (!IsPrintableChar(text[i]))
            return false;
    return true;
}

bool IsPrintableText(const std::string& text) { return IsPrintableText(text.data(), text.size()); }

size_t Utf8Length(const std::string& text)
{
    size_t length = 0;
    // Counts the bytes that do not continue a character (binary 10xxxxxx), so a two-byte letter
    // counts once. Malformed text is not detected.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++length;
    return length;
}

std::string Utf8Prefix(const std::string& text, size_t maxChars)
{
    size_t chars = 0;
    // Cuts just before the first byte of the character that would exceed the limit, so none is
    // split. With a limit of 2, a one-byte, a two-byte and another one-byte character are cut at
    // offset 3.
    for (size_t at = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && chars++ == maxChars)
            return text.substr(0, at);
    return text;
}

const char* Int64ToText(int64_t value)
{
    // Holds the longest value, 20 characters with its sign, and the terminator. The buffer is
    // shared, so copy the text before the next call overwrites it.
    static char buf[21];
    std::snprintf(buf, sizeof(buf), "%" PRId64, value);
    return buf;
}

void JoinIntList(const std::vector<int32_t>& ints, std::string& into, const char* defaultText)
{
    // An empty list replaces the contents of into, whereas numbers are appended to what it already
    // holds.
    if (ints.empty()) {
        into = defaultText;
        return;
    }
    char num[16];
    for (size_t i = 0; i < ints.size(); ++i) {
        // The comma follows every number but the last. The longest piece, -2147483648 with its
        // comma, takes 12 characters and fits num.
        std::snprintf(num, sizeof(num), i + 1 < ints.size() ? "%d," : "%d", ints[i]);
        into += num;
    }
}

int FormatString(std::string& into, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int r = FormatStringVA(into, fmt, ap);
    va_end(ap);
    return r;
}

int FormatStringVA(std::string& into, const char* fmt, va_list ap)
{
    char* text = nullptr;
    // The text is built in its own buffer first, so arguments may point into the target string,
    // and a failure leaves that string unchanged.
    const int len = qax::vasprintf(&text, fmt, ap);
    if (len >= 0) {
        into.assign(text, static_cast<size_t>(len));
        std::free(text);
    }
    return len;
}

void CopyUpper(const char* source, char* destination)
{
    if (destination == nullptr)
        return;
    // The terminator is copied too, so destination needs room for the full length plus one.
    // Converting in place works, since a character is read before its position is written.
    while ((*destination++ = static_cast<char>(std::toupper(static_cast<unsigned char>(*source++)))) != '\0') {
    }
}

void CopyLower(const char* source, char* destination)
{
    if (destination == nullptr)
        return;
    while ((*destination++ = static_cast<char>(std::tolower(static_cast<unsigned char>(*source++)))) != '\0') {
    }
}

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty search text matches at every position and would keep the loop from ending.
    if (search.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        // Continues behind the inserted text; otherwise replacing "a" with "aa" would match its
        // own output forever.
        pos += replacement.size();
    }
}

void SplitPath(const std::string& path, std::vector<std::string>& into)
{
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            // Leading and doubled separators produce empty parts, but a trailing one does not:
            // "/a//b/" gives "", "a", "", "b".
            into.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        into.push_back(part);
}

std::string RandomAlnumText(size_t length)
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    s.reserve(length);
    // The bounds are the first and last index of the 36 characters.
    for (size_t i = 0; i < length; ++i)
        s += chars[RandomInteger(0, 35)];
    return s;
}

static int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The terminator also ends here, which DecodeEscapes relies on to stop at the end of the text.
    return -1;
}

bool DecodeEscapes(const char* text, Buffer& into)
{
    // Bytes are appended as they are decoded, so after a false result into still holds everything
    // before the bad escape.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '\\') {
            into.Append<uint8_t>(static_cast<uint8_t>(*p));
            continue;
        }
        ++p;
        switch (*p) {
        // A backslash before a line break joins the two lines, and neither character is output.
        case '\n': break;
        case '"': case '\'': case '\\': into.Append<uint8_t>(static_cast<uint8_t>(*p)); break;
        case 'a': into.Append<uint8_t>(7); break;
        case 'b': into.Append<uint8_t>(8); break;
        case 'f': into.Append<uint8_t>(12); break;
        case 'n': into.Append<uint8_t>(10); break;
        case 'r': into.Append<uint8_t>(13); break;
        case 't': into.Append<uint8_t>(9); break;
        case 'v': into.Append<uint8_t>(11); break;
        case 'x': {
            const int hi = HexValue(p[1]);
            // The second digit is read only after a valid first one, so a text ending in "\x" is
            // not read past its terminator.
            const int lo = hi < 0 ? -1 : HexValue(p[2]);
            if (lo < 0)
                return false;
            into.Append<uint8_t>(static_cast<uint8_t>(hi * 16 + lo));
            p += 2;
            break;
        }
        default:
            if (*p >= '0' && *p <= '7') {
                unsigned v = 0;
                int n = 0;
                // Takes up to three octal digits: "\101" gives 65. Three digits can exceed a byte,
                // and then only the low eight bits are kept.
                for (; n < 3 && p[n] >= '0' && p[n] <= '7'; ++n)
                    v = v * 8 + static_cast<unsigned>(p[n] - '0');
                into.Append<uint8_t>(static_cast<uint8_t>(v & 0xFF));
                // One less than the digits read, because the outer loop steps over the last one.
                p += n - 1;
                break;
            }
            return false;  // unknown escape, or a backslash at the end
        }
    }
    return true;
}

namespace {
const char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void Base64Group(const uint8_t* in, size_t n, std::string& into)
{
    // Spreads up to three bytes over four characters of six bits and pads the rest. The single
    // byte 77 splits into 19 and 16, giving "TQ==". n must be at least 1, and bytes beyond n are
    // not read.
    into += kBase64Chars[in[0] >> 2];
    into += kBase64Chars[((in[0] & 0x03) << 4) | (n > 1 ? in[1] >> 4 : 0)];
    into += n > 1 ? kBase64Chars[((in[1] & 0x0F) << 2) | (n > 2 ? in[2] >> 6 : 0)] : '=';
    into += n > 2 ? kBase64Chars[in[2] & 0x3F] : '=';
}

// Line breaks go before a group once a non-zero multiple of 76 characters is written.
void Base64Break(size_t& written, std::string& into, bool lineBreaks)
{
    // Breaking before a group rather than after it leaves no line break at the end of the output.
    // written counts only Base64 characters, so the breaks themselves do not shift the 76.
    if (lineBreaks && written > 0 && written % 76 == 0)
        into += '\n';
    written += 4;
}

int Base64Value(char c)
{
    const char* p = std::strchr(kBase64Chars, c);
    // Padding and characters outside the alphabet count as 0. The terminator needs its own test
    // because strchr finds it at the end of the table.
    return (p != nullptr && c != '\0') ? static_cast<int>(p - kBase64Chars) : 0;
}
}  // namespace

void Base64Encode(const uint8_t* data, size_t len, std::string& into, bool lineBreaks)
{
    // The output is cleared before the input is read, so data must not point into the same string.
    into.clear();
    // A full line of 76 characters holds 57 bytes. For 100 bytes this reserves 136 characters and
    // one line break.
    into.reserve((len + 2) / 3 * 4 + len / 57);
    size_t written = 0;
    for (size_t i = 0; i < len; i += 3) {
        Base64Break(written, into, lineBreaks);
        Base64Group(&data[i], std::min<size_t>(3, len - i), into);
    }
}

void Base64Encode(const std::string& data, std::string& into, bool lineBreaks)
{
    Base64Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), into, lineBreaks);
}

void Base64Encode(const Buffer& data, std::string& into, bool lineBreaks)
{
    Base64Encode(data.data(), data.size(), into, lineBreaks);
}

bool Base64EncodeFile(FILE* in, std::string& into, bool lineBreaks)
{
    into.clear();
    if (in == nullptr)
        return false;
    size_t written = 0;
    uint8_t group[3];
    size_t n;
    // fread returns fewer than three bytes only at the end of the file or on an error, so padding
    // cannot appear in the middle.
    while ((n = std::fread(group, 1, 3, in)) > 0) {
        Base64Break(written, into, lineBreaks);
        Base64Group(group, n, into);
    }
    // After a read error into keeps the part encoded so far.
    return std::ferror(in) == 0;
}

void Base64DecodeToBytes(const std::string& text, uint8_t* into, size_t& count)
{
    count = 0;
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        // Line breaks are skipped only between groups; one inside a group would be taken as a
        // character with value 0.
        while (i < n && (text[i] == '\r' || text[i] == '\n'))
            ++i;
        if (i + 1 >= n)
            break;  // a group needs at least two characters
        // Missing characters at the end count as padding, so "TQ" decodes like "TQ==": 19 and 16
        // combine to the byte 77.
        const char c3 = i + 2 < n ? text[i + 2] : '=';
        const char c4 = i + 3 < n ? text[i + 3] : '=';
        const int a = Base64Value(text[i]);
        const int b = Base64Value(text[i + 1]);
        const int c = Base64Value(c3);
        const int d = Base64Value(c4);
        // Without a target the bytes are only counted, by the same path that writes them.
        if (into != nullptr)
            into[count] = static_cast<uint8_t>((a << 2) | (b >> 4));
        ++count;
        // Padding in third place means one byte in this group, and in fourth place two: "TWE="
        // gives 77 and 97.
        if (c3 != '=') {
            if (into != nullptr)
                into[count] = static_cast<uint8_t>(((b & 0x0F) << 4) | (c >> 2));
            ++count;
            if (c4 != '=') {
                if (into != nullptr)
                    into[count] = static_cast<uint8_t>(((c & 0x03) << 6) | d);
                ++count;
            }
        }
        i += 4;
    }
}

void Base64Decode(const std::string& text, std::string& into)
{
    size_t count = 0;
    // The first pass finds the exact size, so the second cannot write past the string. text and
    // into must be different strings, since the assignment would destroy the input.
    Base64DecodeToBytes(text, nullptr, count);
    into.assign(count, '\0');
    if (count > 0)
        Base64DecodeToBytes(text, reinterpret_cast<uint8_t*>(&into[0]), count);
}

size_t Base64DecodedSize(const std::string& text)
{
    const size_t len = text.size();
    // Expects padded text without line breaks; a length that is not a multiple of four gives 0.
    if (len == 0 || len % 4 != 0)
        return 0;
    size_t size = len / 4 * 3;
    // Each padding character stands for one absent byte: "TQ==" starts at 3 and ends at 1.
    if (text[len - 1] == '=')
        --size;
    if (text[len - 2] == '=')
        --size;
    return size;
}
