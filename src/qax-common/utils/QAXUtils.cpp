/*
 * Builds UserError objects from a map or a format string and offers small checks on Python values.
 */
#include "qax-common/utils/QAXUtils.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "common/utils/Misc.h"
#include "common/utils/StrUtils.h"
#include "qax-common/python/classes/PyExceptions.h"

// The values in the map are handed over to the error, which puts each into two dicts, so the
// caller must not release them afterwards.
UserError* MakeUserError(const char* exceptionType, const std::map<std::string, PyRep*>& args)
{
    UserError* err = new UserError(exceptionType);
    for (const auto& arg : args)
        err->AddKeyword(arg.first.c_str(), arg.second);
    return err;
}

UserError* MakeCustomError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first formatting uses up ap, so the fallback needs a copy taken before it.
    va_copy(ap2, ap);
    char* text = nullptr;
    const int len = qax::vasprintf(&text, fmt, ap);
    std::string error;
    if (len >= 0) {
        error.assign(text, static_cast<size_t>(len));
        std::free(text);
    } else {
        // Too long for the formatter: keep the first part of the text.
        std::vector<char> buf(static_cast<size_t>(qax::kMaxFormattedLength) + 1);
        // The buffer has one byte more than the limit for the ending zero, and vsnprintf cuts the
        // text to fit.
        std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
        error = buf.data();
    }
    va_end(ap2);
    va_end(ap);

    UserError* err = new UserError("CustomError");
    err->AddKeyword("error", new PyString(std::move(error)));
    return err;
}

bool IsPrintableString(const PyString* str) { return IsPrintableText(str->content()); }

bool IsPrintableString(const PyWString* str) { return IsPrintableText(str->content()); }

bool DBTYPE_IsCompatible(uint32_t, const PyRep*) { return true; }
