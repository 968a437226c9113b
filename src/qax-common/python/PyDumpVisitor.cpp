/*
 * Prints a tree of Python values as indented text, with one visit method for each kind of value.
 * PyDumpVisitor decides what is printed and counts lines against a budget, while the log and file
 * classes at the end supply PrintLine and PrintHex. Containers push a prefix, dump the child and
 * pop the prefix again, so a line shows its path through the tree. A visit returns false once the
 * budget is spent, and the callers hand that up to end the walk. Known secrets are replaced by a
 * fixed text.
 */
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
// The largest size_t, which no item index reaches, so nothing is hidden.
const size_t kNoHiddenItem = static_cast<size_t>(-1);

// Dict keys whose values are secrets.
bool IsSecretKey(const PyRep* key)
{
    static const char* const kSecretKeys[] = {"user_password", "user_password_hash", "crypting_sessionkey"};
    const std::string* text = nullptr;
    // The name may come as either kind of string, so both are compared; other kinds of key do not
    // count as secret.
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

PyDumpVisitor::PyDumpVisitor(const char* pfx, bool fullNested)
    : PyPfxVisitor(pfx), mFullHexDump(false), mFullNested(fullNested), mLineBudget(DefaultLineBudget),
      mLinesLeft(DefaultLineBudget), mCut(false)
{
}

// Grants all the lines asked for or none. The first refusal prints the cut line and sets mCut,
// after which requests fail silently, so that line appears once. With 3 lines left, a hex dump of
// 5 prints nothing but the cut line, and the 3 stay unused.
bool PyDumpVisitor::_Take(uint32_t lines)
{
    if (mCut)
        return false;
    if (lines <= mLinesLeft) {
        mLinesLeft -= lines;
        return true;
    }
    mCut = true;
    // Goes through _Line because Print would ask _Take again and, with mCut set, lose the message.
    _Line("%s... dump cut: no more than %u lines ...", CurrentPrefix(), mLineBudget);
    return false;
}

void PyDumpVisitor::_Line(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    PrintLine(fmt, ap);
    va_end(ap);
}

// False means the line was not printed and the dump should stop; visit methods return it straight
// to their caller.
bool PyDumpVisitor::Print(const char* fmt, ...)
{
    if (!_Take(1))
        return false;
    va_list ap;
    va_start(ap, fmt);
    PrintLine(fmt, ap);
    va_end(ap);
    return true;
}

uint32_t PyDumpVisitor::HexLines(uint32_t length, bool full)
{
    // The limited form keeps 62 lines of the head, the cut line and the last line.
    if (!full && length > 1024)
        return 64;
    // Rounds up to rows of 16 bytes: 17 bytes take 2 lines and none take 0. At 1024 bytes both
    // forms need 64 lines; at 1025 the full form needs 65 and the limited one stays at 64.
    return (length + 15) / 16;
}

bool PyDumpVisitor::HexDump(const char* pfx, const uint8_t* data, uint32_t length)
{
    // The whole dump is paid for before its first line, so it is not cut off in the middle. The
    // count has to match what PrintHex writes in the same form.
    if (!_Take(HexLines(length, mFullHexDump)))
        return false;
    PrintHex(pfx, data, length);
    return true;
}

bool PyDumpVisitor::_PrintSecret() { return Print("%s(secret, not shown)", CurrentPrefix()); }

bool PyDumpVisitor::_DumpChild(const PyRep* rep)
{
    if (rep == nullptr)
        return Print("%s(null)", CurrentPrefix());
    // A refusal by _Charge ends the dump in the same way as a spent line budget.
    return _Charge() && rep->visit(*this);
}

template <typename Seq>
bool PyDumpVisitor::_DumpItems(const Seq& items, size_t hiddenIndex)
{
    size_t i = 0;
    for (const PyRep* item : items) {
        // Indexes 0 to 200 are printed, which is 201 items, and then this one line. Its result is
        // normally true, so only this container is cut short and the dump goes on with what
        // follows it.
        if (i > kMaxDumpIndex && !mFullNested)
            return Print("%s  ... truncated ...", CurrentPrefix());
        PushPrefix("  [%2u] ", static_cast<unsigned>(i));
        const bool ok = i == hiddenIndex ? _PrintSecret() : _DumpChild(item);
        // Popped before the result is tested, so pushes and pops stay paired when the dump stops.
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
        if (i > kMaxDumpIndex && !mFullNested)
            return Print("%s  ... truncated ...", CurrentPrefix());
        PushPrefix("  [%2u] Key: ", static_cast<unsigned>(i));
        bool ok = _DumpChild(e.first);
        PopPrefix();
        if (!ok)
            return false;
        PushPrefix("  [%2u] Value: ", static_cast<unsigned>(i));
        // The key decides: its own text is still printed above, and only the value is replaced.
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
    return Print("%sInteger field: %d", CurrentPrefix(), rep->value());
}

bool PyDumpVisitor::VisitLong(const PyLong* rep)
{
    // Uses the label of VisitInteger, so the output does not tell the two kinds apart.
    return Print("%sInteger field: %" PRId64, CurrentPrefix(), rep->value());
}

bool PyDumpVisitor::VisitReal(const PyFloat* rep) { return Print("%sReal field: %f", CurrentPrefix(), rep->value()); }

bool PyDumpVisitor::VisitBoolean(const PyBool* rep)
{
    return Print("%sBoolean field: %s", CurrentPrefix(), rep->value() ? "true" : "false");
}

bool PyDumpVisitor::VisitNone(const PyNone*) { return Print("%s(None)", CurrentPrefix()); }

bool PyDumpVisitor::VisitBuffer(const PyBuffer* rep)
{
    if (!Print("%sBuffer of length %lu:", CurrentPrefix(), static_cast<unsigned long>(rep->size())))
        return false;
    // An empty buffer gets its length line and no hex dump.
    if (rep->size() == 0)
        return true;
    PushPrefix("  ");
    // CurrentPrefix is read after the push, so the hex rows are indented under the length line.
    const bool ok = HexDump(CurrentPrefix(), rep->content().data(), rep->content().size());
    PopPrefix();
    return ok;
}

bool PyDumpVisitor::VisitString(const PyString* rep)
{
    // Text that is not printable is given by length only, which keeps raw bytes out of the output.
    if (IsPrintableString(rep))
        return Print("%sString: '%s'", CurrentPrefix(), rep->content().c_str());
    return Print("%sString: '<binary, len=%lu>'", CurrentPrefix(), static_cast<unsigned long>(rep->content().size()));
}

bool PyDumpVisitor::VisitWString(const PyWString* rep)
{
    if (IsPrintableString(rep))
        return Print("%sWString: '%s'", CurrentPrefix(), rep->content().c_str());
    return Print("%sWstring: '<binary, len=%lu>'", CurrentPrefix(), static_cast<unsigned long>(rep->content().size()));
}

bool PyDumpVisitor::VisitToken(const PyToken* rep)
{
    return Print("%sToken: '%s'", CurrentPrefix(), rep->GetValue().c_str());
}

bool PyDumpVisitor::VisitTuple(const PyTuple* rep)
{
    if (rep->empty())
        return Print("%sTuple: Empty", CurrentPrefix());
    // The size line comes first, and the && skips the items if it did not fit. For a VK command
    // the hidden index is 2, so its key shows as secret.
    return Print("%sTuple: %lu elements", CurrentPrefix(), static_cast<unsigned long>(rep->size())) &&
           _DumpItems(*rep, HiddenTupleItem(*rep));
}

bool PyDumpVisitor::VisitList(const PyList* rep)
{
    if (rep->empty())
        return Print("%sList: Empty", CurrentPrefix());
    return Print("%sList: %lu elements", CurrentPrefix(), static_cast<unsigned long>(rep->size())) &&
           _DumpItems(*rep, kNoHiddenItem);
}

bool PyDumpVisitor::VisitDict(const PyDict* rep)
{
    if (rep->empty())
        return Print("%sDictionary: Empty", CurrentPrefix());
    return Print("%sDictionary: %lu entries", CurrentPrefix(), static_cast<unsigned long>(rep->size())) &&
           _DumpEntries(*rep);
}

bool PyDumpVisitor::VisitObject(const PyObject* rep)
{
    if (!Print("%sObject:", CurrentPrefix()))
        return false;
    PushPrefix("  Type: ");
    bool ok = _DumpChild(rep->GetType());
    PopPrefix();
    if (!ok)
        return false;
    PushPrefix("  Args: ");
    // A null here prints as "(null)", through _DumpChild.
    ok = _DumpChild(rep->GetArgs());
    PopPrefix();
    return ok;
}

bool PyDumpVisitor::VisitObjectEx(const PyObjectEx* rep)
{
    // Tested before anything is printed, since the header, list and dict parts below would show
    // the contents.
    if (dynamic_cast<const PasswordString*>(rep) != nullptr)
        return _PrintSecret();

    if (!Print("%sObjectEx%s:", CurrentPrefix(), rep->isType2() ? " (Type2)" : "") ||
        !Print("%sHeader:", CurrentPrefix()))
        return false;
    // The header, list and dict parts each print their title even when they hold nothing, so the
    // three can be told apart in the output.
    if (rep->header() != nullptr) {
        PushPrefix("  ");
        const bool ok = _DumpChild(rep->header());
        PopPrefix();
        if (!ok)
            return false;
    } else if (!Print("%s  (None)", CurrentPrefix())) {
        return false;
    }

    if (!Print("%sList data:", CurrentPrefix()))
        return false;
    if (rep->list().empty()) {
        if (!Print("%s  Empty", CurrentPrefix()))
            return false;
    } else if (!_DumpItems(rep->list(), kNoHiddenItem)) {
        return false;
    }

    if (!Print("%sDict data:", CurrentPrefix()))
        return false;
    if (rep->dict().empty())
        return Print("%s  Empty", CurrentPrefix());
    return _DumpEntries(rep->dict());
}

bool PyDumpVisitor::VisitPackedRow(const PyPackedRow* rep)
{
    const DBRowDescriptor* desc = rep->header();
    const uint32_t count = desc->GetColumnCount();
    if (!Print("%sPacked Row:", CurrentPrefix()) || !Print("%s column_count=%u", CurrentPrefix(), count))
        return false;
    // Bounded by the columns and by the fields: with 5 columns and 3 fields, entries 0 to 2 are
    // printed while the line above still says 5.
    for (uint32_t i = 0; i < count && i < rep->fields().size(); ++i) {
        PushPrefix("  [%2u] %s: ", i, desc->GetColumnName(i)->content().c_str());
        const PyRep* field = rep->GetField(i);
        // A missing field reads as "(None)" here, not as the "(null)" that _DumpChild would print.
        const bool ok = field == nullptr ? Print("%s(None)", CurrentPrefix()) : _DumpChild(field);
        PopPrefix();
        if (!ok)
            return false;
    }
    return true;
}

bool PyDumpVisitor::VisitSubStruct(const PySubStruct* rep)
{
    if (!Print("%sSubstruct:", CurrentPrefix()))
        return false;
    PushPrefix("  ");
    // The base class walks on into the content; the pushed prefix indents what that prints.
    const bool ok = PyVisitor::VisitSubStruct(rep);
    PopPrefix();
    return ok;
}

bool PyDumpVisitor::VisitSubStream(const PySubStream* rep)
{
    // Read before the base walk, which may decode the stream itself, so the label gives the state
    // the dump found.
    if (!Print("%sSubstream: %s", CurrentPrefix(), rep->GetDecoded() != nullptr ? "from rep" : "from data"))
        return false;
    PushPrefix("  ");
    const bool ok = PyVisitor::VisitSubStream(rep);
    PopPrefix();
    return ok;
}

bool PyDumpVisitor::VisitChecksumedStream(const PyChecksumedStream* rep)
{
    // The checksum is only printed, not compared with the data.
    if (!Print("%sStream With Checksum: 0x%08x", CurrentPrefix(), rep->checksum()))
        return false;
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
    // The base class starts with false. It has to equal mFullHex, because HexLines charges by this
    // flag and PrintHex chooses its form by the other.
    mFullHexDump = fullHex;
}

void PyLogDumpVisitor::PrintLine(const char* fmt, va_list ap)
{
    // Print has already charged the line, so the budget shrinks even while this log type is off.
    if (is_log_enabled(mType))
        LogTypePrintVA(mType, fmt, ap);
}

void PyLogDumpVisitor::PrintHex(const char* pfx, const uint8_t* data, uint32_t length)
{
    // Hex has a log type of its own, so the bytes can be switched off while the text lines stay.
    if (!is_log_enabled(mHexType))
        return;
    if (mFullHex)
        LogTypeHexDumpPrefixed(pfx, mHexType, data, length);
    else
        LogTypeHexDumpPrefixedLimited(pfx, mHexType, data, length);
}

// The file is only written to here; it has to stay open for as long as the visitor dumps.
PyFileDumpVisitor::PyFileDumpVisitor(FILE* file, const char* pfx, bool fullNested, bool fullHex)
    : PyDumpVisitor(pfx, fullNested), mFullHex(fullHex), mFile(file)
{
    mFullHexDump = fullHex;
}

void PyFileDumpVisitor::PrintLine(const char* fmt, va_list ap)
{
    std::vfprintf(mFile, fmt, ap);
    // The formats passed in carry no line end, so it is added here.
    std::fputc('\n', mFile);
}

void PyFileDumpVisitor::PrintHex(const char* pfx, const uint8_t* data, uint32_t length)
{
    // The limited form matches the 64 lines that HexLines charges for more than 1024 bytes.
    if (mFullHex)
        HexDumpToFile(pfx, mFile, data, length);
    else
        HexDumpToFileLimited(pfx, mFile, data, length);
}
