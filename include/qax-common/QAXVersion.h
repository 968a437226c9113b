#ifndef QAX_QAXCOMMON_QAXVERSION_H
#define QAX_QAXCOMMON_QAXVERSION_H

#include <cstdint>

// The game version this server speaks; the handshake and the client's exception
// objects announce the same values.
const int32_t QAXBirthday = 170472;
const int32_t MachoNetVersion = 271;
const double QAXVersion = 6.45;
const int32_t QAXBuildVersion = 264377;
const char* const QAXProjectVersion = "QAX-QAX-OSTERVALE@zuq";
const char* const QAXProjectCodename = "QAX-QAX-OSTERVALE";
const char* const QAXProjectRegion = "zuq";

#endif
