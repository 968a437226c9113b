#ifndef QAX_QAXSERVER_AUTHORISATION_PASSWORDMODULE_H
#define QAX_QAXSERVER_AUTHORISATION_PASSWORDMODULE_H

#include <cstddef>
#include <string>

// The password hash an account keeps: 20 raw bytes of an iterated SHA-1 over
// the password and the normalised account name, both as UTF-16LE.
class PasswordModule
{
public:
    // Longest account name and password (16-bit units) GeneratePassHash takes.
    static const size_t kMaxLength = 100;
    // The same for GeneratePassHashW.
    static const size_t kMaxLengthW = 50;

    // The hash of passWord for userName into passWordHash (replaced); false,
    // logged, when an input is too long. The name is trimmed of blanks, tabs
    // and carriage returns and its A-Z lower-cased; the password is used as is.
    static bool GeneratePassHash(const std::u16string& userName, const std::u16string& passWord,
                                 std::string& passWordHash);
    // The same over zero-terminated texts, each of at most kMaxLengthW units.
    static bool GeneratePassHashW(const char16_t* userName, const char16_t* passWord, std::string& passWordHash);
    // Two lower-case hexadecimal digits per byte, high nibble first.
    static std::string ToHex(const std::string& bytes);
    // One 16-bit unit per byte of text; false when text holds a zero byte.
    static bool Widen(const std::string& text, std::u16string& into);
};

#endif
