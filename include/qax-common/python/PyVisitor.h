#ifndef QAX_QAXCOMMON_PYTHON_PYVISITOR_H
#define QAX_QAXCOMMON_PYTHON_PYVISITOR_H

#include <cstdint>
#include <stack>
#include <string>

#include "qax-common/python/PyRep.h"

// Walks a value tree: one operation per kind. Scalars answer true; containers walk
// their children through the children's own visit and stop at the first false.
//
// A walk has a budget of values: past it the walk stops with false (one error line),
// so no tree makes a walk run without end. The default is far above any tree the
// server builds or accepts from a stream (the reader's own limits are lower).
class PyVisitor
{
public:
    static constexpr uint64_t DefaultWalkBudget = 1u << 24;

    PyVisitor() : mWalkBudget(DefaultWalkBudget), mWalkStopped(false) {}
    virtual ~PyVisitor() {}

    // Values the walk may still visit below its root.
    void SetWalkBudget(uint64_t values) { mWalkBudget = values; }
    // True once the walk ran out of its budget.
    bool WalkStopped() const { return mWalkStopped; }

    virtual bool VisitInteger(const PyInt* rep);
    virtual bool VisitLong(const PyLong* rep);
    virtual bool VisitReal(const PyFloat* rep);
    virtual bool VisitBoolean(const PyBool* rep);
    virtual bool VisitNone(const PyNone* rep);
    virtual bool VisitBuffer(const PyBuffer* rep);
    virtual bool VisitString(const PyString* rep);
    virtual bool VisitWString(const PyWString* rep);
    virtual bool VisitToken(const PyToken* rep);

    virtual bool VisitTuple(const PyTuple* rep);
    virtual bool VisitList(const PyList* rep);
    virtual bool VisitDict(const PyDict* rep);
    virtual bool VisitObject(const PyObject* rep);
    virtual bool VisitObjectEx(const PyObjectEx* rep);
    virtual bool VisitPackedRow(const PyPackedRow* rep);
    virtual bool VisitSubStruct(const PySubStruct* rep);
    // Decodes the substream first; false when it has nothing to visit.
    virtual bool VisitSubStream(const PySubStream* rep);
    virtual bool VisitChecksumedStream(const PyChecksumedStream* rep);

protected:
    // A null child where a value is expected fails the walk.
    bool _VisitChild(const PyRep* rep) { return rep != nullptr && _Charge() && rep->visit(*this); }
    // Counts one more value against the budget; false once it is spent.
    bool _Charge()
    {
        if (mWalkBudget != 0) {
            --mWalkBudget;
            return true;
        }
        return _Stop();
    }

private:
    bool _Stop();

    uint64_t mWalkBudget;
    bool mWalkStopped;
};

// A visitor with a stack of text prefixes for nested output.
class PyPfxVisitor : public PyVisitor
{
public:
    explicit PyPfxVisitor(const char* pfx = "");
    ~PyPfxVisitor() override;

protected:
    const char* CurrentPrefix() const { return mPfxStack.top().c_str(); }
    // Pushes the current prefix followed by the formatted text.
    void PushPrefix(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void PopPrefix();

    std::stack<std::string> mPfxStack;
};

#endif
