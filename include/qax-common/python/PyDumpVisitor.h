#ifndef QAX_QAXCOMMON_PYTHON_PYDUMPVISITOR_H
#define QAX_QAXCOMMON_PYTHON_PYDUMPVISITOR_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "common/log/logsys.h"
#include "qax-common/python/PyVisitor.h"

// Prints a tree one line per value, indented by nesting. Without full nesting,
// sequences and dicts are cut after 201 entries. Secrets (password objects, password
// hashes, session keys) are never printed.
//
// A dump writes at most its budget of lines (hex dump lines included): then one line
// says so and the dump stops with false, so a small tree whose values are shared many
// times over cannot write without end.
class PyDumpVisitor : public PyPfxVisitor
{
public:
    static constexpr uint32_t DefaultLineBudget = 1000;

    PyDumpVisitor(const char* pfx, bool fullNested);

    bool fullNested() const { return mFullNested; }
    void SetLineBudget(uint32_t lines) { mLineBudget = mLinesLeft = lines; }
    // True once the dump ran out of its line budget.
    bool Cut() const { return mCut; }

    bool VisitInteger(const PyInt* rep) override;
    bool VisitLong(const PyLong* rep) override;
    bool VisitReal(const PyFloat* rep) override;
    bool VisitBoolean(const PyBool* rep) override;
    bool VisitNone(const PyNone* rep) override;
    bool VisitBuffer(const PyBuffer* rep) override;
    bool VisitString(const PyString* rep) override;
    bool VisitWString(const PyWString* rep) override;
    bool VisitToken(const PyToken* rep) override;

    bool VisitTuple(const PyTuple* rep) override;
    bool VisitList(const PyList* rep) override;
    bool VisitDict(const PyDict* rep) override;
    bool VisitObject(const PyObject* rep) override;
    bool VisitObjectEx(const PyObjectEx* rep) override;
    bool VisitPackedRow(const PyPackedRow* rep) override;
    bool VisitSubStruct(const PySubStruct* rep) override;
    bool VisitSubStream(const PySubStream* rep) override;
    bool VisitChecksumedStream(const PyChecksumedStream* rep) override;

protected:
    // One line of text, counted against the budget; false (nothing written) once the
    // budget is spent.
    bool Print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // A hex dump of the bytes, pfx before every line; counted like its lines (all
    // of them when mFullHexDump, else the cut form's).
    bool HexDump(const char* pfx, const uint8_t* data, uint32_t length);
    // The writers of the two forms.
    virtual void PrintLine(const char* fmt, va_list ap) = 0;
    virtual void PrintHex(const char* pfx, const uint8_t* data, uint32_t length) = 0;
    // Lines a hex dump of length bytes takes.
    static uint32_t HexLines(uint32_t length, bool full);

private:
    // False once the budget cannot take lines more; the first time, the cut line.
    bool _Take(uint32_t lines);
    void _Line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    template <typename Seq>
    bool _DumpItems(const Seq& items, size_t hiddenIndex);
    bool _DumpEntries(const PyDict& dict);
    // Visits a child under the pushed prefix; a null child prints as such.
    bool _DumpChild(const PyRep* rep);
    bool _PrintSecret();

protected:
    // Whether buffers are dumped whole (the forms set it).
    bool mFullHexDump;

private:
    const bool mFullNested;
    uint32_t mLineBudget;
    uint32_t mLinesLeft;
    bool mCut;
};

class PyLogDumpVisitor : public PyDumpVisitor
{
public:
    PyLogDumpVisitor(LogType type, LogType hexType, const char* pfx = "", bool fullNested = false,
                     bool fullHex = false);

protected:
    void PrintLine(const char* fmt, va_list ap) override;
    void PrintHex(const char* pfx, const uint8_t* data, uint32_t length) override;

    const bool mFullHex;
    const LogType mType;
    const LogType mHexType;
};

class PyFileDumpVisitor : public PyDumpVisitor
{
public:
    PyFileDumpVisitor(FILE* file, const char* pfx = "", bool fullNested = false, bool fullHex = false);

protected:
    void PrintLine(const char* fmt, va_list ap) override;
    void PrintHex(const char* pfx, const uint8_t* data, uint32_t length) override;

    const bool mFullHex;
    FILE* const mFile;
};

#endif
