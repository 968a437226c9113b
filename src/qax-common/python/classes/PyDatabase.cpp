/*
 * Builds database rows as Python objects: a descriptor lists the columns, a packed row holds one
 * value per column, and a row set gathers rows that share one descriptor. The descriptor keeps its
 * columns inside its own argument tuple, so what is built here is also the object's Python form. A
 * row asks its descriptor to check each value before storing it. Ownership moves by reference
 * count: a row releases its descriptor when it dies, and NewRow adds a reference for that.
 */
#include "qax-common/python/classes/PyDatabase.h"

#include <cstring>

#include "common/database/dbcore.h"
#include "qax-common/python/PyVisitor.h"
#include "qax-common/utils/QAXUtils.h"

namespace {
const char* const kRowDescriptorType = "blue.DBRowDescriptor";
const char* const kRowSetType = "dbutil.CRowset";

// The arguments are a tuple of one item, the column tuple, which starts empty and is filled by
// AddColumn.
PyTuple* NewDescriptorArgs() { return NewTuple(new PyTuple(0)); }
}  // namespace

/************************************************************************/
/* DBRowDescriptor                                                      */
/************************************************************************/
DBRowDescriptor::DBRowDescriptor() : PyObjectEx_Type1(new PyToken(kRowDescriptorType), NewDescriptorArgs(), nullptr) {}

DBRowDescriptor::DBRowDescriptor(const DBResultSet& res) : DBRowDescriptor()
{
    for (uint32_t i = 0; i < res.ColumnCount(); ++i)
        AddColumn(res.ColumnName(i), res.ColumnType(i));
}

DBRowDescriptor::DBRowDescriptor(const DBRowView& row) : DBRowDescriptor()
{
    for (uint32_t i = 0; i < row.ColumnCount(); ++i)
        AddColumn(row.ColumnName(i), row.ColumnType(i));
}

// _GetColumnList and _GetColumn follow the nested tuples without any checks, so the copied object
// must have the full descriptor shape.
DBRowDescriptor::DBRowDescriptor(const PyObjectEx& oth) : PyObjectEx_Type1(oth) { QAX_ASSERT(HasDescriptorShape(oth)); }

// Accepts the header (type token, arguments) with an optional dict as third item. The arguments
// must hold exactly one tuple, whose items are pairs of a string and an int. An empty column tuple
// passes. Each item is tested for null before its kind is asked.
bool DBRowDescriptor::HasDescriptorShape(const PyObjectEx& obj)
{
    if (obj.isType2() || obj.header() == nullptr || !obj.header()->IsTuple())
        return false;
    const PyTuple* header = obj.header()->AsTuple();
    if (header->size() < 2 || header->size() > 3)
        return false;
    const PyRep* type = header->GetItem(0);
    const PyRep* args = header->GetItem(1);
    if (type == nullptr || !type->IsToken() || type->AsToken()->GetValue() != kRowDescriptorType)
        return false;
    if (header->size() == 3 && (header->GetItem(2) == nullptr || !header->GetItem(2)->IsDict()))
        return false;
    if (args == nullptr || !args->IsTuple() || args->AsTuple()->size() != 1)
        return false;
    const PyRep* columns = args->AsTuple()->GetItem(0);
    if (columns == nullptr || !columns->IsTuple())
        return false;
    for (const PyRep* col : *columns->AsTuple()) {
        if (col == nullptr || !col->IsTuple() || col->AsTuple()->size() != 2)
            return false;
        const PyRep* name = col->AsTuple()->GetItem(0);
        const PyRep* dbtype = col->AsTuple()->GetItem(1);
        if (name == nullptr || !name->IsString() || dbtype == nullptr || !dbtype->IsInt())
            return false;
    }
    return true;
}

PyTuple* DBRowDescriptor::_GetColumnList() const { return GetArgs()->GetItem(0)->AsTuple(); }

PyTuple* DBRowDescriptor::_GetColumn(uint32_t index) const { return _GetColumnList()->GetItem(index)->AsTuple(); }

// Appends the pair (name, type). Rows made earlier keep their field count, so add the columns
// before making rows.
void DBRowDescriptor::AddColumn(const char* name, uint32_t type)
{
    PyTuple* col = NewTuple(new PyString(name), new PyInt(static_cast<int32_t>(type)));
    _GetColumnList()->_Append(col);
}

uint32_t DBRowDescriptor::GetColumnCount() const { return static_cast<uint32_t>(_GetColumnList()->size()); }

PyString* DBRowDescriptor::GetColumnName(uint32_t index) const { return _GetColumn(index)->GetItem(0)->AsString(); }

uint32_t DBRowDescriptor::GetColumnType(uint32_t index) const
{
    // Undoes the cast to a signed value made in AddColumn.
    return static_cast<uint32_t>(_GetColumn(index)->GetItem(1)->AsInt()->value());
}

// Returns the first match, or the column count when there is none. That count is no valid index,
// so SetField by name refuses an unknown column without a test of its own. The name must not be
// null.
uint32_t DBRowDescriptor::FindColumn(const char* name) const
{
    // Names are compared by their bytes, so names whose hashes collide stay apart.
    const size_t len = std::strlen(name);
    const uint32_t count = GetColumnCount();
    for (uint32_t i = 0; i < count; ++i) {
        const std::string& col = GetColumnName(i)->content();
        if (col.size() == len && std::memcmp(col.data(), name, len) == 0)
            return i;
    }
    return count;
}

bool DBRowDescriptor::VerifyValue(uint32_t index, const PyRep* value) const
{
    // The range test comes first, so that GetColumnType is not asked for a column that does not
    // exist.
    return index < GetColumnCount() && DBTYPE_IsCompatible(GetColumnType(index), value);
}

/************************************************************************/
/* PyPackedRow                                                          */
/************************************************************************/
PyPackedRow::PyPackedRow(DBRowDescriptor* header)
    : PyRep(PyTypePackedRow), mHeader(header), mFields(new PyList(header->GetColumnCount()))
{
}

// The row owns one reference to its header, handed over by whoever constructs it.
PyPackedRow::~PyPackedRow()
{
    mHeader->DecRef();
    mFields->DecRef();
}

// Takes over the value in either case: a refused value is released here, so after a false the
// caller must not touch it unless it holds another reference.
bool PyPackedRow::SetField(uint32_t index, PyRep* value)
{
    if (index >= mFields->size() || !mHeader->VerifyValue(index, value)) {
        PyDecRef(value);
        return false;
    }
    mFields->SetItem(index, value);
    return true;
}

bool PyPackedRow::SetField(const char* colName, PyRep* value)
{
    return SetField(mHeader->FindColumn(colName), value);
}

/************************************************************************/
/* CRowSet                                                              */
/************************************************************************/
namespace {
// Moves the descriptor into the keywords under "header" and nulls the caller's pointer, which
// leaves the caller nothing to release. The descriptor must not be null.
PyDict* RowSetKeywords(DBRowDescriptor** rowDescPtr)
{
    DBRowDescriptor* rowDesc = *rowDescPtr;
    QAX_ASSERT(rowDesc);
    PyDict* keywords = new PyDict();
    keywords->SetItemString("header", rowDesc);
    *rowDescPtr = nullptr;
    return keywords;
}
}  // namespace

CRowSet::CRowSet(DBRowDescriptor** rowDesc) : PyObjectEx_Type2(NewTuple(new PyToken(kRowSetType)), RowSetKeywords(rowDesc))
{
}

DBRowDescriptor* CRowSet::_GetRowDesc() const
{
    PyRep* r = FindKeyword("header");
    QAX_ASSERT(r);
    // The cast relies on the constructor having stored a DBRowDescriptor under "header"; putting
    // another object there would break NewRow.
    return static_cast<DBRowDescriptor*>(r->AsObjectEx());
}

PyPackedRow* CRowSet::NewRow()
{
    DBRowDescriptor* desc = _GetRowDesc();
    // The new row releases its header when destroyed, so it needs a reference besides the one in
    // the keywords.
    desc->IncRef();
    PyPackedRow* row = new PyPackedRow(desc);
    list().AddItem(row);
    // No reference is added for the caller: the row belongs to the set's list, and the pointer
    // serves to fill in the fields.
    return row;
}
