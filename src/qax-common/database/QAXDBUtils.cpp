/*
 * Turns database results into the Python objects that are sent on: rowsets, dicts, tuples, packed
 * rows and plain maps. Nearly all values pass through DBColumnToPyRep, which picks the Python type
 * from the column type, while the integer dicts and maps read their columns directly. Functions
 * that take a DBResultSet read its rows to the end, so a result serves one conversion. New lists
 * and values are handed to the container they are put in, which then owns them.
 */
#include "qax-common/database/QAXDBUtils.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <set>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/time/Timer.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {

// A TIMESTAMP text ("YYYY-MM-DD HH:MM:SS[.ffffff]", the session's local time) as a file
// time; the zero timestamp is 0. False when the text is not a timestamp.
bool TimestampToFileTime(const char* text, uint32_t len, uint64_t& fileTime)
{
    // The length is passed separately, so the text is copied and terminated for sscanf. Text of 40
    // bytes or more cannot be a timestamp.
    char buf[40];
    if (len >= sizeof(buf))
        return false;
    std::memcpy(buf, text, len);
    buf[len] = '\0';
    int year, month, day, hour, minute, second;
    unsigned micro = 0;
    const int n = std::sscanf(buf, "%4d-%2d-%2d %2d:%2d:%2d.%6u", &year, &month, &day, &hour, &minute, &second, &micro);
    // Six fields are a full date and time, and a seventh is present only when the text has a
    // fraction.
    if (n < 6)
        return false;
    // The zero date has no calendar equivalent for mktime, so it is answered before the
    // conversion.
    if (year == 0 && month == 0 && day == 0) {
        fileTime = 0;
        return true;
    }
    tm t;
    std::memset(&t, 0, sizeof(t));
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    t.tm_isdst = -1;
    const time_t secs = std::mktime(&t);
    if (secs == static_cast<time_t>(-1))
        return false;
    // Microseconds are scaled to nanoseconds: ".250000" gives 250000 * 1000 = 250000000.
    fileTime = UnixToFileTime(static_cast<int64_t>(secs), n == 7 ? micro * 1000 : 0);
    return true;
}

PyList* ColumnNames(const DBResultSet& result)
{
    const uint32_t count = result.ColumnCount();
    PyList* names = new PyList(count);
    for (uint32_t i = 0; i < count; ++i)
        names->SetItemString(i, result.ColumnName(i));
    return names;
}

PyList* ColumnNames(const DBRowView& row)
{
    const uint32_t count = row.ColumnCount();
    PyList* names = new PyList(count);
    for (uint32_t i = 0; i < count; ++i)
        names->SetItemString(i, row.ColumnName(i));
    return names;
}

PyList* RowValues(const DBRowView& row)
{
    const uint32_t count = row.ColumnCount();
    PyList* values = new PyList(count);
    for (uint32_t i = 0; i < count; ++i)
        values->SetItem(i, DBColumnToPyRep(row, i));
    return values;
}

// Builds the packed rows of a result on one new descriptor; the caller gets the
// descriptor's own reference.
PyList* PackedRows(DBResultSet& result, DBRowDescriptor*& desc)
{
    desc = new DBRowDescriptor(result);
    PyList* rows = new PyList();
    DBRowView row;
    while (result.GetRow(row)) {
        // Each packed row takes over one reference to the shared descriptor. With three rows that
        // makes three, besides the one left for the caller.
        desc->IncRef();
        rows->AddItem(CreatePackedRow(row, desc));
    }
    return rows;
}

}  // namespace

// Returns nullptr for a type that is not a whole number or a boolean; DBColumnToPyRep uses that to
// detect columns it cannot convert.
PyRep* DBNumberToPyRep(DBTYPE type, int64_t value)
{
    switch (type) {
    case DBTYPE_I1:
    case DBTYPE_UI1:
    case DBTYPE_I2:
    case DBTYPE_UI2:
    case DBTYPE_I4:
        return new PyInt(static_cast<int32_t>(value));
    case DBTYPE_UI4: {
        const uint32_t v = static_cast<uint32_t>(value);
        // PyInt is filled from a signed 32-bit value here, so 2147483647 still becomes a PyInt
        // while 3000000000 needs a PyLong.
        if (v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
            return new PyLong(v);
        return new PyInt(static_cast<int32_t>(v));
    }
    case DBTYPE_BOOL:
        return new PyBool(value != 0);
    case DBTYPE_I8:
    case DBTYPE_UI8:
        // All 64 bits, as the column's packed form carries them.
        return new PyLong(value);
    default:
        return nullptr;
    }
}

PyRep* DBColumnToPyRep(const DBRowView& row, uint32_t index)
{
    // Null is tested before the type, so a null in a column of any type becomes None.
    if (row.IsNull(index))
        return new PyNone();
    const DBTYPE type = row.ColumnType(index);
    switch (type) {
    case DBTYPE_R4:
    case DBTYPE_R8:
        return new PyFloat(row.GetDouble(index));
    case DBTYPE_BOOL:
        return new PyBool(row.GetBool(index));
    case DBTYPE_UI8:
        // Read through the unsigned getter so that the upper half of the range survives. The cast
        // keeps the bits, so 18446744073709551615 comes out as -1.
        return DBNumberToPyRep(type, static_cast<int64_t>(row.GetUInt64(index)));
    case DBTYPE_STR:
        return new PyString(row.GetText(index), row.ColumnLength(index));
    case DBTYPE_WSTR:
        return new PyWString(row.GetText(index), row.ColumnLength(index));
    case DBTYPE_FILETIME: {
        uint64_t fileTime;
        if (TimestampToFileTime(row.GetText(index), row.ColumnLength(index), fileTime))
            return new PyLong(static_cast<int64_t>(fileTime));
        // A text that is not a timestamp leaves the switch and ends up as raw bytes, like a column
        // of unknown type.
        break;
    }
    default:
        if (PyRep* number = DBNumberToPyRep(type, row.GetInt64(index)))
            return number;
        break;
    }
    sLog.Error("DBColumnToPyRep", "invalid column type: %u", static_cast<uint32_t>(type));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row.GetText(index));
    return new PyBuffer(bytes, bytes + row.ColumnLength(index));
}

namespace {
// A "util.Rowset" of the header and lines (both taken over); without a header it has no entries.
PyObject* NewRowset(PyList* header, PyList* lines)
{
    PyDict* args = new PyDict();
    if (header != nullptr) {
        args->SetItemString("header", header);
        args->SetItemString("RowClass", new PyToken("util.Row"));
        args->SetItemString("lines", lines);
    } else {
        // The lines were handed over, so they are released when there is no header to go with
        // them.
        PyDecRef(lines);
    }
    return new PyObject("util.Rowset", args);
}
}  // namespace

PyObject* DBResultToRowset(DBResultSet& result)
{
    if (result.ColumnCount() == 0)
        return NewRowset(nullptr, nullptr);
    PyList* lines = new PyList();
    DBRowView row;
    while (result.GetRow(row))
        lines->AddItem(RowValues(row));
    return NewRowset(ColumnNames(result), lines);
}

// Splits one result into a rowset per requested key, in the order of keys. Column 0 is the key and
// appears in neither header nor lines. For keys 7, 9, 7 the answer has three entries: the first
// and third are the same object, and 9 has empty lines if no row matched.
PyList* DBResultToRowsetsByKey(DBResultSet& result, const std::vector<uint32_t>& keys)
{
    const uint32_t count = result.ColumnCount();
    std::map<uint32_t, PyList*> lines;
    for (uint32_t key : keys)
        lines.emplace(key, nullptr);
    DBRowView row;
    while (result.GetRow(row)) {
        // Rows with a null key, or with a key that was not asked for, map to end() and are
        // skipped.
        auto it = row.IsNull(0) ? lines.end() : lines.find(row.GetUInt(0));
        if (it == lines.end())
            continue;
        if (it->second == nullptr)
            it->second = new PyList();
        PyList* values = new PyList(count - 1);
        for (uint32_t i = 1; i < count; ++i)
            values->SetItem(i - 1, DBColumnToPyRep(row, i));
        it->second->AddItem(values);
    }
    std::map<uint32_t, PyObject*> rowsets;
    PyList* answer = new PyList();
    for (uint32_t key : keys) {
        PyObject*& rowset = rowsets[key];
        if (rowset == nullptr) {
            PyList* header = nullptr;
            if (count > 0) {
                header = new PyList(count - 1);
                for (uint32_t i = 1; i < count; ++i)
                    header->SetItemString(i - 1, result.ColumnName(i));
            }
            PyList*& keyLines = lines[key];
            rowset = NewRowset(header, keyLines != nullptr ? keyLines : new PyList());
            // NewRowset has taken the list over, so the map must not keep pointing to it.
            keyLines = nullptr;
        } else {
            PyIncRef(rowset);
        }
        answer->AddItem(rowset);
    }
    return answer;
}

PyTuple* DBResultToTupleSet(DBResultSet& result)
{
    if (result.ColumnCount() == 0)
        return new PyTuple(0);
    PyList* lines = new PyList();
    DBRowView row;
    while (result.GetRow(row))
        lines->AddItem(RowValues(row));
    return NewTuple(ColumnNames(result), lines);
}

// Finds the first column with exactly this name, case included, and passes its index on. Returns
// nullptr, after logging, when there is none.
PyObject* DBResultToIndexRowset(DBResultSet& result, const char* keyColumn)
{
    const uint32_t count = result.ColumnCount();
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(result.ColumnName(i), keyColumn) == 0)
            return DBResultToIndexRowset(result, i);
    sLog.Error("QAXDBUtils", "DBResultToIndexRowset | Failed to find key column '%s' in result for IndexRowset",
               keyColumn);
    return nullptr;
}

PyObject* DBResultToIndexRowset(DBResultSet& result, uint32_t keyColumn)
{
    PyDict* args = new PyDict();
    // A result without columns, or an index out of range, gives an IndexRowset with no entries at
    // all.
    if (result.ColumnCount() > 0 && keyColumn < result.ColumnCount()) {
        args->SetItemString("header", ColumnNames(result));
        args->SetItemString("RowClass", new PyToken("util.Row"));
        args->SetItemString("idName", result.ColumnName(keyColumn));
        PyDict* items = new PyDict();
        DBRowView row;
        while (result.GetRow(row))
            items->SetItem(DBColumnToPyRep(row, keyColumn), RowValues(row));
        args->SetItemString("items", items);
    }
    return new PyObject("util.IndexRowset", args);
}

PyTuple* DBResultToRowList(DBResultSet& result, const char* type)
{
    if (result.ColumnCount() == 0)
        return new PyTuple(0);
    PyList* rows = new PyList();
    DBRowView row;
    while (result.GetRow(row))
        rows->AddItem(DBRowToRow(row, type));
    return NewTuple(ColumnNames(result), rows);
}

// Maps the integer in keyColumn to a row object of the given type. Rows whose key is null or 0 are
// left out.
PyDict* DBResultToIntRowDict(DBResultSet& result, uint32_t keyColumn, const char* type)
{
    PyDict* dict = new PyDict();
    DBRowView row;
    while (result.GetRow(row)) {
        if (row.IsNull(keyColumn))
            continue;
        const int32_t key = row.GetInt(keyColumn);
        if (key == 0)
            continue;
        dict->SetItem(new PyInt(key), DBRowToRow(row, type));
    }
    return dict;
}

PyDict* DBResultToIntIntDict(DBResultSet& result)
{
    PyDict* dict = new PyDict();
    DBRowView row;
    while (result.GetRow(row)) {
        if (row.IsNull(0))
            continue;
        const int32_t key = row.GetInt(0);
        if (key == 0)
            continue;
        // A null value is entered as 0, whereas a null key drops the row.
        dict->SetItem(new PyInt(key), new PyInt(row.IsNull(1) ? 0 : row.GetInt(1)));
    }
    return dict;
}

namespace {
template <typename Map>
void ResultToUIntMap(DBResultSet& result, Map& into)
{
    DBRowView row;
    while (result.GetRow(row)) {
        if (row.IsNull(0))
            continue;
        // Entries are added to whatever the map already holds, and a repeated key keeps the value
        // of its last row. Unlike in the dict versions, key 0 is kept.
        into[row.GetUInt(0)] = static_cast<typename Map::mapped_type>(row.IsNull(1) ? 0 : row.GetInt(1));
    }
}
}  // namespace

void DBResultToUIntUIntDict(DBResultSet& result, std::map<uint32_t, uint32_t>& into) { ResultToUIntMap(result, into); }

void DBResultToUIntIntDict(DBResultSet& result, std::map<uint32_t, int32_t>& into) { ResultToUIntMap(result, into); }

// Collects the values of column 1 into one list per key of column 0. The map owns the lists, and
// entries for keys that the result does not mention stay as they were.
void DBResultToIntIntListDict(DBResultSet& result, std::map<int32_t, PyRep*>& into)
{
    std::set<int32_t> started;
    DBRowView row;
    while (result.GetRow(row)) {
        if (row.IsNull(0))
            continue;
        const int32_t key = static_cast<int32_t>(row.GetUInt(0));
        PyRep*& slot = into[key];
        // The first row for a key in this call replaces any list left from before; later rows
        // append. An old list for key 5 is thus dropped once, and rows (5, 1) and (5, 2) give [1,
        // 2].
        if (started.insert(key).second) {
            PyDecRef(slot);
            slot = new PyList();
        }
        slot->AsList()->AddItemInt(row.IsNull(1) ? 0 : row.GetInt(1));
    }
}

PyList* DBResultToPackedRowList(DBResultSet& result)
{
    DBRowDescriptor* desc;
    PyList* rows = PackedRows(result, desc);
    // The rows hold their own references, so the initial one is dropped here. Without rows, this
    // frees the descriptor.
    desc->DecRef();
    return rows;
}

PyTuple* DBResultToPackedRowListTuple(DBResultSet& result)
{
    DBRowDescriptor* desc;
    PyList* rows = PackedRows(result, desc);
    // The tuple takes over the descriptor's initial reference, so there is no DecRef as in
    // DBResultToPackedRowList.
    return NewTuple(desc, rows);
}

CRowSet* DBResultToCRowset(DBResultSet& result)
{
    DBRowDescriptor* desc = new DBRowDescriptor(result);
    // The rowset takes the descriptor over, and its rows are then filled in place.
    CRowSet* rowset = new CRowSet(&desc);
    DBRowView row;
    while (result.GetRow(row))
        FillPackedRow(row, rowset->NewRow());
    return rowset;
}

PyObject* DBRowToKeyVal(const DBRowView& row)
{
    PyDict* args = new PyDict();
    for (uint32_t i = 0; i < row.ColumnCount(); ++i)
        args->SetItemString(row.ColumnName(i), DBColumnToPyRep(row, i));
    return new PyObject("util.KeyVal", args);
}

// Each object carries its own copy of the column names beside its values.
PyObject* DBRowToRow(const DBRowView& row, const char* type)
{
    PyDict* args = new PyDict();
    args->SetItemString("header", ColumnNames(row));
    args->SetItemString("line", RowValues(row));
    return new PyObject(type, args);
}

// Fields are set by position, so the descriptor behind the packed row must list the columns in the
// same order as the row.
void FillPackedRow(const DBRowView& row, PyPackedRow* into)
{
    for (uint32_t i = 0; i < row.ColumnCount(); ++i)
        into->SetField(i, DBColumnToPyRep(row, i));
}

// The packed row takes over one reference to desc. A caller that goes on using the descriptor must
// add one first, as PackedRows does.
PyPackedRow* CreatePackedRow(const DBRowView& row, DBRowDescriptor* desc)
{
    PyPackedRow* packed = new PyPackedRow(desc);
    FillPackedRow(row, packed);
    return packed;
}

// Makes a descriptor for this one row and gives its only reference to the row.
PyPackedRow* DBRowToPackedRow(const DBRowView& row) { return CreatePackedRow(row, new DBRowDescriptor(row)); }
