// Writes one file per seed stream into the folder given as the only argument.
#include <cstdio>
#include <string>
#include <vector>

#include "common/database/dbcore.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-common/python/classes/PyExceptions.h"

namespace {

// Three rows vary the values so that one seed covers several cases: quantity is 0, then 2^33 and
// 2^34, singleton is true only in row 1, and customInfo is empty only in row 2.
PyRep* RowSet()
{
    DBRowDescriptor* desc = new DBRowDescriptor();
    desc->AddColumn("itemID", DBTYPE_I4);
    desc->AddColumn("singleton", DBTYPE_BOOL);
    desc->AddColumn("quantity", DBTYPE_I8);
    desc->AddColumn("customInfo", DBTYPE_WSTR);
    desc->AddColumn("flag", DBTYPE_UI1);
    desc->AddColumn("damage", DBTYPE_R8);
    desc->AddColumn("volume", DBTYPE_R4);
    desc->AddColumn("contraband", DBTYPE_BOOL);
    CRowSet* rs = new CRowSet(&desc);
    for (int i = 0; i < 3; ++i) {
        PyPackedRow* row = rs->NewRow();
        row->SetField("itemID", new PyInt(140000000 + i));
        row->SetField("singleton", new PyBool(i == 1));
        row->SetField("quantity", new PyLong(int64_t(i) << 33));
        row->SetField("customInfo", new PyWString(std::string(i == 2 ? "" : "info")));
        row->SetField("flag", new PyInt(4 + i));
        row->SetField("damage", new PyFloat(i * 0.5));
        row->SetField("volume", new PyFloat(2.5));
        // A null in each row of a BOOL column, beside singleton, which has a real value in each
        // row.
        row->SetField("contraband", new PyNone());
    }
    return rs;
}

// Puts containers inside containers: a tuple holding an object around a dictionary, and an
// extended object with its own list and dictionary parts.
PyRep* Nested()
{
    PyDict* d = new PyDict();
    d->SetItemString("header", new PyList());
    // 3000000000 is above the 32-bit signed maximum of 2147483647, so it needs PyLong.
    d->SetItemString("lines", NewTuple(new PyInt(-1), new PyLong(3000000000LL)));
    d->SetItem(new PyInt(40000), new PyFloat(1.5));
    PyObjectEx* ex = new PyObjectEx_Type2(NewTuple(new PyToken("dbutil.CRowset")), nullptr);
    ex->list().AddItem(new PyString("abc"));
    ex->dict().SetItem(new PyString("k"), new PyBool(false));
    return NewTuple("util.Rowset", new PyObject("util.KeyVal", d), ex);
}

// Each element carries a reference that the caller must release. The position decides the file
// name in main: PyInt(0) becomes seed-0 and the UserError, the 24th value, seed-23.
std::vector<PyRep*> Values()
{
    std::vector<PyRep*> v = {
        new PyInt(0), new PyInt(127), new PyInt(40000), new PyLong(int64_t(1) << 40), new PyLong(-3000000000LL),
        new PyFloat(1.5), new PyFloat(0.0), new PyString("util.Rowset"), new PyString("a"),
        new PyString("hello world"), new PyWString(std::string("h\xC3\xA9llo")), new PyToken("blue.DBRowDescriptor"),
        new PyBuffer(size_t(40), uint8_t(7)), new PyNone(), new PyBool(true), new PyList(), new PyDict(),
        NewTuple("a", "b", "c"), Nested(), RowSet(), new PySubStream(Nested()), new PySubStruct(NewTuple(int64_t(5))),
        new GPSTransportClosed("LoginAuthFailed"), new UserError("CustomError"),
    };
    return v;
}

// fclose stands on the left of the && so the file is closed even after a short write. Its result
// counts because buffered bytes may reach the disk only then.
bool WriteFile(const std::string& path, const uint8_t* data, size_t len)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, len, f) == len;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Exits with 2 for wrong usage, 1 if any seed failed and 0 otherwise. The folder must already
// exist, since fopen creates files but no folders.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int n = 0;
    bool ok = true;
    for (PyRep* rep : Values()) {
        Buffer out;
        // The call comes before && ok, here and below, so an earlier failure never skips later
        // seeds but still shows in the exit code.
        ok = Marshal(rep, out) && ok;
        ok = WriteFile(dir + "/seed-" + std::to_string(n++), out.data(), out.size()) && ok;
        rep->DecRef();
    }

    // A deflated stream: a large row set.
    PyList* big = new PyList();
    // RowSet is called anew each time, giving 400 separate trees with 1200 rows in all, well over
    // the 8192-byte threshold passed to MarshalDeflate.
    for (int i = 0; i < 400; ++i)
        big->AddItem(RowSet());
    Buffer deflated;
    ok = MarshalDeflate(big, deflated, 8192) && ok;
    ok = WriteFile(dir + "/seed-deflated", deflated.data(), deflated.size()) && ok;
    big->DecRef();

    // Forms the writer never uses: save slots and UTF-16 text.
    const uint8_t saved[] = {0x7E, 1, 0, 0, 0, 0x14, 2, 0x53, 2, 'h', 'i', 0x1B, 1, 1, 0, 0, 0};
    // These bytes go to disk as they stand, without passing through Marshal.
    ok = WriteFile(dir + "/seed-saved", saved, sizeof(saved)) && ok;
    const uint8_t ucs2[] = {0x7E, 0, 0, 0, 0, 0x2C, 0x12, 2, 0x41, 0, 0xE9, 0, 0x29, 0x3D, 0xD8};
    ok = WriteFile(dir + "/seed-ucs2", ucs2, sizeof(ucs2)) && ok;
    return ok ? 0 : 1;
}
