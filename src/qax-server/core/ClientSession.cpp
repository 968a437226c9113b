/*
 * Holds the session values of one client as pairs of the value last sent and the current one, in a
 * dictionary keyed by name. Setters change only the current half and mark the set dirty when the
 * value really differs. EncodeChanges writes out the pairs whose halves differ and then makes the
 * last-sent half catch up, so calling it again without a new change yields nothing.
 */
#include "qax-server/core/ClientSession.h"

namespace {

// These readers turn a missing pair, a None or a value of another type into 0 or an empty string,
// so callers of the getters cannot tell those cases apart.
int32_t IntOf(const PyRep* rep) { return rep != nullptr && rep->IsInt() ? rep->AsInt()->value() : 0; }
int64_t LongOf(const PyRep* rep) { return rep != nullptr && rep->IsLong() ? rep->AsLong()->value() : 0; }
std::string StringOf(const PyRep* rep)
{
    return rep != nullptr && rep->IsString() ? rep->AsString()->content() : std::string();
}

}  // namespace

ClientSessionValues::ClientSessionValues() : mValues(new PyDict()), mDirty(false)
{
    // The halves differ from the start, so the first EncodeChanges reports the role even if nobody
    // set it. mDirty is still false at that point.
    mValues->SetItemString("role", NewTuple(new PyNone(), new PyLong(INT64_C(0x4000000000000000))));
}

ClientSessionValues::~ClientSessionValues() { PyDecRef(mValues); }

void ClientSessionValues::SetInt(const char* name, int32_t value) { _Set(name, new PyInt(value)); }
void ClientSessionValues::SetLong(const char* name, int64_t value) { _Set(name, new PyLong(value)); }
void ClientSessionValues::SetString(const char* name, const std::string& value) { _Set(name, new PyString(value)); }
// Stores None rather than removing the pair, so that the clearing itself is reported as a change.
void ClientSessionValues::Clear(const char* name) { _Set(name, new PyNone()); }

int32_t ClientSessionValues::GetCurrentInt(const char* name) const { return IntOf(_GetCurrent(name)); }
int64_t ClientSessionValues::GetCurrentLong(const char* name) const { return LongOf(_GetCurrent(name)); }
std::string ClientSessionValues::GetCurrentString(const char* name) const { return StringOf(_GetCurrent(name)); }
int32_t ClientSessionValues::GetLastInt(const char* name) const { return IntOf(_GetLast(name)); }
int64_t ClientSessionValues::GetLastLong(const char* name) const { return LongOf(_GetLast(name)); }
std::string ClientSessionValues::GetLastString(const char* name) const { return StringOf(_GetLast(name)); }

// Takes over the reference to value in every case: it is either stored in the pair or released.
void ClientSessionValues::_Set(const char* name, PyRep* value)
{
    PyTuple* pair = _GetPair(name);
    if (pair == nullptr) {
        pair = NewTuple(new PyNone(), new PyNone());
        mValues->SetItemString(name, pair);
    }
    // The comparison is with the current half, not the last-sent one. Going from 5 to 7 and back
    // to 5 leaves the set dirty, yet EncodeChanges then finds equal halves and writes nothing.
    if (PySameValue(value, pair->GetItem(1))) {
        PyDecRef(value);
        return;
    }
    pair->SetItem(1, value);
    mDirty = true;
}

void ClientSessionValues::EncodeChanges(PyDict* into)
{
    for (const PyDict::Entry& entry : *mValues) {
        PyTuple* pair = entry.second->AsTuple();
        PyRep* last = pair->GetItem(0);
        PyRep* current = pair->GetItem(1);
        if (PySameValue(last, current))
            continue;
        // The old last-sent reference moves into the change; current is shared.
        PyIncRef(last);
        PyIncRef(current);
        PyIncRef(entry.first);
        into->SetItem(entry.first, NewTuple(last, current));
        // A second reference to current: one went to the change tuple, this one is for slot 0, and
        // slot 1 keeps its own.
        PyIncRef(current);
        pair->SetItem(0, current);
    }
    mDirty = false;
}

PyTuple* ClientSessionValues::_GetPair(const char* name) const
{
    PyRep* pair = mValues->GetItemString(name);
    return pair != nullptr ? pair->AsTuple() : nullptr;
}

PyRep* ClientSessionValues::_GetLast(const char* name) const
{
    const PyTuple* pair = _GetPair(name);
    return pair != nullptr ? pair->GetItem(0) : nullptr;
}

PyRep* ClientSessionValues::_GetCurrent(const char* name) const
{
    const PyTuple* pair = _GetPair(name);
    return pair != nullptr ? pair->GetItem(1) : nullptr;
}
