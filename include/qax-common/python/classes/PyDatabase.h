#ifndef QAX_QAXCOMMON_PYTHON_CLASSES_PYDATABASE_H
#define QAX_QAXCOMMON_PYTHON_CLASSES_PYDATABASE_H

#include <cstdint>

#include "qax-common/python/PyRep.h"

class DBResultSet;
class DBRowView;

// The client's "blue.DBRowDescriptor": header (Token, ((name, DBTYPE), ...)),).
class DBRowDescriptor : public PyObjectEx_Type1
{
public:
    DBRowDescriptor();
    // One column per result column, with its name and type.
    explicit DBRowDescriptor(const DBResultSet& res);
    explicit DBRowDescriptor(const DBRowView& row);
    // Shares the parts of a received ObjectEx that has the descriptor shape.
    explicit DBRowDescriptor(const PyObjectEx& oth);

    // True when obj is a type-1 ObjectEx laid out as a row descriptor.
    static bool HasDescriptorShape(const PyObjectEx& obj);

    void AddColumn(const char* name, uint32_t type);

    uint32_t GetColumnCount() const;
    PyString* GetColumnName(uint32_t index) const;
    uint32_t GetColumnType(uint32_t index) const;
    // Index of the first column of that name, or the column count.
    uint32_t FindColumn(const char* name) const;
    bool VerifyValue(uint32_t index, const PyRep* value) const;

protected:
    ~DBRowDescriptor() override {}

    PyTuple* _GetColumnList() const;
    PyTuple* _GetColumn(uint32_t index) const;
};

// The client's "dbutil.CRowset": a descriptor and packed rows that share it.
class CRowSet : public PyObjectEx_Type2
{
public:
    // Takes over *rowDesc and nulls the caller's pointer.
    explicit CRowSet(DBRowDescriptor** rowDesc);

    // A new empty row on the descriptor; the row set keeps it, the caller fills it.
    PyPackedRow* NewRow();

protected:
    ~CRowSet() override {}

    DBRowDescriptor* _GetRowDesc() const;
};

#endif
