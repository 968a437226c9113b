#ifndef QAX_QAXCOMMON_DATABASE_QAXDBUTILS_H
#define QAX_QAXCOMMON_DATABASE_QAXDBUTILS_H

#include <cstdint>
#include <map>
#include <vector>

#include "common/database/dbtype.h"
#include "qax-common/python/PyRep.h"

class CRowSet;
class DBResultSet;
class DBRowView;
class DBRowDescriptor;

// Database results as the client's values. Every builder returns a new tree owned by
// the caller and walks the result from its current row to its end.

// One field: None for NULL, else by the column's type. An unsigned value that an
// Integer cannot hold becomes a Long; a TIMESTAMP becomes its file time (a Long).
PyRep* DBColumnToPyRep(const DBRowView& row, uint32_t index);
// The same for a number held elsewhere, as a column of that integer or boolean type holds
// it; null for any other type.
PyRep* DBNumberToPyRep(DBTYPE type, int64_t value);

// "util.Rowset": {"header": [names], "RowClass": Token "util.Row", "lines": [[values]...]}.
PyObject* DBResultToRowset(DBResultSet& result);
// For each key, in order, a "util.Rowset" of the rows whose first column holds that key,
// without that column: what DBResultToRowset gives for a query of that key alone. So one
// query answers for many keys; a key given twice shares its row set.
PyList* DBResultToRowsetsByKey(DBResultSet& result, const std::vector<uint32_t>& keys);
// ([names], [[values]...]), or () for a result without columns.
PyTuple* DBResultToTupleSet(DBResultSet& result);
// "util.IndexRowset" keyed by a column; null (with an error line) for an unknown name.
PyObject* DBResultToIndexRowset(DBResultSet& result, const char* keyColumn);
PyObject* DBResultToIndexRowset(DBResultSet& result, uint32_t keyColumn);
// ([names], [DBRowToRow objects]).
PyTuple* DBResultToRowList(DBResultSet& result, const char* type);
// Integer key column -> DBRowToRow object; keys 0 and NULL are skipped.
PyDict* DBResultToIntRowDict(DBResultSet& result, uint32_t keyColumn, const char* type);
// Column 0 -> column 1 (NULL as 0); keys 0 and NULL are skipped.
PyDict* DBResultToIntIntDict(DBResultSet& result);
void DBResultToUIntUIntDict(DBResultSet& result, std::map<uint32_t, uint32_t>& into);
void DBResultToUIntIntDict(DBResultSet& result, std::map<uint32_t, int32_t>& into);
// Column 0 -> List of the column 1 values of its rows, in row order. A key's earlier
// value in into is released when the key first turns up.
void DBResultToIntIntListDict(DBResultSet& result, std::map<int32_t, PyRep*>& into);
// Packed rows sharing one descriptor made from the result's columns.
PyList* DBResultToPackedRowList(DBResultSet& result);
// (descriptor, [packed rows]).
PyTuple* DBResultToPackedRowListTuple(DBResultSet& result);
CRowSet* DBResultToCRowset(DBResultSet& result);

// "util.KeyVal": {name: value, ...}.
PyObject* DBRowToKeyVal(const DBRowView& row);
// type: {"header": [names], "line": [values]}.
PyObject* DBRowToRow(const DBRowView& row, const char* type = "util.Row");
void FillPackedRow(const DBRowView& row, PyPackedRow* into);
// Takes over desc.
PyPackedRow* CreatePackedRow(const DBRowView& row, DBRowDescriptor* desc);
PyPackedRow* DBRowToPackedRow(const DBRowView& row);

#endif
