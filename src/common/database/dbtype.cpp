/*
 * Gives the width of a database type in bits and bytes, with 0 for strings, raw bytes, errors and
 * unlisted values.
 */
#include "common/database/dbtype.h"

uint8_t GetDBTypeBits(DBTYPE type)
{
    switch (type) {
    case DBTYPE_I1:
    case DBTYPE_UI1: return 8;
    case DBTYPE_I2:
    case DBTYPE_UI2: return 16;
    case DBTYPE_I4:
    case DBTYPE_UI4:
    case DBTYPE_R4: return 32;
    case DBTYPE_I8:
    case DBTYPE_UI8:
    case DBTYPE_R8:
    case DBTYPE_CY:
    case DBTYPE_FILETIME: return 64;
    case DBTYPE_BOOL: return 1;
    case DBTYPE_ERROR:
    case DBTYPE_BYTES:
    case DBTYPE_STR:
    case DBTYPE_WSTR: return 0;
    }
    return 0;
}

uint8_t GetDBTypeBytes(DBTYPE type)
{
    // Rounds up: 1 bit gives (1 + 7) >> 3 = 1 byte, and 0 stays 0.
    return static_cast<uint8_t>((GetDBTypeBits(type) + 7) >> 3);
}
