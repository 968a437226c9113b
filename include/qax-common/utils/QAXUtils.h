#ifndef QAX_QAXCOMMON_UTILS_QAXUTILS_H
#define QAX_QAXCOMMON_UTILS_QAXUTILS_H

#include <cstdint>
#include <map>
#include <string>

#include "qax-common/python/PyRep.h"

class UserError;

// A UserError of that message carrying the map's entries in key order; the map's
// references pass to the error.
UserError* MakeUserError(const char* exceptionType, const std::map<std::string, PyRep*>& args);
// A "CustomError" whose keyword "error" holds the formatted text (cut at 32768 characters).
UserError* MakeCustomError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

bool IsPrintableString(const PyString* str);
bool IsPrintableString(const PyWString* str);

// Every value suits every column type.
bool DBTYPE_IsCompatible(uint32_t type, const PyRep* rep);

#endif
