// The parcel's wire layout, its bounds-checked reads and its rendering.
#include "StringOutput.h"

#include <binder/IBinder.h>
#include <binder/Parcel.h>

#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace android;

namespace {

std::vector<uint8_t> bytesOf(const Parcel& p) {
    return std::vector<uint8_t>(p.data(), p.data() + p.dataSize());
}

// The write function runs on an empty parcel, and bytes is everything the parcel must then hold,
// padding included.
struct LayoutCase {
    const char* name;
    std::function<void(Parcel&)> write;
    std::vector<uint8_t> bytes;
};

// Words are little-endian, and strings are a count of units, the units, a zero unit and padding to
// 4 bytes. "ab" gives 4 + 6 + 2 = 12 bytes, while "a" gives 4 + 4 and needs no padding. The count
// leaves out the zero unit.
TEST(ParcelLayout, WritesAppendTheDocumentedBytes) {
    const LayoutCase cases[] = {
        {"int32", [](Parcel& p) { p.writeInt32(-2); }, {0xfe, 0xff, 0xff, 0xff}},
        {"empty string", [](Parcel& p) { p.writeString16(String16("")); },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"string, padded", [](Parcel& p) { p.writeString16(String16("ab")); },
         {2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}},
        {"string, no padding", [](Parcel& p) { p.writeString16(String16("a")); },
         {1, 0, 0, 0, 'a', 0, 0, 0}},
        {"interface token", [](Parcel& p) { p.writeInterfaceToken(String16("abc")); },
         {0, 0, 0, 0, 3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 0, 0}},
        {"null binder", [](Parcel& p) { p.writeStrongBinder(nullptr); },
         {0x85, 0x2a, 0x62, 0x73, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"raw bytes, padded", [](Parcel& p) { p.write("xyz", 3); }, {'x', 'y', 'z', 0}},
    };
    for (const auto& c : cases) {
        Parcel p;
        c.write(p);
        EXPECT_EQ(bytesOf(p), c.bytes) << c.name;
        EXPECT_EQ(p.errorCheck(), OK) << c.name;
    }
}

TEST(ParcelLayout, StringsAndIntegersReadBack) {
    Parcel p;
    // The second letter is two bytes in UTF-8, so the text goes beyond plain ASCII.
    p.writeString16(String16("h\xc3\xa9llo"));
    p.writeInt32(42);
    p.writeInt32(-1);  // a null string
    p.setDataPosition(0);
    EXPECT_EQ(p.readString16(), String16("h\xc3\xa9llo"));
    EXPECT_EQ(p.readInt32(), 42);
    // A length of -1 reads as an empty string without marking an error, unlike the other negative
    // length tried in the bad string cases below.
    EXPECT_EQ(p.readString16().size(), 0u);
    EXPECT_EQ(p.errorCheck(), OK);
    // The reads end exactly at the end, which shows that reading a string also skips its padding.
    EXPECT_EQ(p.dataPosition(), p.dataSize());
}

struct BadStringCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Each case is the whole parcel; a read must give an empty string, mark the
// error state, and not move past the data (ASan checks that nothing outside
// is touched).
TEST(ParcelReads, ShortOrGarbageStringsMarkTheErrorState) {
    // The two huge lengths fail in different sums: adding the terminator to 0x7fffffff overflows a
    // signed 32-bit number, while 0x7ffffffe survives that and overflows when doubled. The missing
    // padding case has 3 of the 4 bytes its string needs, and the last case has 'b' where the zero
    // unit belongs.
    const BadStringCase cases[] = {
        {"nothing at all", {}},
        {"half a length", {3, 0}},
        {"length beyond the data", {3, 0, 0, 0, 'a', 0}},
        {"huge length", {0xff, 0xff, 0xff, 0x7f, 'a', 0, 0, 0}},
        {"huge length less one", {0xfe, 0xff, 0xff, 0x7f, 'a', 0, 0, 0}},
        {"negative length", {0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0}},
        {"missing padding", {1, 0, 0, 0, 'a', 0, 0}},
        {"no terminating unit", {1, 0, 0, 0, 'a', 0, 'b', 0}},
    };
    for (const auto& c : cases) {
        Parcel p;
        p.setData(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(p.readString16().size(), 0u) << c.name;
        EXPECT_NE(p.errorCheck(), OK) << c.name;
        EXPECT_LE(p.dataPosition(), p.dataSize()) << c.name;
    }
}

TEST(ParcelReads, Int32PastTheEndMarksTheErrorState) {
    Parcel p;
    p.writeInt32(1);
    p.setDataPosition(0);
    EXPECT_EQ(p.readInt32(), 1);
    // Starts at a value other than zero, so the check below shows that a failed read stores 0 and
    // does not leave the variable alone.
    int32_t v = 7;
    EXPECT_NE(p.readInt32(&v), OK);
    EXPECT_EQ(v, 0);
    EXPECT_NE(p.errorCheck(), OK);
}

TEST(ParcelLayout, NonNullBinderIsRefused) {
    // Exists only to give a pointer that is not null; the test never calls transact.
    class Dummy : public IBinder {
        status_t transact(uint32_t, const Parcel&, Parcel*, uint32_t) override { return OK; }
    };
    sp<IBinder> b(new Dummy());
    Parcel p;
    EXPECT_EQ(p.writeStrongBinder(b), INVALID_OPERATION);
    // The refusal must come before anything is appended, or a half-written object would stay in
    // the parcel.
    EXPECT_EQ(p.dataSize(), 0u);
}

struct PrintCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* text;
};

// Bytes are grouped into little-endian words, so 'a' to 'd' print as 64636261. Up to 16 bytes stay
// on one line; from 17 on, each row of 16 gets its offset, and a short last row is filled with
// spaces so the quotes line up. Bytes outside 0x20 to 0x7e show as dots.
TEST(ParcelPrint, RendersDataAsTheDocumentedText) {
    const PrintCase cases[] = {
        {"empty", {}, "Parcel(NULL)"},
        {"int32 0 and 1", {0, 0, 0, 0, 1, 0, 0, 0}, "Parcel(00000000 00000001 '........')"},
        {"printable bytes", {'a', 'b', 'c', 'd'}, "Parcel(64636261 'abcd')"},
        {"edges of printable", {0x1f, 0x20, 0x7e, 0x7f}, "Parcel(7f7e201f '. ~.')"},
        {"16 bytes on one line",
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'},
         "Parcel(33323130 37363534 62613938 66656463 '0123456789abcdef')"},
        {"partial word", {1, 0, 0, 0, 0xab, 0xcd}, "Parcel(00000001 cdab '......')"},
        {"17 bytes, partial last row",
         {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 'z'},
         "Parcel(\n"
         "  0x00000000: 00000000 00000001 00000002 00000003 '................'\n"
         "  0x00000010: 7a                                  'z               ')"},
        {"two full rows",
         std::vector<uint8_t>(32, 0x41),
         "Parcel(\n"
         "  0x00000000: 41414141 41414141 41414141 41414141 'AAAAAAAAAAAAAAAA'\n"
         "  0x00000010: 41414141 41414141 41414141 41414141 'AAAAAAAAAAAAAAAA')"},
    };
    for (const auto& c : cases) {
        Parcel p;
        p.setData(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(render(p), c.text) << c.name;
    }
}

TEST(ParcelPrint, InterfaceTokenThenMinusOne) {
    Parcel p;
    p.writeInterfaceToken(String16("abc"));
    p.writeInt32(-1);
    // The token is a zero word, a length and 8 bytes of text, 16 in all, so it fills the first row
    // and the -1 starts the second.
    EXPECT_EQ(render(p),
              "Parcel(\n"
              "  0x00000000: 00000000 00000003 00620061 00000063 '........a.b.c...'\n"
              "  0x00000010: ffffffff                            '....            ')");
}

TEST(ParcelPrint, ErrorStateShowsStatusAndDescription) {
    const struct {
        status_t status;
        const char* text;
    } cases[] = {
        {-74, "Parcel(Error: -74 \"Bad message\")"},
        {DEAD_OBJECT, "Parcel(Error: -32 \"Broken pipe\")"},
        {UNKNOWN_ERROR, "Parcel(Error: -2147483648 \"Unknown error 2147483648\")"},
    };
    for (const auto& c : cases) {
        Parcel p;
        p.writeInt32(5);  // the error state wins over the data
        p.setError(c.status);
        EXPECT_EQ(render(p), c.text);
    }
}

TEST(ParcelPrint, WholeRenderingIsOneWrite) {
    Parcel p;
    // Ten words are 40 bytes, three rows in the rendering, so printing row by row would count more
    // than one write.
    for (int i = 0; i < 10; ++i) p.writeInt32(i);
    StringOutput out;
    p.print(out, 0);
    EXPECT_EQ(out.writes, 1);
}

}  // namespace
