#ifndef QAX_COMMON_DATABASE_DBTYPE_H
#define QAX_COMMON_DATABASE_DBTYPE_H

#include <cstdint>

// The column types without the database client: the marshal code reads and
// writes packed rows by them.

// OLE DB column type codes carried by columns, row descriptors and packed rows.
enum DBTYPE : uint32_t {
    DBTYPE_I2 = 2,
    DBTYPE_I4 = 3,
    DBTYPE_R4 = 4,
    DBTYPE_R8 = 5,
    DBTYPE_CY = 6,
    DBTYPE_ERROR = 10,
    DBTYPE_BOOL = 11,
    DBTYPE_I1 = 16,
    DBTYPE_UI1 = 17,
    DBTYPE_UI2 = 18,
    DBTYPE_UI4 = 19,
    DBTYPE_I8 = 20,
    DBTYPE_UI8 = 21,
    DBTYPE_FILETIME = 64,
    DBTYPE_BYTES = 128,
    DBTYPE_STR = 129,
    DBTYPE_WSTR = 130
};

// Width of a column type: bits (BOOL 1, texts and byte strings 0) and whole bytes.
uint8_t GetDBTypeBits(DBTYPE type);
uint8_t GetDBTypeBytes(DBTYPE type);

#endif
