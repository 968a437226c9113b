/*
 * Checks the marshal format from both ends: value trees are written and compared as hex text, and
 * streams built by hand are read and compared as values or as log text. The helpers at the top add
 * or strip the 5-byte header, 0x7E and a four-byte count of saved elements, so that most tables
 * show element bytes alone. Many tests close the circle by writing what was read and comparing the
 * bytes. Values are reference counted: a container takes over the reference it is given, and the
 * test releases the root. Failures are reported on stdout, which is why tests capture it around
 * calls that should fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/database/dbcore.h"
#include "common/network/Deflate.h"
#include "qax-common/marshal/MarshalStringTable.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {

// Takes ints so that numbers and character literals can stand in one list without narrowing
// errors. Just the low eight bits of a value are kept.
Buffer Bytes(const std::vector<int>& bytes)
{
    Buffer b;
    for (int v : bytes)
        b.Append<uint8_t>(static_cast<uint8_t>(v));
    return b;
}

std::string Hex(const Buffer& b, uint32_t from = 0)
{
    std::string r;
    // Room for two digits, a space and the terminating zero. The last byte is printed without the
    // space, so expected texts need no trailing blank.
    char buf[4];
    for (uint32_t i = from; i < b.size(); ++i) {
        std::snprintf(buf, sizeof(buf), i + 1 < b.size() ? "%02X " : "%02X", b[i]);
        r += buf;
    }
    return r;
}

// The element bytes of a marshalled value (after the 5-byte stream header).
std::string ElementHex(PyRep* rep)
{
    // Takes over the caller's reference and releases it, so a test can pass a new value directly
    // but must not use it afterwards. The header check also shows that the writer saved no
    // elements, because the count is 0.
    Buffer b;
    EXPECT_TRUE(Marshal(rep, b));
    rep->DecRef();
    EXPECT_EQ("7E 00 00 00 00", Hex(Buffer(b.data(), b.data() + 5)));
    return Hex(b, 5);
}

// Reads a stream given as its element bytes (with an empty save table).
PyRep* ReadElementBytes(const std::vector<int>& element)
{
    std::vector<int> all = {0x7E, 0, 0, 0, 0};
    all.insert(all.end(), element.begin(), element.end());
    return Unmarshal(Bytes(all));
}

std::string Captured(PyRep*& result, const std::vector<int>& element)
{
    // Reading happens between capture and release so that the reader's messages come back as the
    // return value. The value read is handed out through result, and the caller has to release it.
    testing::internal::CaptureStdout();
    result = ReadElementBytes(element);
    return testing::internal::GetCapturedStdout();
}

PyString* StringOfLength(size_t n) { return new PyString(std::string(n, 'x')); }

TEST(MarshalWriter, ElementBytes)
{
    // An ObjectEx has no counts: its list part and its dict part each end with 2D. Here the list
    // is empty, so the bytes are 22, the header None (01), 2D, key "k" (0F 6B), value 2 (06 02)
    // and 2D. The key comes before the value, the reverse of a plain Dict, where {"a": 5} is 16
    // 01, then 06 05, then 0F 61.
    PyObjectEx* objex = new PyObjectEx(false, new PyNone());
    objex->dict().SetItem(new PyString("k"), new PyInt(2));
    PyDict* dict = new PyDict();
    dict->SetItemString("a", new PyInt(5));
    PyList* two = new PyList();
    two->AddItemInt(1);
    two->AddItemInt(2);
    PyList* one = new PyList();
    one->AddItemInt(0);

    // The writer picks the shortest integer form among those it uses: -1, 0 and 1 have opcodes of
    // their own, 127 takes one byte, 128 two and 40000 four, low byte first. A Long with a small
    // value is written like an Integer, so its type is not kept. 2^32 goes out with a length byte
    // and five bytes, but 3000000000 and -(2^40) take the full eight. -0.0 equals zero and is
    // written as 0B, which drops the sign.
    const struct {
        PyRep* rep;
        const char* hex;
    } cases[] = {
        {new PyInt(0), "08"},
        {new PyInt(-1), "07"},
        {new PyInt(1), "09"},
        {new PyInt(127), "06 7F"},
        {new PyInt(128), "05 80 00"},
        {new PyInt(-129), "05 7F FF"},
        {new PyInt(40000), "04 40 9C 00 00"},
        {new PyLong(1), "09"},
        {new PyLong(-200), "05 38 FF"},
        {new PyLong(3000000000LL), "03 00 5E D0 B2 00 00 00 00"},
        {new PyLong(int64_t(1) << 32), "2F 05 00 00 00 00 01"},
        {new PyLong(int64_t(1) << 40), "2F 06 00 00 00 00 00 01"},
        {new PyLong((int64_t(1) << 56) + (int64_t(1) << 32)), "03 00 00 00 00 01 00 00 01"},
        {new PyLong(-(int64_t(1) << 40)), "03 00 00 00 00 00 FF FF FF"},
        {new PyFloat(-0.0), "0B"},
        {new PyFloat(1.5), "0A 00 00 00 00 00 00 F8 3F"},
        {new PyBool(true), "1F"},
        {new PyBool(false), "20"},
        {new PyNone(), "01"},
        {new PyBuffer(size_t(2), uint8_t(0xAA)), "0D 02 AA AA"},
        {new PyString(""), "0E"},
        {new PyString("a"), "0F 61"},
        {new PyString("util.Rowset"), "11 51"},
        {new PyString("abc"), "13 03 61 62 63"},
        {new PyWString(std::string()), "28"},
        {new PyWString(std::string("\xC3\xA9")), "2E 02 C3 A9"},
        {new PyToken("abc"), "02 03 61 62 63"},
        {new PyTuple(0), "24"},
        {NewTuple(new PyInt(0)), "25 08"},
        {NewTuple(new PyInt(0), new PyInt(1)), "2C 08 09"},
        {NewTuple("a", "b", "c"), "14 03 0F 61 0F 62 0F 63"},
        {new PyList(), "26"},
        {one, "27 08"},
        {two, "15 02 09 06 02"},
        {dict, "16 01 06 05 0F 61"},
        {new PyObject("a", new PyInt(1)), "17 0F 61 09"},
        {new PyObjectEx_Type2(new PyTuple(0), nullptr), "23 2C 24 16 00 2D 2D"},
        {objex, "22 01 2D 0F 6B 06 02 2D"},
        {new PySubStruct(new PyNone()), "19 01"},
        {new PySubStream(new PyInt(1)), "2B 06 7E 00 00 00 00 09"},
    };
    // ElementHex releases the value, so the table's trees are freed as the loop goes and cannot be
    // used after it.
    for (const auto& c : cases)
        EXPECT_EQ(c.hex, ElementHex(c.rep)) << c.hex;

    Buffer whole;
    PyRep* tuple = NewTuple("abc", new PyNone(), new PyNone());
    // Replaces two items of a finished tuple before writing. The expected bytes hold the new
    // values, 09 and then "abc", with the untouched None (01) at the end.
    tuple->AsTuple()->SetItem(0, new PyInt(1));
    tuple->AsTuple()->SetItem(1, new PyString("abc"));
    ASSERT_TRUE(Marshal(tuple, whole));
    EXPECT_EQ("7E 00 00 00 00 14 03 09 13 03 61 62 63 01", Hex(whole));
    tuple->DecRef();
}

TEST(MarshalWriter, SizesAndFailures)
{
    // A length up to 254 fits in one byte. FF announces a four-byte length, so 255 itself needs
    // the long form: FF, then FF 00 00 00. Comparing find with 0 checks the start of the text
    // without writing out hundreds of x bytes.
    EXPECT_EQ(0u, ElementHex(StringOfLength(254)).find("13 FE 78"));
    EXPECT_EQ(0u, ElementHex(StringOfLength(255)).find("13 FF FF 00 00 00 78"));

    Buffer out;
    // The null value is refused before the header is written, so the caller's buffer stays empty.
    EXPECT_FALSE(Marshal(nullptr, out));
    EXPECT_EQ(0u, out.size());

    // A substream with nothing to write fails the whole stream.
    PyRep* bad = NewTuple(new PySubStream(static_cast<PyRep*>(nullptr)));
    EXPECT_FALSE(Marshal(bad, out));
    bad->DecRef();

    // Tokens of 255 bytes or more are refused.
    testing::internal::CaptureStdout();
    // 254 is the longest token accepted, the largest length that does not collide with the FF used
    // for long lengths. It is written as 02 FE and then the text.
    PyToken* longToken = new PyToken(std::string(255, 't'));
    EXPECT_FALSE(Marshal(longToken, out));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("too long"));
    longToken->DecRef();
    PyToken* okToken = new PyToken(std::string(254, 't'));
    EXPECT_EQ(0u, ElementHex(okToken).find("02 FE 74"));
}

TEST(MarshalWriter, SubStreamEncodesOnce)
{
    // The bytes do not exist until EncodeData is called. The second call must leave the first
    // buffer in place, which comparing the pointers shows; a pointer taken from data() stays good
    // across repeated calls.
    PySubStream* ss = new PySubStream(new PyInt(5));
    EXPECT_EQ(nullptr, ss->data());
    ss->EncodeData();
    ASSERT_NE(nullptr, ss->data());
    EXPECT_EQ("7E 00 00 00 00 06 05", Hex(ss->data()->content()));
    const PyBuffer* first = ss->data();
    ss->EncodeData();
    EXPECT_EQ(first, ss->data());
    ss->DecRef();
}

// Zero packing through the writer: a packed row of I1 columns lays its bytes out as given.
std::string PackedFixedPart(const std::vector<int>& bytes)
{
    // One-byte columns make the fixed part equal to the input bytes, with no alignment or
    // reordering to think about. The descriptor passes to the row, so releasing the row frees
    // both.
    DBRowDescriptor* desc = new DBRowDescriptor();
    for (size_t i = 0; i < bytes.size(); ++i)
        desc->AddColumn(("c" + std::to_string(i)).c_str(), DBTYPE_UI1);
    PyPackedRow* row = new PyPackedRow(desc);
    for (size_t i = 0; i < bytes.size(); ++i)
        row->SetField(static_cast<uint32_t>(i), new PyInt(bytes[i]));
    Buffer out;
    EXPECT_TRUE(Marshal(row, out));
    // Header, opcode, then the descriptor element; the fixed part follows it.
    Buffer descBytes;
    // The descriptor is written on its own just to learn its length. Its stream has a 5-byte
    // header that the embedded copy lacks, hence the subtraction below.
    Marshal(row->header(), descBytes);
    row->DecRef();
    // The returned text begins with the length of the packed bytes, followed by the packed bytes
    // themselves.
    return Hex(out, 5 + 1 + (descBytes.size() - 5));
}

// A control byte describes two runs, low nibble first, and the literal bytes of both runs follow
// it. A nibble n below 8 means 8 - n literal bytes; from 8 up it means n - 7 zeros.
TEST(MarshalWriter, ZeroPacking)
{
    // Trace of {1, 0, 2}: 87 is one literal (7), the 01 behind it, and one zero (8); the second 87
    // is the literal 02 and a zero that just fills the unused nibble. Runs stop at 8, so nine
    // zeros after the 5 become F7 05 78 07: eight zeros in the first control byte, one in the
    // second. Eight and nine zeros both pack to 8F, so the packed form does not carry its own
    // length; the reader has to know it from the descriptor.
    const struct {
        std::vector<int> in;
        const char* packed;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "0A 70 01 02 03 04 05 06 07 08 09"},
        {{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, "04 F7 05 78 07"},
        {{1, 0, 2}, "04 87 01 87 02"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "01 8F"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, "01 8F"},
        {std::vector<int>(16, 0), "01 FF"},
        {std::vector<int>(17, 0), "02 FF 88"},
        {{0}, "01 88"},
        {{}, "00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.packed, PackedFixedPart(c.in));
}

TEST(MarshalWriter, DeflateThreshold)
{
    // Stream = 5 header bytes + opcode + 5 size bytes + content.
    for (uint32_t total : {8191u, 8192u}) {
        // The content is far longer than 254 bytes, so its size takes the FF form of five bytes.
        // With header and opcode that makes the 11 bytes subtracted here.
        PyBuffer* value = new PyBuffer(size_t(total - 11), uint8_t(0x33));
        Buffer out(4, 0xEE);  // a length placeholder stays in front
        ASSERT_TRUE(MarshalDeflate(value, out, 8192));
        EXPECT_EQ(0xEE, out[3]);
        // The stream proper starts after the placeholder. Copying it out also proves that the
        // compressed result was appended and did not replace the four bytes in front.
        const Buffer body(out.data() + 4, out.data() + out.size());
        if (total == 8191) {
            EXPECT_EQ(8191u, body.size());
            EXPECT_EQ(0x7E, body[0]);
        } else {
            EXPECT_TRUE(IsDeflated(body));
            EXPECT_LT(body.size(), 200u);
        }
        // InflateUnmarshal is used for both sizes, so it must accept a plain stream as well as a
        // compressed one.
        PyRep* back = InflateUnmarshal(body);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(total - 11, back->AsBuffer()->size());
        back->DecRef();
        value->DecRef();
    }
    // A failed write leaves the two bytes that were there and adds none.
    Buffer out(2, 1);
    EXPECT_FALSE(MarshalDeflate(nullptr, out, 8192));
    EXPECT_EQ(2u, out.size());
}

TEST(MarshalReader, Examples)
{
    PyRep* r = ReadElementBytes({0x08});
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0, r->AsInt()->value());
    r->DecRef();

    testing::internal::CaptureStdout();
    // Calls Unmarshal directly because the helper would put a correct header byte in front.
    EXPECT_EQ(nullptr, Unmarshal(Bytes({0x7D, 0, 0, 0, 0, 0x08})));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Invalid stream received (header byte 0x7D)."));

    // A null log means that the messages are not checked. The upper bits of an opcode are flags:
    // 0x81 is None with an unknown flag, which is reported and otherwise ignored. A string table
    // index outside 1 to 195 yields a placeholder text instead of a failure. For 0x2F the length
    // decides the type: up to four bytes give an Integer, five to eight a Long, and nine are
    // handed over as a Buffer. UTF-16 input is converted, so D83D DE00 becomes one four-byte
    // character, while the bytes after 0x2E are taken as they are.
    const struct {
        std::vector<int> element;
        PyRepType type;
        const char* value;  // text of a string kind, or the number
        const char* log;
    } cases[] = {
        {{0x81}, PyTypeNone, "", "Encountered flagUnknown in header 0x81."},
        {{0x02, 3, 'a', 'b', 'c'}, PyTypeToken, "abc", nullptr},
        {{0x10, 0}, PyTypeString, "", nullptr},
        {{0x13, 0xFF, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}, PyTypeString, "hello", nullptr},
        {{0x11, 1}, PyTypeString, "*corpid", nullptr},
        {{0x11, 0}, PyTypeString, "Invalid String Table Item 0", "String Table Item 0 is out of range!"},
        {{0x11, 0xC4}, PyTypeString, "Invalid String Table Item 196", "String Table Item 196 is out of range!"},
        {{0x12, 2, 0x41, 0, 0xE9, 0}, PyTypeWString, "A\xC3\xA9", nullptr},
        {{0x12, 2, 0x3D, 0xD8, 0x00, 0xDE}, PyTypeWString, "\xF0\x9F\x98\x80", nullptr},
        {{0x29, 0x41, 0}, PyTypeWString, "A", nullptr},
        {{0x2E, 2, 0xFF, 0xFE}, PyTypeWString, "\xFF\xFE", nullptr},
        {{0x2F, 4, 0xFF, 0xFF, 0xFF, 0xFF}, PyTypeInt, "-1", nullptr},
        {{0x2F, 0}, PyTypeInt, "0", nullptr},
        {{0x2F, 5, 0, 0, 0, 0, 1}, PyTypeLong, "4294967296", nullptr},
        {{0x2F, 8, 0, 0, 0, 0, 0, 0, 0, 0x80}, PyTypeLong, "-9223372036854775808", nullptr},
        {{0x2F, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, PyTypeBuffer, "\x01\x02\x03\x04\x05\x06\x07\x08\x09", nullptr},
        {{0x05, 0x38, 0xFF}, PyTypeInt, "-200", nullptr},
        {{0x06, 0x80}, PyTypeInt, "-128", nullptr},
        {{0x03, 0, 0x5E, 0xD0, 0xB2, 0, 0, 0, 0}, PyTypeLong, "3000000000", nullptr},
        {{0x09, 0xAA, 0xBB}, PyTypeInt, "1", nullptr},  // trailing bytes are ignored
    };
    for (const auto& c : cases) {
        PyRep* rep = nullptr;
        const std::string log = Captured(rep, c.element);
        // Ends the test on null, since the type check and the conversions below go through the
        // pointer.
        ASSERT_NE(nullptr, rep) << c.value << log;
        EXPECT_EQ(c.type, rep->GetType()) << c.value;
        // Stays empty for None, which matches none of the branches and is expected as "".
        std::string got;
        if (rep->IsString())
            got = rep->AsString()->content();
        else if (rep->IsWString())
            got = rep->AsWString()->content();
        else if (rep->IsToken())
            got = rep->AsToken()->GetValue();
        else if (rep->IsBuffer())
            got = std::string(reinterpret_cast<const char*>(rep->AsBuffer()->content().data()), rep->AsBuffer()->size());
        else if (rep->IsInt())
            got = std::to_string(rep->AsInt()->value());
        else if (rep->IsLong())
            got = std::to_string(rep->AsLong()->value());
        // The expected text is a C string, so a value with a zero byte in it could not be
        // described in this table.
        EXPECT_EQ(c.value, got);
        if (c.log != nullptr) {
            EXPECT_NE(std::string::npos, log.find(c.log)) << log;
        }
        rep->DecRef();
    }

    // A dict entry is stored with the value first: 01 is the None, and 0F 'a' is the key it
    // belongs to.
    PyRep* d = ReadElementBytes({0x16, 1, 0x01, 0x0F, 'a'});
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(1u, d->AsDict()->size());
    EXPECT_TRUE(d->AsDict()->GetItemString("a")->IsNone());
    d->DecRef();
}

TEST(MarshalReader, SaveSlots)
{
    // 0x53 is the string opcode 0x13 with the save flag 0x40, and 0x1B 1 refers to slot 1. The
    // header announces one saved element, and the stream ends with one four-byte slot number per
    // saved element, here 1, which says where the first saved element goes.
    PyRep* r = Unmarshal(Bytes({0x7E, 1, 0, 0, 0, 0x14, 2, 0x53, 2, 'h', 'i', 0x1B, 1, 1, 0, 0, 0}));
    ASSERT_NE(nullptr, r);
    PyTuple* t = r->AsTuple();
    ASSERT_EQ(2u, t->size());
    EXPECT_EQ("hi", t->GetItem(0)->AsString()->content());
    EXPECT_EQ(t->GetItem(0), t->GetItem(1));
    // One reference for each tuple position. The reader's own slot table must have let go of the
    // string by now, or it would never be freed.
    EXPECT_EQ(2u, t->GetItem(0)->GetRefCount());
    r->DecRef();

    // 0x41 keeps None in the next slot; a slot entry of 0 keeps nothing.
    r = Unmarshal(Bytes({0x7E, 1, 0, 0, 0, 0x2C, 0x41, 0x1B, 1, 1, 0, 0, 0}));
    ASSERT_NE(nullptr, r);
    EXPECT_TRUE(r->AsTuple()->GetItem(1)->IsNone());
    r->DecRef();

    // A reference fails when no slots were announced, when it comes before anything was saved in
    // its slot, and when the slot entry was 0. Too many save flags and a slot number above the
    // count fail as well. The count is compared with what the stream can hold: nine entries need
    // 36 bytes and five are left. For 4294967295, the size in bytes would not even fit in 32 bits.
    const struct {
        std::vector<int> stream;
        const char* log;
    } failures[] = {
        {{0x7E, 0, 0, 0, 0, 0x1B, 1}, "Save slot 1 is out of range"},
        {{0x7E, 1, 0, 0, 0, 0x2C, 0x1B, 1, 0x01, 1, 0, 0, 0}, "SavedStreamElement: Got invalid stored object."},
        {{0x7E, 1, 0, 0, 0, 0x2C, 0x41, 0x1B, 1, 0, 0, 0, 0}, "SavedStreamElement: Got invalid stored object."},
        {{0x7E, 1, 0, 0, 0, 0x2C, 0x41, 0x41, 1, 0, 0, 0}, "Save flag with no save slot left."},
        {{0x7E, 1, 0, 0, 0, 0x41, 5, 0, 0, 0}, "Save slot 5 is out of range (1..1)."},
        {{0x7E, 9, 0, 0, 0, 0x01, 0, 0, 0, 0}, "Invalid save count 9"},
        {{0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "Invalid save count 4294967295"},
    };
    for (const auto& f : failures) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(nullptr, Unmarshal(Bytes(f.stream))) << f.log;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, log.find(f.log)) << log;
    }
}

TEST(MarshalReader, HostileInputFails)
{
    // 300 one-element tuples around a None, well past the nesting limit; DepthLimitAtItsEdge tests
    // the exact border.
    std::vector<int> deep(300, 0x25);
    deep.push_back(0x01);
    // Counts are checked against the bytes left, since an element takes at least one byte; the log
    // shows a count of 2147483647 refused with nothing left to read. Half a surrogate pair fails
    // whether it is the first half (D83D) or the second (DC00). A packed row needs a real row
    // descriptor in front: None is refused, and so is an ObjectEx named "abc".
    const struct {
        std::vector<int> element;
        const char* log;
    } cases[] = {
        {{0x0C}, "Invalid opcode encountered."},
        {{0x2D}, "Invalid opcode encountered."},
        {{0x3F}, "Invalid opcode encountered."},
        {{}, "Unexpected end of stream"},
        {{0x04, 1, 2}, "Unexpected end of stream"},
        {{0x13, 5, 'a'}, "Unexpected end of stream"},
        {{0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "List: count 2147483647 is larger than the 0 bytes left."},
        {{0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "Tuple: count 4294967295"},
        {{0x16, 3, 1, 1}, "Dict: count 3"},
        {{0x12, 0xFF, 0, 0, 0, 0x40}, "Ucs2String: count 1073741824"},
        {{0x29, 0x3D, 0xD8}, "invalid UTF-16"},
        {{0x12, 2, 0x00, 0xDC, 0x41, 0}, "invalid UTF-16"},
        {{0x17, 0x09, 0x01}, "Object: Expected 'String' as type, got 'Integer'."},
        {{0x22, 0x01, 0x2D, 0x0F, 'k'}, "Unexpected end of stream"},
        {{0x22, 0x01, 0x09}, "Unexpected end of stream"},
        {{0x2A, 0x01, 0x00}, "PackedRow: the header (None) is not a row descriptor."},
        {{0x2A, 0x22, 0x2C, 0x02, 3, 'a', 'b', 'c', 0x24, 0x2D, 0x2D, 0x00},
         "PackedRow: the header (ObjectEx) is not a row descriptor."},
        {deep, "Elements nested deeper than 128 levels."},
    };
    for (const auto& c : cases) {
        PyRep* rep = nullptr;
        const std::string log = Captured(rep, c.element);
        EXPECT_EQ(nullptr, rep) << c.log;
        PyDecRef(rep);
        EXPECT_NE(std::string::npos, log.find(c.log)) << c.log << " / " << log;
    }

    // These calls log their complaints too. The output is captured to keep it out of the test log
    // and is then dropped.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, Unmarshal(Buffer()));
    EXPECT_EQ(nullptr, InflateUnmarshal(Bytes({0x78, 0x01, 0x02})));
    testing::internal::GetCapturedStdout();
}

TEST(MarshalReader, SharedValuesCannotExpandWithoutBound)
{
    // Level k is (level k-1, level k-1), the second a reference to the saved first:
    // 2^40 values in a few hundred bytes.
    const int levels = 40;
    std::vector<int> s = {0x7E, levels, 0, 0, 0};
    // The tuples are opened from the outside in, so level k gets slot 41 - k: the outermost, level
    // 40, is in slot 1 and the innermost, level 1, in slot 40.
    for (int i = 0; i < levels; ++i)
        s.push_back(0x6C);  // TwoTuple | flagSave; the outermost takes slot 1
    // Both items of the innermost tuple. Level 1 is complete after them and may be referred to.
    s.push_back(0x01);
    s.push_back(0x01);
    // Closes the tuples from the inside out. For k = 2 the second item refers to slot 40, which is
    // level 1; for k = 40 it refers to slot 2, which is level 39. A reference thus points at a
    // tuple that is already finished.
    for (int k = 2; k <= levels; ++k) {
        s.push_back(0x1B);
        s.push_back(42 - k);  // level k-1 sits in slot 41-(k-1)
    }
    // The table at the end gives the j-th saved element slot j, which makes the numbering above
    // hold.
    for (int j = 1; j <= levels; ++j)
        s.insert(s.end(), {j, 0, 0, 0});
    testing::internal::CaptureStdout();
    PyRep* r = Unmarshal(Bytes(s));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, r);
    PyDecRef(r);
    // The stream has just 40 tuples and 2 Nones of its own, so this message can only appear if
    // values reached through a reference are counted again at each use.
    EXPECT_NE(std::string::npos, log.find("more than 1048576 values")) << log;
}

TEST(MarshalReader, DepthLimitAtItsEdge)
{
    // depth containers around None: 127 of them are 128 levels, the most allowed.
    const struct {
        // The bytes in open start one level, those in close finish it. A dict needs the second
        // part because its key, 09, follows the value that holds the deeper levels. An object has
        // its type name "o" in front of the arguments, so nothing is left to write after them.
        const char* what;
        std::vector<int> open;
        std::vector<int> close;
    } kinds[] = {
        {"tuple", {0x25}, {}},
        {"list", {0x27}, {}},
        {"dict value", {0x16, 1}, {0x09}},
        {"object arguments", {0x17, 0x10, 1, 'o'}, {}},
    };
    for (const auto& k : kinds) {
        for (int depth : {127, 128}) {
            std::vector<int> element;
            for (int i = 0; i < depth; ++i)
                element.insert(element.end(), k.open.begin(), k.open.end());
            element.push_back(0x01);
            for (int i = 0; i < depth; ++i)
                element.insert(element.end(), k.close.begin(), k.close.end());
            PyRep* rep = nullptr;
            const std::string log = Captured(rep, element);
            // Both checks use the depth as the condition: 127 must give a value without the
            // message, and 128 must give no value and the message.
            EXPECT_EQ(depth == 127, rep != nullptr) << k.what << " " << depth;
            EXPECT_EQ(depth == 128, log.find("Elements nested deeper than 128 levels.") != std::string::npos)
                << k.what << " " << depth << ": " << log;
            PyDecRef(rep);
        }
    }
}

TEST(MarshalReader, RepeatedLeavesShareANodeAndWriteBackAlike)
{
    // Texts of every length around the shared ones' limit, pairs that differ in one
    // byte only, table entries, small and large integers, None and the booleans; each
    // twice, the second time after all the others.
    std::vector<std::string> texts = {"", "a", "ab", "abc", "aXc", "abcd", "abcde", "abcdefgh", "abcdefghi",
                                      "abcdefghXjklmnop", "abcdefghYjklmnop", "abcdefghijklmnopq",
                                      "abcdefghijklmnopX"};
    // Puts several hundred other texts between the two readings of a text, so the long list is
    // checked for equal content and not for shared nodes.
    for (int i = 0; i < 300; ++i)
        texts.push_back("item " + std::to_string(i));
    PyList* once = new PyList();
    for (const std::string& t : texts)
        once->AddItem(new PyString(t));
    // The list type is spelled out because the elements are pointers to different classes, from
    // which no common type could be deduced.
    for (PyRep* leaf : std::initializer_list<PyRep*>{new PyString("itemID"), new PyString("util.Row"), new PyInt(-1),
                                                     new PyInt(0), new PyInt(58), new PyInt(59), new PyInt(-128),
                                                     new PyInt(100000), new PyNone(), new PyBool(true),
                                                     new PyBool(false)})
        once->AddItem(leaf);
    const size_t n = once->size();
    // The copy is extended with the same items once more. AddItem takes over a reference, so each
    // item gets one first; after that, releasing once leaves the items alive in twice.
    PyList* twice = new PyList(*once);
    for (size_t i = 0; i < n; ++i) {
        PyRep* item = once->GetItem(i);
        item->IncRef();
        twice->AddItem(item);
    }
    once->DecRef();
    Buffer bytes;
    ASSERT_TRUE(Marshal(twice, bytes));
    twice->DecRef();

    PyRep* back = Unmarshal(bytes);
    ASSERT_NE(nullptr, back);
    const PyList* list = back->AsList();
    ASSERT_EQ(2 * n, list->size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i], list->GetItem(i)->AsString()->content());
        EXPECT_EQ(texts[i], list->GetItem(n + i)->AsString()->content());
    }
    // Table entries, integers -1..58 and the booleans are one node each; None is not.
    for (size_t i = texts.size(); i < n; ++i) {
        // Values that are not Integers count as 0 here, which puts the table entries and booleans
        // in the shared range; None is ruled out separately. Of the integers, -1, 0 and 58 are
        // expected to be shared, and 59, -128 and 100000 are not.
        const int64_t v = list->GetItem(i)->IsInt() ? list->GetItem(i)->AsInt()->value() : 0;
        const bool shared = !list->GetItem(i)->IsNone() && v >= -1 && v <= 58;
        EXPECT_EQ(shared, list->GetItem(i) == list->GetItem(n + i)) << i;
        EXPECT_TRUE(PySameValue(list->GetItem(i), list->GetItem(n + i))) << i;
    }
    Buffer again;
    ASSERT_TRUE(Marshal(back, again));
    // Sharing nodes in memory must not show in the output: repeated nodes are written out in full,
    // without save flags or references.
    EXPECT_EQ(Hex(bytes), Hex(again));
    back->DecRef();

    // A text of up to 16 bytes read again next is the same node; a longer one is not.
    for (const std::string& t : texts) {
        // The writer gets two separate nodes, so a shared node after reading is the reader's
        // doing. The texts of 16 and 17 letters stand on either side of the limit.
        PyRep* pair = NewTuple(new PyString(t), new PyString(t));
        Buffer b;
        ASSERT_TRUE(Marshal(pair, b));
        pair->DecRef();
        PyRep* r = Unmarshal(b);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(t.size() <= 16, r->AsTuple()->GetItem(0) == r->AsTuple()->GetItem(1)) << t;
        EXPECT_EQ(t, r->AsTuple()->GetItem(1)->AsString()->content());
        r->DecRef();
    }

    // A dict whose keys are one node: the later value wins.
    PyRep* d = ReadElementBytes({0x16, 2, 0x08, 0x10, 1, 'k', 0x09, 0x10, 1, 'k'});
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(1u, d->AsDict()->size());
    EXPECT_EQ(1, d->AsDict()->GetItemString("k")->AsInt()->value());
    d->DecRef();
}

TEST(MarshalReader, DictKeysReadAgainFollowTheKeyRules)
{
    // Two entries (value, key) whose keys are written alike: each None read is a key of
    // its own, as every None made in the server is; equal values are one key.
    const struct {
        const char* what;
        std::vector<int> element;
        size_t size;
    } cases[] = {
        {"two Nones", {0x16, 2, 0x08, 0x01, 0x09, 0x01}, 2},
        {"two tuples of None", {0x16, 2, 0x08, 0x25, 0x01, 0x09, 0x25, 0x01}, 2},
        {"two Integers", {0x16, 2, 0x08, 0x06, 7, 0x09, 0x06, 7}, 1},
        {"two Trues", {0x16, 2, 0x08, 0x1F, 0x09, 0x1F}, 1},
        {"two tuples of a text", {0x16, 2, 0x08, 0x25, 0x0F, 'k', 0x09, 0x25, 0x0F, 'k'}, 1},
    };
    for (const auto& c : cases) {
        PyRep* d = ReadElementBytes(c.element);
        ASSERT_NE(nullptr, d) << c.what;
        EXPECT_EQ(c.size, d->AsDict()->size()) << c.what;
        Buffer again;
        EXPECT_TRUE(Marshal(d, again)) << c.what;
        d->DecRef();
        // What is read writes back entry for entry.
        if (c.size == 2) {
            std::vector<int> all = {0x7E, 0, 0, 0, 0};
            all.insert(all.end(), c.element.begin(), c.element.end());
            EXPECT_EQ(Hex(Bytes(all)), Hex(again)) << c.what;
        }
    }
}

TEST(MarshalReader, SubStreamsDecodeOnDemand)
{
    // 2B is followed by the length 6 and a complete stream with a header of its own. Reading the
    // outer stream keeps those bytes unread until DecodeData is called.
    PyRep* r = ReadElementBytes({0x2B, 6, 0x7E, 0, 0, 0, 0, 0x09});
    ASSERT_NE(nullptr, r);
    PySubStream* ss = r->AsSubStream();
    EXPECT_EQ(nullptr, ss->GetDecoded());
    ss->DecodeData();
    ASSERT_NE(nullptr, ss->GetDecoded());
    const PyRep* decoded = ss->GetDecoded();
    // A second call keeps the tree from the first, so pointers into it stay good.
    ss->DecodeData();
    EXPECT_EQ(decoded, ss->GetDecoded());
    r->DecRef();

    // DecodeData does not inflate.
    Buffer stream;
    PyRep* v = new PyInt(1);
    Marshal(v, stream);
    v->DecRef();
    Buffer deflated;
    ASSERT_TRUE(DeflateBuffer(stream, deflated));
    // Built from ready bytes, not from a value. They are compressed, so the header byte is wrong
    // for the decoder and the result stays null.
    PySubStream* dss = new PySubStream(new PyBuffer(deflated));
    testing::internal::CaptureStdout();
    dss->DecodeData();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, dss->GetDecoded());
    dss->DecRef();
}

// A descriptor of the example columns: a I4, b BOOL, c I8, d STR, e I2, f BOOL.
DBRowDescriptor* ExampleDescriptor()
{
    // The columns mix sizes and kinds on purpose, so that the order on the wire differs from the
    // order in which they are declared. The caller owns the new descriptor and hands it to a row
    // or row set.
    DBRowDescriptor* desc = new DBRowDescriptor();
    desc->AddColumn("a", DBTYPE_I4);
    desc->AddColumn("b", DBTYPE_BOOL);
    desc->AddColumn("c", DBTYPE_I8);
    desc->AddColumn("d", DBTYPE_STR);
    desc->AddColumn("e", DBTYPE_I2);
    desc->AddColumn("f", DBTYPE_BOOL);
    return desc;
}

TEST(PackedRows, LayoutAndRoundTrip)
{
    PyPackedRow* row = new PyPackedRow(ExampleDescriptor());
    row->SetField("a", new PyInt(10000));
    row->SetField("b", new PyBool(true));
    row->SetField("c", new PyLong(42));
    row->SetField("d", new PyString("xyz"));
    row->SetField("e", new PyInt(-2));
    row->SetField("f", new PyBool(true));
    Buffer out;
    ASSERT_TRUE(Marshal(row, out));
    Buffer descBytes;
    Marshal(row->header(), descBytes);
    // c (8), a (4), e (2), then b|f<<1: 2A 00.. 10 27 00 00 FE FF 03, then the element of d.
    const std::string tail = Hex(out, 6 + descBytes.size() - 5);
    // 09 is the length of the packed part. E7 2A is one literal and seven zeros for c; 96 10 27 is
    // two literals and two zeros for a, since 10000 is 0x2710; 85 FE FF 03 holds e and the two
    // booleans, with one filler nibble. The string of d stands behind the packed part and is not
    // counted in the 09.
    EXPECT_EQ("09 E7 2A 96 10 27 85 FE FF 03 13 03 78 79 7A", tail);

    PyRep* back = Unmarshal(out);
    ASSERT_NE(nullptr, back);
    ASSERT_TRUE(back->IsPackedRow());
    PyPackedRow* r = back->AsPackedRow();
    EXPECT_EQ(6u, r->header()->GetColumnCount());
    // Fields are numbered as declared, so a is field 0 even though c was stored in front of it.
    EXPECT_EQ(10000, r->GetField(0)->AsInt()->value());
    EXPECT_TRUE(r->GetField(1)->AsBool()->value());
    EXPECT_EQ(42, r->GetField(2)->AsLong()->value());
    EXPECT_EQ("xyz", r->GetField(3)->AsString()->content());
    EXPECT_EQ(-2, r->GetField(4)->AsInt()->value());
    EXPECT_TRUE(r->GetField(5)->AsBool()->value());
    Buffer again;
    ASSERT_TRUE(Marshal(back, again));
    EXPECT_EQ(Hex(out), Hex(again));
    back->DecRef();
    row->DecRef();
}

// A row set whose rows share one descriptor, or whose rows each have an equal one of
// their own (so the writer cannot take the previous row's bytes).
PyRep* RowSetOfThree(bool shared)
{
    // The row set gets the address of the descriptor pointer and takes the descriptor over. NewRow
    // both creates a row on it and adds that row to the list, which is why only the other kind is
    // added by hand.
    DBRowDescriptor* desc = ExampleDescriptor();
    CRowSet* rs = new CRowSet(&desc);
    PyList& rows = rs->list();
    for (int i = 0; i < 3; ++i) {
        PyPackedRow* row = shared ? rs->NewRow() : new PyPackedRow(ExampleDescriptor());
        if (!shared)
            rows.AddItem(row);
        row->SetField("a", new PyInt(i));
        row->SetField("b", new PyBool(i == 1));
        // 0, 2^40 and 2^41, so the three rows have different fixed bytes and a row written with
        // its neighbour's data would be noticed.
        row->SetField("c", new PyLong(int64_t(i) << 40));
        row->SetField("d", new PyString(std::string(i, 'x')));
        row->SetField("e", new PyInt(-i));
        row->SetField("f", new PyNone());
    }
    return rs;
}

// The writer takes a repeated descriptor from the previous row and the reader shares
// it again; the bytes are those of writing every descriptor anew.
TEST(PackedRows, RowsOfOneDescriptorShareIt)
{
    PyRep* shared = RowSetOfThree(true);
    PyRep* own = RowSetOfThree(false);
    Buffer a, b;
    ASSERT_TRUE(Marshal(shared, a));
    ASSERT_TRUE(Marshal(own, b));
    // Sharing is an internal shortcut. If it changed a single byte, the two streams would differ
    // here.
    EXPECT_EQ(Hex(b), Hex(a));

    PyRep* back = Unmarshal(a);
    ASSERT_NE(nullptr, back);
    const PyList& rows = back->AsObjectEx()->list();
    ASSERT_EQ(3u, rows.size());
    const DBRowDescriptor* d = rows.GetItem(0)->AsPackedRow()->header();
    for (size_t i = 0; i < 3; ++i) {
        const PyPackedRow* row = rows.GetItem(i)->AsPackedRow();
        EXPECT_EQ(d, row->header());
        EXPECT_EQ(static_cast<int>(i), row->GetField(0)->AsInt()->value());
        EXPECT_EQ(i == 1, row->GetField(1)->AsBool()->value());
        EXPECT_EQ(std::string(i, 'x'), row->GetField(3)->AsString()->content());
    }
    // One reference per row. The reader must not keep one of its own after it has returned.
    EXPECT_EQ(3u, d->GetRefCount());
    Buffer again;
    ASSERT_TRUE(Marshal(back, again));
    EXPECT_EQ(Hex(a), Hex(again));
    back->DecRef();
    shared->DecRef();
    own->DecRef();

    // Rows of two descriptors in turn each read by their own.
    DBRowDescriptor* other = new DBRowDescriptor();
    other->AddColumn("x", DBTYPE_I2);
    PyList* mixed = new PyList();
    for (int i = 0; i < 4; ++i) {
        DBRowDescriptor* desc = i % 2 == 0 ? ExampleDescriptor() : other;
        // A row takes over a reference to its descriptor. The shared one needs an extra reference
        // per use, and the test's own is dropped after the loop.
        if (desc == other)
            other->IncRef();
        PyPackedRow* row = new PyPackedRow(desc);
        for (uint32_t c = 0; c < desc->GetColumnCount(); ++c)
            row->SetField(c, new PyNone());
        mixed->AddItem(row);
    }
    other->DecRef();
    Buffer m;
    ASSERT_TRUE(Marshal(mixed, m));
    back = Unmarshal(m);
    ASSERT_NE(nullptr, back);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(i % 2 == 0 ? 6u : 1u, back->AsList()->GetItem(i)->AsPackedRow()->header()->GetColumnCount());
    Buffer m2;
    ASSERT_TRUE(Marshal(back, m2));
    EXPECT_EQ(Hex(m), Hex(m2));
    back->DecRef();
    mixed->DecRef();
}

// A row of another descriptor inside an element column, with a second element column
// after it: writing and reading the inner row leave the outer row's layout intact.
TEST(PackedRows, ARowInsideAnElementColumnKeepsTheOuterLayout)
{
    DBRowDescriptor* outerDesc = new DBRowDescriptor();
    outerDesc->AddColumn("inner", DBTYPE_STR);
    outerDesc->AddColumn("n", DBTYPE_I4);
    outerDesc->AddColumn("s", DBTYPE_STR);
    // The element columns are the first and third in the outer row but the second and third in the
    // inner one. If the inner layout replaced the outer one halfway, the outer "s" would be looked
    // up in the wrong place.
    DBRowDescriptor* innerDesc = new DBRowDescriptor();
    innerDesc->AddColumn("x", DBTYPE_I2);
    innerDesc->AddColumn("t", DBTYPE_STR);
    innerDesc->AddColumn("u", DBTYPE_STR);
    PyPackedRow* inner = new PyPackedRow(innerDesc);
    inner->SetField("x", new PyInt(7));
    inner->SetField("t", new PyString("tt"));
    inner->SetField("u", new PyString("uu"));
    PyList* rows = new PyList();
    for (int i = 0; i < 2; ++i) {
        // The first outer row uses up the reference from creating the descriptor; the second needs
        // one of its own.
        if (i == 1)
            outerDesc->IncRef();
        PyPackedRow* outer = new PyPackedRow(outerDesc);
        // Both outer rows hold the same inner row, so each gets a reference. The original one is
        // released after the loop.
        inner->IncRef();
        outer->SetField("inner", inner);
        outer->SetField("n", new PyInt(i));
        outer->SetField("s", new PyString("after"));
        rows->AddItem(outer);
    }
    inner->DecRef();
    Buffer out;
    ASSERT_TRUE(Marshal(rows, out));
    PyRep* back = Unmarshal(out);
    ASSERT_NE(nullptr, back);
    ASSERT_EQ(2u, back->AsList()->size());
    for (size_t i = 0; i < 2; ++i) {
        const PyPackedRow* row = back->AsList()->GetItem(i)->AsPackedRow();
        ASSERT_EQ(3u, row->header()->GetColumnCount());
        const PyPackedRow* in = row->GetField(0)->AsPackedRow();
        EXPECT_EQ(7, in->GetField(0)->AsInt()->value());
        // Checks the last column of the inner row as well as the outer columns behind it, so both
        // ways of mixing up the layouts would show.
        EXPECT_EQ("uu", in->GetField(2)->AsString()->content());
        EXPECT_EQ(static_cast<int>(i), row->GetField(1)->AsInt()->value());
        EXPECT_EQ("after", row->GetField(2)->AsString()->content());
    }
    Buffer again;
    ASSERT_TRUE(Marshal(back, again));
    EXPECT_EQ(Hex(out), Hex(again));
    back->DecRef();
    rows->DecRef();
}

TEST(PackedRows, BoolBitsAndShortOrLongFixedParts)
{
    DBRowDescriptor* desc = new DBRowDescriptor();
    // Nine booleans need nine bits and spill into a second byte. b0 is bit 0 of the first byte and
    // b8 is bit 0 of the second, which gives 01 01.
    for (int i = 0; i < 9; ++i)
        desc->AddColumn(("b" + std::to_string(i)).c_str(), DBTYPE_BOOL);
    PyPackedRow* row = new PyPackedRow(desc);
    for (uint32_t i = 0; i < 9; ++i)
        row->SetField(i, new PyBool(i == 0 || i == 8));
    Buffer out;
    ASSERT_TRUE(Marshal(row, out));
    Buffer descBytes;
    Marshal(row->header(), descBytes);
    // L = 2: 01 01, packed as 86 01 01 (two literals, then the filler nibble).
    EXPECT_EQ("03 86 01 01", Hex(out, 6 + descBytes.size() - 5));
    PyRep* back = Unmarshal(out);
    ASSERT_NE(nullptr, back);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(i == 0 || i == 8, back->AsPackedRow()->GetField(i)->AsBool()->value()) << i;
    back->DecRef();

    // The same row with its fixed part packed short (trailing zero left out) and long.
    const std::string descHex = Hex(descBytes, 5);
    // The row needs two bytes. In 77 01 the control byte promises two literals but one is there,
    // and the second byte is taken as zero. In 67 01 00 8F there are three literals, and the 8F
    // beyond the second byte is ignored. Either way b0 is true and b8 false.
    for (const std::vector<int>& fixed : {std::vector<int>{2, 0x77, 0x01}, std::vector<int>{4, 0x67, 0x01, 0x00, 0x8F}}) {
        Buffer s = Bytes({0x7E, 0, 0, 0, 0, 0x2A});
        // Skips the header of the descriptor's own stream, because inside a row just the element
        // itself is expected.
        s.AppendSeq(descBytes.data() + 5, descBytes.data() + descBytes.size());
        for (int v : fixed)
            s.Append<uint8_t>(static_cast<uint8_t>(v));
        PyRep* r = Unmarshal(s);
        ASSERT_NE(nullptr, r) << descHex;
        EXPECT_TRUE(r->AsPackedRow()->GetField(0)->AsBool()->value());
        EXPECT_FALSE(r->AsPackedRow()->GetField(8)->AsBool()->value());
        r->DecRef();
    }
    row->DecRef();
}

TEST(PackedRows, WrongKindFailsTheMarshal)
{
    PyPackedRow* row = new PyPackedRow(ExampleDescriptor());
    // Fixed columns are handled from the widest down. c comes before a, so it needs a valid value
    // for the error to be about a; b, e and f can stay unset because the writer does not get that
    // far.
    row->SetField("a", new PyString("not a number"));
    row->SetField("c", new PyInt(1));  // an Integer fits a 64-bit column
    row->SetField("d", new PyString("x"));
    Buffer out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Marshal(row, out));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("PackedRow: column 0 'a' of type 3 cannot hold String.")) << log;

    // None writes 0 in fixed columns; an element column needs a value.
    PyPackedRow* nulls = new PyPackedRow(ExampleDescriptor());
    // This includes d: a None node counts as a value for an element column, whereas a field that
    // was left unset does not.
    for (uint32_t i = 0; i < 6; ++i)
        nulls->SetField(i, new PyNone());
    out.clear();
    EXPECT_TRUE(Marshal(nulls, out));
    PyPackedRow* unset = new PyPackedRow(ExampleDescriptor());
    out.clear();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Marshal(unset, out));
    // c is named although a is declared first, because the eight-byte column is the first one the
    // writer looks at.
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("column 2 'c' has no value."));
    row->DecRef();
    nulls->DecRef();
    unset->DecRef();
}

TEST(MarshalRoundTrip, NestedTree)
{
    PyDict* d = new PyDict();
    // The keys run from 0 to 39000 and pass 32767 on the way, so they use the zero opcode as well
    // as the two-byte and four-byte forms. Quarters are exact in binary, and i = 0 gives the
    // special form for 0.0.
    for (int i = 0; i < 40; ++i)
        d->SetItem(new PyInt(i * 1000), NewTuple(new PyString("s" + std::to_string(i)), new PyFloat(i / 4.0)));
    CRowSet* rs;
    {
        DBRowDescriptor* desc = ExampleDescriptor();
        rs = new CRowSet(&desc);
    }
    PyPackedRow* row = rs->NewRow();
    for (uint32_t i = 0; i < 6; ++i)
        row->SetField(i, new PyNone());
    // Replaces the None of the element column with a wide string, so the row carries a value
    // outside its fixed part.
    row->SetField("d", new PyWString(std::string("w")));
    PyTuple* tree = NewTuple(d, new PySubStream(NewTuple(rs, new PyObject("util.Row", new PyLong(1LL << 50)))));
    Buffer first;
    ASSERT_TRUE(Marshal(tree, first));
    PyRep* back = Unmarshal(first);
    ASSERT_NE(nullptr, back);
    Buffer second;
    // The substream has not been decoded yet, so this also shows that an unopened substream can be
    // written again with the same bytes.
    ASSERT_TRUE(Marshal(back, second));
    EXPECT_EQ(Hex(first), Hex(second));
    // Decoding the substream yields the row set again, with its descriptor typed.
    PySubStream* ss = back->AsTuple()->GetItem(1)->AsSubStream();
    // From here on the values come from a second run of the reader, started on the bytes inside
    // the substream.
    ss->DecodeData();
    ASSERT_NE(nullptr, ss->GetDecoded());
    const PyObjectEx* rsBack = ss->GetDecoded()->AsTuple()->GetItem(0)->AsObjectEx();
    EXPECT_TRUE(rsBack->isType2());
    ASSERT_EQ(1u, rsBack->list().size());
    EXPECT_EQ("w", rsBack->list().GetItem(0)->AsPackedRow()->GetField(3)->AsWString()->content());
    back->DecRef();
    tree->DecRef();
}

TEST(StringTable, LookupAndGet)
{
    const MarshalStringTable& t = sMarshalStringTable;
    // 81 is the 51 that follows opcode 11 for "util.Rowset" in the writer's table; changing the
    // order of the strings would change the format.
    EXPECT_EQ(81, t.LookupIndex("util.Rowset"));
    EXPECT_EQ(1, t.LookupIndex(std::string("*corpid")));
    EXPECT_EQ(195, t.LookupIndex("agent.StorylineMissionDetails"));
    // 0 means that there is no entry. The match is exact: other letter case, a trailing space or
    // an empty text does not count.
    EXPECT_EQ(0, t.LookupIndex("util.rowset"));
    EXPECT_EQ(0, t.LookupIndex(""));
    EXPECT_EQ(0, t.LookupIndex("util.Rowset "));
    EXPECT_EQ(nullptr, t.GetString(0));
    // The counter is an int because an eight-bit one could not pass 255 and the loop would not
    // end.
    for (int i = 196; i <= 255; ++i)
        EXPECT_EQ(nullptr, t.GetString(static_cast<uint8_t>(i)));
    EXPECT_STREQ("*corpid", t.GetString(1));
    EXPECT_STREQ("macho.CallReq", t.GetString(46));
    EXPECT_STREQ("agent.StorylineMissionDetails", t.GetString(195));
    // Looking up each string must give back its own index. That also rules out duplicates, since a
    // text present twice could return just one of its two numbers.
    for (int i = 1; i <= 195; ++i)
        EXPECT_EQ(i, t.LookupIndex(t.GetString(static_cast<uint8_t>(i))));
}

}  // namespace
