#ifndef QAX_QAXCOMMON_PYTHON_PYDUMPVISITOR_H
#define QAX_QAXCOMMON_PYTHON_PYDUMPVISITOR_H

#include <cstdint>
#include <cstdio>

#include "common/log/logsys.h"
#include "qax-common/python/PyVisitor.h"

// Prints a tree one line per value, indented by nesting. Without full nesting,
// sequences and dicts are cut after 201 entries. Secrets (password objects, password
// hashes, session keys) are never printed.
class PyDumpVisitor : public PyPfxVisitor
{
public:
    PyDumpVisitor(const char* pfx, bool fullNested);

    bool fullNested() const { return mFullNested; }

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
    // One line of text.
    virtual void Print(const char* fmt, ...) __attribute__((format(printf, 2, 3))) = 0;
    // A hex dump of the bytes, pfx before every line.
    virtual void HexDump(const char* pfx, const uint8_t* data, uint32_t length) = 0;

private:
    template <typename Seq>
    bool _DumpItems(const Seq& items, size_t hiddenIndex);
    bool _DumpEntries(const PyDict& dict);
    // Visits a child under the pushed prefix; a null child prints as such.
    bool _DumpChild(const PyRep* rep);
    bool _PrintSecret();

    const bool mFullNested;
};

class PyLogDumpVisitor : public PyDumpVisitor
{
public:
    PyLogDumpVisitor(LogType type, LogType hexType, const char* pfx = "", bool fullNested = false,
                     bool fullHex = false);

protected:
    void Print(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    void HexDump(const char* pfx, const uint8_t* data, uint32_t length) override;

    const bool mFullHex;
    const LogType mType;
    const LogType mHexType;
};

class PyFileDumpVisitor : public PyDumpVisitor
{
public:
    PyFileDumpVisitor(FILE* file, const char* pfx = "", bool fullNested = false, bool fullHex = false);

protected:
    void Print(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    void HexDump(const char* pfx, const uint8_t* data, uint32_t length) override;

    const bool mFullHex;
    FILE* const mFile;
};

#endif
