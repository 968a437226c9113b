#include "qax-common/python/PyDumpVisitor.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "qax-common/python/classes/PyDatabase.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"

namespace {
// Entries of more than this index are cut unless the dump is fully nested.
const size_t kMaxDumpIndex = 200;
const size_t kNoHiddenItem = static_cast<size_t>(-1);

// Dict keys whose values are secrets.
bool IsSecretKey(const PyRep* key)
{
    static const char* const kSecretKeys[] = {"user_password", "user_password_hash", "crypting_sessionkey"};
    const std::string* text = nullptr;
    if (key->IsString())
        text = &key->AsString()->content();
    else if (key->IsWString())
        text = &key->AsWString()->content();
    if (text == nullptr)
        return false;
    for (const char* secret : kSecretKeys)
        if (*text == secret)
            return true;
    return false;
}

// The VIP-key command (None, "VK", key) carries its key as item 2.
size_t HiddenTupleItem(const PyTuple& t)
{
    if (t.size() == 3 && t.GetItem(0) != nullptr && t.GetItem(0)->IsNone() && t.GetItem(1) != nullptr &&
        t.GetItem(1)->IsString() && t.GetItem(1)->AsString()->content() == "VK")
        return 2;
    return kNoHiddenItem;
}
}  // namespace

PyDumpVisitor::PyDumpVisitor(const char* pfx, bool fullNested) : PyPfxVisitor(pfx), mFullNested(fullNested) {}

bool PyDumpVisitor::_PrintSecret()
{
    Print("%s(secret, not shown)", CurrentPrefix());
    return true;
}

bool PyDumpVisitor::_DumpChild(const PyRep* rep)
{
    if (rep == nullptr) {
        Print("%s(null)", CurrentPrefix());
        return true;
    }
    return rep->visit(*this);
}

template <typename Seq>
bool PyDumpVisitor::_DumpItems(const Seq& items, size_t hiddenIndex)
{
    size_t i = 0;
    for (const PyRep* item : items) {
        if (i > kMaxDumpIndex && !mFullNested) {
            Print("%s  ... truncated ...", CurrentPrefix());
            break;
        }
        PushPrefix("  [%2u] ", static_cast<unsigned>(i));
        const bool ok = i == hiddenIndex ? _PrintSecret() : _DumpChild(item);
        PopPrefix();
        if (!ok)
            return false;
        ++i;
    }
    return true;
}

bool PyDumpVisitor::_DumpEntries(const PyDict& dict)
{
    size_t i = 0;
    for (const PyDict::Entry& e : dict) {
        if (i > kMaxDumpIndex && !mFullNested) {
            Print("%s  ... truncated ...", CurrentPrefix());
            break;
        }
        PushPrefix("  [%2u] Key: ", static_cast<unsigned>(i));
        bool ok = _DumpChild(e.first);
        PopPrefix();
        if (!ok)
            return false;
        PushPrefix("  [%2u] Value: ", static_cast<unsigned>(i));
        ok = IsSecretKey(e.first) ? _PrintSecret() : _DumpChild(e.second);
        PopPrefix();
        if (!ok)
            return false;
        ++i;
    }
    return true;
}

bool PyDumpVisitor::VisitInteger(const PyInt* rep)
{
    Print("%sInteger field: %d", CurrentPrefix(), rep->value());
    return true;
}

bool PyDumpVisitor::VisitLong(const PyLong* rep)
{
    Print("%sInteger field: %" PRId64, CurrentPrefix(), rep->value());
    return true;
}

bool PyDumpVisitor::VisitReal(const PyFloat* rep)
{
    Print("%sReal field: %f", CurrentPrefix(), rep->value());
    return true;
}

bool PyDumpVisitor::VisitBoolean(const PyBool* rep)
{
    Print("%sBoolean field: %s", CurrentPrefix(), rep->value() ? "true" : "false");
    return true;
}

bool PyDumpVisitor::VisitNone(const PyNone*)
{
    Print("%s(None)", CurrentPrefix());
    return true;
}

bool PyDumpVisitor::VisitBuffer(const PyBuffer* rep)
{
    Print("%sBuffer of length %lu:", CurrentPrefix(), static_cast<unsigned long>(rep->size()));
    if (rep->size() > 0) {
        PushPrefix("  ");
        HexDump(CurrentPrefix(), rep->content().data(), rep->content().size());
        PopPrefix();
    }
    return true;
}

bool PyDumpVisitor::VisitString(const PyString* rep)
{
    if (IsPrintableString(rep))
        Print("%sString: '%s'", CurrentPrefix(), rep->content().c_str());
    else
        Print("%sString: '<binary, len=%lu>'", CurrentPrefix(), static_cast<unsigned long>(rep->content().size()));
    return true;
}

bool PyDumpVisitor::VisitWString(const PyWString* rep)
{
    if (IsPrintableString(rep))
        Print("%sWString: '%s'", CurrentPrefix(), rep->content().c_str());
    else
        Print("%sWstring: '<binary, len=%lu>'", CurrentPrefix(), static_cast<unsigned long>(rep->content().size()));
    return true;
}

bool PyDumpVisitor::VisitToken(const PyToken* rep)
{
    Print("%sToken: '%s'", CurrentPrefix(), rep->GetValue().c_str());
    return true;
}

bool PyDumpVisitor::VisitTuple(const PyTuple* rep)
{
    if (rep->empty()) {
        Print("%sTuple: Empty", CurrentPrefix());
        return true;
    }
    Print("%sTuple: %lu elements", CurrentPrefix(), static_cast<unsigned long>(rep->size()));
    return _DumpItems(*rep, HiddenTupleItem(*rep));
}

bool PyDumpVisitor::VisitList(const PyList* rep)
{
    if (rep->empty()) {
        Print("%sList: Empty", CurrentPrefix());
        return true;
    }
    Print("%sList: %lu elements", CurrentPrefix(), static_cast<unsigned long>(rep->size()));
    return _DumpItems(*rep, kNoHiddenItem);
}

bool PyDumpVisitor::VisitDict(const PyDict* rep)
{
    if (rep->empty()) {
        Print("%sDictionary: Empty", CurrentPrefix());
        return true;
    }
    Print("%sDictionary: %lu entries", CurrentPrefix(), static_cast<unsigned long>(rep->size()));
    return _DumpEntries(*rep);
}

bool PyDumpVisitor::VisitObject(const PyObject* rep)
{
    Print("%sObject:", CurrentPrefix());
    PushPrefix("  Type: ");
    bool ok = _DumpChild(rep->GetType());
    PopPrefix();
    if (!ok)
        return false;
    PushPrefix("  Args: ");
    ok = _DumpChild(rep->GetArgs());
    PopPrefix();
    return ok;
}

bool PyDumpVisitor::VisitObjectEx(const PyObjectEx* rep)
{
    if (dynamic_cast<const PasswordString*>(rep) != nullptr)
        return _PrintSecret();

    Print("%sObjectEx%s:", CurrentPrefix(), rep->isType2() ? " (Type2)" : "");
    Print("%sHeader:", CurrentPrefix());
    if (rep->header() != nullptr) {
        PushPrefix("  ");
        const bool ok = rep->header()->visit(*this);
        PopPrefix();
        if (!ok)
            return false;
    } else {
        Print("%s  (None)", CurrentPrefix());
    }

    Print("%sList data:", CurrentPrefix());
    if (rep->list().empty())
        Print("%s  Empty", CurrentPrefix());
    else if (!_DumpItems(rep->list(), kNoHiddenItem))
        return false;

    Print("%sDict data:", CurrentPrefix());
    if (rep->dict().empty()) {
        Print("%s  Empty", CurrentPrefix());
        return true;
    }
    return _DumpEntries(rep->dict());
}

bool PyDumpVisitor::VisitPackedRow(const PyPackedRow* rep)
{
    const DBRowDescriptor* desc = rep->header();
    const uint32_t count = desc->GetColumnCount();
    Print("%sPacked Row:", CurrentPrefix());
    Print("%s column_count=%u", CurrentPrefix(), count);
    for (uint32_t i = 0; i < count && i < rep->fields().size(); ++i) {
        PushPrefix("  [%2u] %s: ", i, desc->GetColumnName(i)->content().c_str());
        const PyRep* field = rep->GetField(i);
        bool ok = true;
        if (field == nullptr)
            Print("%s(None)", CurrentPrefix());
        else
            ok = field->visit(*this);
        PopPrefix();
        if (!ok)
            return false;
    }
    return true;
}

bool PyDumpVisitor::VisitSubStruct(const PySubStruct* rep)
{
    Print("%sSubstruct:", CurrentPrefix());
    PushPrefix("  ");
    const bool ok = PyVisitor::VisitSubStruct(rep);
    PopPrefix();
    return ok;
}

bool PyDumpVisitor::VisitSubStream(const PySubStream* rep)
{
    Print("%sSubstream: %s", CurrentPrefix(), rep->GetDecoded() != nullptr ? "from rep" : "from data");
    PushPrefix("  ");
    const bool ok = PyVisitor::VisitSubStream(rep);
    PopPrefix();
    return ok;
}

bool PyDumpVisitor::VisitChecksumedStream(const PyChecksumedStream* rep)
{
    Print("%sStream With Checksum: 0x%08x", CurrentPrefix(), rep->checksum());
    PushPrefix("  ");
    const bool ok = PyVisitor::VisitChecksumedStream(rep);
    PopPrefix();
    return ok;
}

/************************************************************************/
/* Log and file forms                                                   */
/************************************************************************/
PyLogDumpVisitor::PyLogDumpVisitor(LogType type, LogType hexType, const char* pfx, bool fullNested, bool fullHex)
    : PyDumpVisitor(pfx, fullNested), mFullHex(fullHex), mType(type), mHexType(hexType)
{
}

void PyLogDumpVisitor::Print(const char* fmt, ...)
{
    if (!is_log_enabled(mType))
        return;
    va_list ap;
    va_start(ap, fmt);
    LogTypePrintVA(mType, fmt, ap);
    va_end(ap);
}

void PyLogDumpVisitor::HexDump(const char* pfx, const uint8_t* data, uint32_t length)
{
    if (!is_log_enabled(mHexType))
        return;
    if (mFullHex)
        LogTypeHexDumpPrefixed(pfx, mHexType, data, length);
    else
        LogTypeHexDumpPrefixedLimited(pfx, mHexType, data, length);
}

PyFileDumpVisitor::PyFileDumpVisitor(FILE* file, const char* pfx, bool fullNested, bool fullHex)
    : PyDumpVisitor(pfx, fullNested), mFullHex(fullHex), mFile(file)
{
}

void PyFileDumpVisitor::Print(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(mFile, fmt, ap);
    va_end(ap);
    std::fputc('\n', mFile);
}

void PyFileDumpVisitor::HexDump(const char* pfx, const uint8_t* data, uint32_t length)
{
    if (mFullHex)
        HexDumpToFile(pfx, mFile, data, length);
    else
        HexDumpToFileLimited(pfx, mFile, data, length);
}
