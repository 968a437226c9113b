/*
 * Walks a tree of Python values depth first. Leaf visits return true, while container visits pass
 * their children to _VisitChild in a fixed order and return false as soon as one child does, which
 * ends the walk all the way up. Substreams are decoded on the way when they have not been yet.
 * PyPfxVisitor adds a stack of text prefixes that grow with the depth of the walk.
 */
#include "qax-common/python/PyVisitor.h"

#include <cstdarg>
#include <cstdlib>

#include "common/log/LogNew.h"
#include "common/utils/Misc.h"
#include "qax-common/python/classes/PyDatabase.h"

// Returns false so that a visit can return its result directly. The flag keeps the message to one
// per visitor while the stop travels up.
bool PyVisitor::_Stop()
{
    if (!mWalkStopped)
        sLog.Error("PyVisitor", "Walk stopped: the tree has more values than the walk may visit.");
    mWalkStopped = true;
    return false;
}

bool PyVisitor::VisitInteger(const PyInt*) { return true; }
bool PyVisitor::VisitLong(const PyLong*) { return true; }
bool PyVisitor::VisitReal(const PyFloat*) { return true; }
bool PyVisitor::VisitBoolean(const PyBool*) { return true; }
bool PyVisitor::VisitNone(const PyNone*) { return true; }
bool PyVisitor::VisitBuffer(const PyBuffer*) { return true; }
bool PyVisitor::VisitString(const PyString*) { return true; }
bool PyVisitor::VisitWString(const PyWString*) { return true; }
bool PyVisitor::VisitToken(const PyToken*) { return true; }

bool PyVisitor::VisitTuple(const PyTuple* rep)
{
    for (const PyRep* item : *rep)
        if (!_VisitChild(item))
            return false;
    return true;
}

bool PyVisitor::VisitList(const PyList* rep)
{
    for (const PyRep* item : *rep)
        if (!_VisitChild(item))
            return false;
    return true;
}

bool PyVisitor::VisitDict(const PyDict* rep)
{
    for (const PyDict::Entry& e : *rep)
        if (!_VisitChild(e.first) || !_VisitChild(e.second))
            return false;
    return true;
}

// The type is visited before the arguments, and a false from the type skips the arguments.
bool PyVisitor::VisitObject(const PyObject* rep)
{
    return _VisitChild(rep->GetType()) && _VisitChild(rep->GetArgs());
}

bool PyVisitor::VisitObjectEx(const PyObjectEx* rep)
{
    if (rep->header() != nullptr && !_VisitChild(rep->header()))
        return false;
    for (const PyRep* item : rep->list())
        if (!_VisitChild(item))
            return false;
    for (const PyDict::Entry& e : rep->dict())
        if (!_VisitChild(e.first) || !_VisitChild(e.second))
            return false;
    return true;
}

bool PyVisitor::VisitPackedRow(const PyPackedRow* rep)
{
    if (!_VisitChild(rep->header()))
        return false;
    // A null field is skipped and does not end the walk.
    for (const PyRep* field : rep->fields())
        if (field != nullptr && !_VisitChild(field))
            return false;
    return true;
}

bool PyVisitor::VisitSubStruct(const PySubStruct* rep) { return _VisitChild(rep->sub()); }

namespace {
// Substreams inside decoded substreams, walked on this thread right now. Each level
// is a stream of its own, so the bound keeps hostile nesting off the stack.
const uint32_t kMaxSubStreamNesting = 16;
// Counted per thread and not per visitor, so a second visitor started inside a substream's walk
// goes on from the same depth.
thread_local uint32_t sSubStreamNesting = 0;
}  // namespace

bool PyVisitor::VisitSubStream(const PySubStream* rep)
{
    // With 16 levels open, the 17th is refused, and the false ends the whole walk rather than just
    // this branch.
    if (sSubStreamNesting >= kMaxSubStreamNesting) {
        sLog.Error("PyVisitor", "Substreams nested deeper than %u levels are not walked.", kMaxSubStreamNesting);
        return false;
    }
    if (rep->GetDecoded() == nullptr)
        rep->DecodeData();
    // The count must be lowered again before returning, also when the child fails, or later walks
    // on this thread would start too deep.
    ++sSubStreamNesting;
    const bool ok = _VisitChild(rep->GetDecoded());
    --sSubStreamNesting;
    return ok;
}

bool PyVisitor::VisitChecksumedStream(const PyChecksumedStream* rep) { return _VisitChild(rep->stream()); }

PyPfxVisitor::PyPfxVisitor(const char* pfx) { mPfxStack.push(pfx != nullptr ? pfx : ""); }

PyPfxVisitor::~PyPfxVisitor() {}

// Pushes a copy of the current prefix with the formatted text added. With "  " on top, the format
// "[%u] " and 3 push "  [3] ".
void PyPfxVisitor::PushPrefix(const char* fmt, ...)
{
    char* text = nullptr;
    va_list ap;
    va_start(ap, fmt);
    const int len = qax::vasprintf(&text, fmt, ap);
    va_end(ap);
    // A text too long to format adds nothing, so pushes and pops stay paired.
    std::string pfx = mPfxStack.top();
    // On a negative length text is neither read nor freed.
    if (len >= 0) {
        pfx.append(text, static_cast<size_t>(len));
        std::free(text);
    }
    mPfxStack.push(std::move(pfx));
}

void PyPfxVisitor::PopPrefix()
{
    // The constructor's prefix stays at the bottom, so top() in PushPrefix has an entry to read
    // even after too many pops.
    if (mPfxStack.size() > 1)
        mPfxStack.pop();
}
