/*
 * Turns each ASCII letter into three letters that spell its alphabet position in base 3, and back
 * again. Capitals survive in the first letter of a group, and anything that is not an ASCII letter
 * passes unchanged. Both directions take the text by value, so the same string may serve as input
 * and output.
 */
#include "qax-server/chat/MuffloTranslator.h"

namespace {

const char kDigits[3] = {'m', 'p', 'f'};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// The base-3 digit of a group letter (either case), or -1.
int Digit(char c)
{
    switch (c) {
        case 'm':
        case 'M': return 0;
        case 'p':
        case 'P': return 1;
        case 'f':
        case 'F': return 2;
        default: return -1;
    }
}

}  // namespace

void TranslateToMufflo(std::string text, std::string& out)
{
    out.clear();
    out.reserve(text.size() * 3);
    for (char c : text) {
        if (!IsUpper(c) && !IsLower(c)) {
            out += c;
            continue;
        }
        // H is 7, whose base-3 digits are 0, 2 and 1, giving Mfp.
        const int n = IsUpper(c) ? c - 'A' : c - 'a';
        const char first = kDigits[n / 9];
        out += IsUpper(c) ? static_cast<char>(first - 'a' + 'A') : first;
        out += kDigits[(n / 3) % 3];
        out += kDigits[n % 3];
    }
}

void TranslateFromMufflo(std::string text, std::string& out)
{
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!IsUpper(c) && !IsLower(c)) {
            out += c;
            ++i;
            continue;
        }
        if (i + 2 < text.size()) {
            const int a = Digit(c), b = Digit(text[i + 1]), d = Digit(text[i + 2]);
            // The two trailing letters of a group are small.
            if (a >= 0 && b >= 0 && d >= 0 && IsLower(text[i + 1]) && IsLower(text[i + 2])) {
                const int n = a * 9 + b * 3 + d;
                // Three digits reach 26 (fff), one past z. Such a group is not decoded: its first
                // letter is copied as it stands and the scan tries again one letter on.
                if (n < 26) {
                    out += static_cast<char>((IsUpper(c) ? 'A' : 'a') + n);
                    i += 3;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
}
