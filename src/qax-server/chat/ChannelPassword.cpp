/*
 * Turns a channel password into a salted text for storage and checks a typed password against such
 * a text. Hashing draws a new salt and joins scheme, rounds, salt and hash with '$'. Checking
 * splits the text again, derives a hash with the salt and rounds found in it, and compares the
 * two. As the rounds come from the text, a changed kRounds does not invalidate texts made earlier.
 */
#include "ChannelPassword.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const char* const kScheme = "pbkdf2-sha256";
// Few enough that a check costs well under a millisecond of the main loop.
const int kRounds = 2000;
const size_t kSaltBytes = 16;
const size_t kHashBytes = 32;

// Writes the high half of each byte first, so 0x2f becomes "2f".
std::string Hex(const unsigned char* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

bool Unhex(const std::string& text, std::vector<unsigned char>& out)
{
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        // strtol must have used both characters: "1g" stops after one and is rejected.
        if (end != pair + 2)
            return false;
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// The array reference fixes the output at kHashBytes when compiling, so a shorter buffer cannot be
// passed.
bool Derive(const std::string& password, const std::vector<unsigned char>& salt, int rounds,
            unsigned char (&hash)[kHashBytes])
{
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), rounds, EVP_sha256(), kHashBytes, hash) == 1;
}

}  // namespace

std::string HashChannelPassword(const std::string& password)
{
    if (password.empty())
        return "";
    // With a new salt each time, the same password gives a different text on every call, so two
    // stored texts cannot be compared with each other.
    std::vector<unsigned char> salt(kSaltBytes);
    unsigned char hash[kHashBytes];
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 || !Derive(password, salt, kRounds, hash))
        return "";
    return std::string(kScheme) + "$" + std::to_string(kRounds) + "$" + Hex(salt.data(), salt.size()) + "$" +
           Hex(hash, kHashBytes);
}

bool ChannelPasswordMatches(const std::string& password, const std::string& stored)
{
    if (stored.empty())
        return password.empty();
    if (password.empty())
        return false;
    // scheme$rounds$salt$hash
    const size_t a = stored.find('$');
    // A missing '$' is carried along as npos, so the single test on c covers all three. Searching
    // from npos + 1 would wrap to 0 and start over.
    const size_t b = a == std::string::npos ? a : stored.find('$', a + 1);
    const size_t c = b == std::string::npos ? b : stored.find('$', b + 1);
    if (c == std::string::npos || stored.compare(0, a, kScheme) != 0)
        return false;
    const int rounds = std::atoi(stored.substr(a + 1, b - a - 1).c_str());
    std::vector<unsigned char> salt, expected;
    // The upper bound on rounds limits the work a stored text can demand. The length test must
    // precede the comparison, which reads kHashBytes from expected.
    if (rounds <= 0 || rounds > 100000 || !Unhex(stored.substr(b + 1, c - b - 1), salt) ||
        !Unhex(stored.substr(c + 1), expected) || expected.size() != kHashBytes)
        return false;
    unsigned char hash[kHashBytes];
    // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
    return Derive(password, salt, rounds, hash) && CRYPTO_memcmp(hash, expected.data(), kHashBytes) == 0;
}
