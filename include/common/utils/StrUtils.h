#ifndef QAX_COMMON_UTILS_STRUTILS_H
#define QAX_COMMON_UTILS_STRUTILS_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Buffer;

bool TextToBool(const char* text);
int64_t TextToInt64(const char* text);
int32_t TextToLong(const char* text);
uint64_t TextToUInt64(const char* text);
double TextToDouble(const char* text);

// Splits a command line into arguments; quotes group words, see the .cpp.
class Seperator
{
public:
    Seperator(const char* text, const char* separators = " \t", const char* quotes = "\"'");

    std::vector<std::string> args;

    size_t argCount() const { return args.size(); }
    // The argument at index, or an empty text past the end.
    const std::string& arg(size_t index) const;
};

bool IsDecimalNumber(const char* text, size_t len);
bool IsDecimalNumber(const std::string& text);
bool IsHexNumber(const char* text, size_t len);
bool IsHexNumber(const std::string& text);
bool IsPrintableChar(char c);
bool IsPrintableText(const char* text, size_t len);
bool IsPrintableText(const std::string& text);
// The characters of a UTF-8 text: every byte that does not continue a sequence starts one.
size_t Utf8Length(const std::string& text);
// The first maxChars characters of a UTF-8 text (all of it when it is shorter).
std::string Utf8Prefix(const std::string& text, size_t maxChars);

// Not for concurrent use: one static buffer.
const char* Int64ToText(int64_t value);

// Appends "a,b,c" to into, or sets it to defaultText when the list is empty.
void JoinIntList(const std::vector<int32_t>& ints, std::string& into, const char* defaultText = "-1");

int FormatString(std::string& into, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int FormatStringVA(std::string& into, const char* fmt, va_list ap);

void CopyUpper(const char* source, char* destination);
void CopyLower(const char* source, char* destination);
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement);
void SplitPath(const std::string& path, std::vector<std::string>& into);
std::string RandomAlnumText(size_t length);
bool DecodeEscapes(const char* text, Buffer& into);

void Base64Encode(const uint8_t* data, size_t len, std::string& into, bool lineBreaks = false);
void Base64Encode(const std::string& data, std::string& into, bool lineBreaks = false);
void Base64Encode(const Buffer& data, std::string& into, bool lineBreaks = false);
bool Base64EncodeFile(FILE* in, std::string& into, bool lineBreaks = false);
void Base64Decode(const std::string& text, std::string& into);
// With a null output only the count is computed.
void Base64DecodeToBytes(const std::string& text, uint8_t* into, size_t& count);
size_t Base64DecodedSize(const std::string& text);

#endif
