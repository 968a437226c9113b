/*
 * Logs chat channel data without the channel password. Both functions build a copy that lacks the
 * password item, dump it and release it, leaving the caller's value unchanged. The copies share
 * their items with the original, so each item gets a reference of its own before it goes in. A
 * value without the expected shape is dumped as it is.
 */
#include "qax-common/packets/ChatExtra.h"

#include <string>

namespace {
// Place of the password in a row of the channel list.
const size_t kChannelRowPasswordIndex = 6;

// A new list of the row's items (shared) without the one at index.
PyList* _ListWithout(const PyList& row, size_t index)
{
    PyList* out = new PyList();
    for (size_t i = 0; i < row.size(); ++i) {
        // With index 6, a row of 8 items gives 7: items 0 to 5, then item 7.
        if (i == index)
            continue;
        // AddItem takes over a reference; without this one, releasing the copy would take away the
        // row's own.
        PyIncRef(row.GetItem(i));
        out->AddItem(row.GetItem(i));
    }
    return out;
}

// Index of the String column in a header list, or -1.
ptrdiff_t _ColumnIndex(const PyRep* header, const char* column)
{
    if (header == nullptr || !header->IsList())
        return -1;
    const PyList& names = *header->AsList();
    for (size_t i = 0; i < names.size(); ++i) {
        const PyRep* name = names.GetItem(i);
        if (name != nullptr && name->IsString() && name->AsString()->content() == column)
            return static_cast<ptrdiff_t>(i);
    }
    return -1;
}

void _DumpAndRelease(PyRep* copy, LogType type, const char* pfx)
{
    copy->Dump(type, pfx);
    // Frees the copied containers; the shared items live on in the original.
    PyDecRef(copy);
}
}  // namespace

void ChatDumpChannelRows(LogType type, const char* pfx, const PyRep* value)
{
    if (!value->IsList()) {
        value->Dump(type, pfx);
        return;
    }
    PyList* rows = new PyList();
    for (PyRep* row : *value->AsList()) {
        // A row needs at least 7 items to have one at index 6; shorter rows are shared whole.
        if (row != nullptr && row->IsList() && row->AsList()->size() > kChannelRowPasswordIndex) {
            rows->AddItem(_ListWithout(*row->AsList(), kChannelRowPasswordIndex));
        } else {
            PyIncRef(row);
            rows->AddItem(row);
        }
    }
    _DumpAndRelease(rows, type, pfx);
}

void ChatDumpChannelInfoRow(LogType type, const char* pfx, const PyRep* value)
{
    const PyDict* args = nullptr;
    if (value->IsObject() && value->AsObject()->GetArgs() != nullptr && value->AsObject()->GetArgs()->IsDict())
        args = value->AsObject()->GetArgs()->AsDict();
    // The column's place is looked up in the header here, not fixed as in the channel list.
    const ptrdiff_t password = args != nullptr ? _ColumnIndex(args->GetItemString("header"), "password") : -1;
    const PyRep* line = args != nullptr ? args->GetItemString("line") : nullptr;
    if (password < 0 || line == nullptr || !line->IsList()) {
        value->Dump(type, pfx);
        return;
    }
    PyDict* copy = new PyDict();
    for (const PyDict::Entry& entry : *args) {
        PyIncRef(entry.first);
        // Compared by address, which picks out the very entry found above. The header is kept
        // whole, so the dumped line is one item shorter than it, and items after the password sit
        // one place earlier than their column names.
        if (entry.second == line) {
            copy->SetItem(entry.first, _ListWithout(*line->AsList(), static_cast<size_t>(password)));
        } else {
            PyIncRef(entry.second);
            copy->SetItem(entry.first, entry.second);
        }
    }
    PyString* typeName = value->AsObject()->GetType();
    // The new object takes over this reference along with copy, and releasing it drops both.
    PyIncRef(typeName);
    _DumpAndRelease(new PyObject(typeName, copy), type, pfx);
}
