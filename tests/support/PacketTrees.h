#ifndef QAX_TESTS_SUPPORT_PACKETTREES_H
#define QAX_TESTS_SUPPORT_PACKETTREES_H

// Small value-tree builders and log capture for the message class tests.

#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"

namespace qaxtest {

// Tiny tree builders; every node returned carries one reference for the caller.
inline PyRep* I(int32_t v) { return new PyInt(v); }
inline PyRep* Lg(int64_t v) { return new PyLong(v); }
inline PyRep* R(double v) { return new PyFloat(v); }
inline PyRep* S(const char* v) { return new PyString(v); }
inline PyRep* W(const char* v) { return new PyWString(std::string(v)); }
inline PyRep* Tk(const char* v) { return new PyToken(v); }
inline PyRep* N() { return new PyNone(); }
inline PyRep* B(bool v) { return new PyBool(v); }
inline PyTuple* T(std::initializer_list<PyRep*> items)
{
    PyTuple* t = new PyTuple(items.size());
    size_t i = 0;
    for (PyRep* r : items)
        t->SetItem(i++, r);
    return t;
}
inline PyList* L(std::initializer_list<PyRep*> items)
{
    PyList* l = new PyList();
    for (PyRep* r : items)
        l->AddItem(r);
    return l;
}
inline PyDict* D(std::initializer_list<std::pair<PyRep*, PyRep*>> items)
{
    PyDict* d = new PyDict();
    for (const auto& kv : items)
        d->SetItem(kv.first, kv.second);
    return d;
}
inline PyRep* Obj(const char* type, PyRep* args) { return new PyObject(type, args); }
inline PyRep* SS(PyRep* inner) { return new PySubStream(inner); }

// Python-like text of a tree, for comparing encodes.
inline std::string Repr(const PyRep* r)
{
    if (r == nullptr)
        return "NULL";
    if (r->IsInt())
        return std::to_string(r->AsInt()->value());
    if (r->IsLong())
        return std::to_string(r->AsLong()->value()) + "L";
    if (r->IsFloat())
        return std::to_string(r->AsFloat()->value());
    if (r->IsBool())
        return r->AsBool()->value() ? "True" : "False";
    if (r->IsNone())
        return "None";
    if (r->IsString())
        return "'" + r->AsString()->content() + "'";
    if (r->IsWString())
        return "u'" + r->AsWString()->content() + "'";
    if (r->IsToken())
        return "Token:" + r->AsToken()->GetValue();
    if (r->IsBuffer())
        return "Buffer[" + std::to_string(r->AsBuffer()->size()) + "]";
    auto seq = [](const auto& items, const char* open, const char* close) {
        std::string s = open;
        bool first = true;
        for (const PyRep* it : items) {
            s += (first ? "" : ", ") + Repr(it);
            first = false;
        }
        return s + close;
    };
    if (r->IsTuple())
        return seq(*r->AsTuple(), "(", ")");
    if (r->IsList())
        return seq(*r->AsList(), "[", "]");
    if (r->IsDict()) {
        std::string s = "{";
        bool first = true;
        for (const auto& kv : *r->AsDict()) {
            s += (first ? "" : ", ") + Repr(kv.first) + ": " + Repr(kv.second);
            first = false;
        }
        return s + "}";
    }
    if (r->IsObject())
        return "Object(" + Repr(r->AsObject()->GetType()) + ", " + Repr(r->AsObject()->GetArgs()) + ")";
    if (r->IsSubStream()) {
        r->AsSubStream()->DecodeData();
        return "SubStream(" + Repr(r->AsSubStream()->GetDecoded()) + ")";
    }
    if (r->IsSubStruct())
        return "SubStruct(" + Repr(r->AsSubStruct()->sub()) + ")";
    return r->TypeName();
}

// The first bind string ("N=888444:<id>") in a text, or "".
inline std::string BindStrIn(const std::string& text)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex("N=888444:[0-9]+")) ? m.str() : "";
}

// Every text of a tree, '|'-separated (a refusal's message, whatever the object's shape).
inline std::string Texts(const PyRep* r)
{
    if (r == nullptr)
        return "";
    if (r->IsString())
        return r->AsString()->content() + "|";
    if (r->IsWString())
        return r->AsWString()->content() + "|";
    std::string t;
    if (r->IsTuple())
        for (const PyRep* i : *r->AsTuple())
            t += Texts(i);
    else if (r->IsList())
        for (const PyRep* i : *r->AsList())
            t += Texts(i);
    else if (r->IsDict())
        for (const auto& kv : *r->AsDict())
            t += Texts(kv.first) + Texts(kv.second);
    else if (r->IsObject())
        t += Texts(r->AsObject()->GetType()) + Texts(r->AsObject()->GetArgs());
    else if (r->IsObjectEx())
        t += Texts(r->AsObjectEx()->header()) + Texts(&r->AsObjectEx()->list()) + Texts(&r->AsObjectEx()->dict());
    return t;
}

// The log lines printed while fn runs, without time and tag (typed) or time and kind (console).
template <typename Fn>
inline std::vector<std::string> Logged(Fn fn)
{
    // The console log's own start-up lines stay out of the capture.
    LogNew::get();
    testing::internal::CaptureStdout();
    fn();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    // A typed line starts "HH:MM:SS [tag] ", a console line "HH:MM:SS K ".
    const std::regex head("^\\d\\d:\\d\\d:\\d\\d (\\[[^\\]]*\\]|[LEWSD]) ");
    size_t p = 0, q;
    while ((q = out.find('\n', p)) != std::string::npos) {
        lines.push_back(std::regex_replace(out.substr(p, q - p), head, ""));
        p = q + 1;
    }
    return lines;
}

// Borrowing decode of a tree into a fresh object: the one failure line (or "" on success).
template <typename C>
std::string DecodeFailure(PyRep* in)
{
    const auto lines = Logged([&] {
        C c;
        c.Decode(in);
    });
    PyDecRef(in);
    return lines.empty() ? "" : lines.back();
}

// Encode of c: the tree's text and the warnings logged.
struct EncodeResult {
    std::string tree;
    std::vector<std::string> warnings;
};
template <typename C>
EncodeResult Encoded(const C& c)
{
    PyRep* out = nullptr;
    EncodeResult res;
    res.warnings = Logged([&] { out = c.Encode(); });
    res.tree = Repr(out);
    PyDecRef(out);
    return res;
}

// Borrowing decode of a tree into c (which must succeed), then its encode; the tree is released.
template <typename C>
EncodeResult Reencoded(C& c, PyRep* in)
{
    bool ok = false;
    const auto failure = Logged([&] { ok = c.Decode(in); });
    PyDecRef(in);
    EXPECT_TRUE(ok) << (failure.empty() ? std::string() : failure.back());
    return Encoded(c);
}

}  // namespace qaxtest

#endif
