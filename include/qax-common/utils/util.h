#ifndef QAX_QAXCOMMON_UTILS_UTIL_H
#define QAX_QAXCOMMON_UTILS_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// floor(x), plus 1 when the fraction is above .5 (so .5 rounds down, -2.5 gives -3).
int32_t RoundToInt(double x);
int32_t RoundToInt(float x);

// Pieces between delimiter characters, empty pieces dropped.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters);
// Cuts text in place at sep; runs of sep count as one, a leading sep gives an empty
// first piece. Stores at most maxCount pieces and returns their count.
size_t SplitInPlace(char* text, char** pieces, size_t maxCount, char sep);

// Removes blanks, tabs and carriage returns from the chosen ends.
std::string TrimWhitespace(const std::string& text, bool leading, bool trailing);
std::wstring TrimWhitespace(const std::wstring& text, bool leading, bool trailing);
void TrimWhitespace(std::string& text, bool leading, bool trailing);
void TrimWhitespace(std::wstring& text, bool leading, bool trailing);

// Single-byte case mapping; wide characters above 255 stay.
void ToUpper(std::string& text);
void ToUpper(std::wstring& text);
void ToLower(std::string& text);
void ToLower(std::wstring& text);
std::string ToUpperCopy(const std::string& text);
std::wstring ToUpperCopy(const std::wstring& text);
std::string ToLowerCopy(const std::string& text);
std::wstring ToLowerCopy(const std::wstring& text);
std::string CaseFold(const std::string& text);
std::wstring CaseFold(const std::wstring& text);

// "%u", with a leading "0" below 10.
void TwoDigits(char* out, size_t outLen, uint32_t n);
void UIntToText(char* out, size_t outLen, uint32_t n);

// Seconds in amount calendar units ('d', 'h', 'm' months, 'w', 'y', else minutes)
// counted from 1 January 1970, local time.
int64_t TimeUnitsToSeconds(int32_t amount, char unit);
// "1 hours, 1 minutes, 1 seconds"; a month is 30 days, a year 12 months.
std::string FormatDuration(uint32_t seconds);
std::string FormatDurationShort(uint32_t seconds);
// "Saturday, 09 July 2011, 05:15:39" in local time.
std::string FormatDateTime(int32_t unixTime);

// Dotted IPv4 text to an address in network byte order; 0 when not four numbers.
uint32_t ParseIPv4(const char* text);
bool IsAddressInNetwork(uint32_t address, uint32_t network, uint32_t prefixBits);
// networks: up to 30 "a.b.c.d[/bits]" separated by ':'. True when every address of
// this computer's name lies in one of them.
bool IsHostInNetworks(const char* networks);

#endif
