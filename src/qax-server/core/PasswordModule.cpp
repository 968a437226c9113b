/*
 * Derives a password hash from a user name and a password by repeated SHA-1, with the normalised
 * name mixed into each round. Text is hashed as UTF-16LE bytes, so the result does not depend on
 * the byte order of the machine. Helpers widen byte strings to the UTF-16 input and write a digest
 * as hex.
 */
#include "qax-server/core/PasswordModule.h"

#include <memory>

#include <openssl/evp.h>

#include "common/log/LogNew.h"

namespace {

const int kHashRounds = 1000;

// Low byte first: u'A' (0x0041) appends 41 00. Bytes already in the target stay.
void AppendUTF16LE(const std::u16string& text, std::string& into)
{
    for (char16_t unit : text) {
        into.push_back(static_cast<char>(unit & 0xFF));
        into.push_back(static_cast<char>(unit >> 8));
    }
}

bool IsTrimmed(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\r'; }

// Strips blanks at both ends and lowers A to Z only, so " Bob\t" and "BOB" both give "bob"; other
// letters keep their case. A name of blanks alone becomes empty.
std::u16string NormaliseName(const std::u16string& name)
{
    size_t first = 0;
    size_t last = name.size();
    while (first < last && IsTrimmed(name[first]))
        ++first;
    while (last > first && IsTrimmed(name[last - 1]))
        --last;
    std::u16string result = name.substr(first, last - first);
    for (char16_t& unit : result)
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit - u'A' + u'a');
    return result;
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The digest is assigned only after all three steps succeed, so a failure leaves its old content.
bool Sha1(EVP_MD_CTX* ctx, const std::string& data, std::string& digest)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) != 1 || EVP_DigestUpdate(ctx, data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx, md, &len) != 1)
        return false;
    digest.assign(reinterpret_cast<const char*>(md), len);
    return true;
}

}  // namespace

bool PasswordModule::GeneratePassHash(const std::u16string& userName, const std::u16string& passWord,
                                      std::string& passWordHash)
{
    if (userName.size() > kMaxLength || passWord.size() > kMaxLength) {
        sLog.Error("PasswordModule", "username or password is simply to long");
        return false;
    }
    std::string name;
    AppendUTF16LE(NormaliseName(userName), name);

    std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx) {
        sLog.Error("PasswordModule", "unable to create a SHA-1 context");
        return false;
    }
    std::string data;
    AppendUTF16LE(passWord, data);
    data += name;
    std::string digest;
    bool ok = Sha1(ctx.get(), data, digest);
    // The first digest covers password and name, then each round covers the previous digest and
    // the name: 1001 digests in all. Changing the count or the order changes every hash. The first
    // failure ends the loop.
    for (int i = 0; ok && i < kHashRounds; ++i)
        ok = Sha1(ctx.get(), digest + name, digest);
    if (!ok) {
        sLog.Error("PasswordModule", "SHA-1 digest failed");
        return false;
    }
    passWordHash = digest;
    return true;
}

bool PasswordModule::GeneratePassHashW(const char16_t* userName, const char16_t* passWord, std::string& passWordHash)
{
    // Both pointers must be non-null and zero-terminated, as the lengths are found by scanning.
    const std::u16string name(userName);
    const std::u16string password(passWord);
    if (name.size() > kMaxLengthW || password.size() > kMaxLengthW) {
        sLog.Error("PasswordModule", "username or password is simply to long");
        return false;
    }
    return GeneratePassHash(name, password, passWordHash);
}

std::string PasswordModule::ToHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Unsigned, so that the shift gives an index of 0 to 15 for high bytes too: 0xAF becomes "af".
    for (unsigned char b : bytes) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

// Each byte becomes the code unit of the same value, as in Latin-1: 0xE9 gives U+00E9. A zero byte
// returns false and leaves the part before it in the output.
bool PasswordModule::Widen(const std::string& text, std::u16string& into)
{
    into.clear();
    into.reserve(text.size());
    for (unsigned char b : text) {
        if (b == 0)
            return false;
        into.push_back(static_cast<char16_t>(b));
    }
    return true;
}
