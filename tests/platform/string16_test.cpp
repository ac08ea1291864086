// UTF-8 decoding into UTF-16 code units.
#include <utils/String16.h>
#include <utils/String8.h>

#include <gtest/gtest.h>
#include <string>
#include <utility>

using android::String16;
using android::String8;

namespace {

// Checks how String16 decodes UTF-8, orders texts and keeps them through copies, moves and
// assignments. unitsOf turns a String16 into a std::u16string by its size rather than up to a
// terminator, so comparisons cover embedded NULs and print readably on failure. The decoding table
// runs through both the terminated and the length-taking constructor, and the storage test repeats
// one sequence of operations over many lengths.
std::u16string unitsOf(const String16& s) { return std::u16string(s.c_str(), s.size()); }

struct DecodeCase {
    const char* name;
    std::string utf8;
    std::u16string units;
};

TEST(String16Decode, Utf8BecomesUtf16) {
    // A malformed sequence gives one U+FFFD for each of its bytes, so e2 82 before "A" gives two
    // and then the A. The literal "a\x80" "b" is split because the hex escape would otherwise take
    // in the b as a digit.
    const DecodeCase cases[] = {
        {"empty", "", u""},
        {"ascii", "Hello, world~", u"Hello, world~"},
        {"two bytes", "\xc3\xa9", u"\u00e9"},
        {"smallest two bytes", "\xc2\x80", u"\u0080"},
        {"three bytes", "\xe2\x82\xac", u"\u20ac"},
        {"largest BMP", "\xef\xbf\xbf", u"\uffff"},
        {"four bytes, a surrogate pair", "\xf0\x9f\x98\x80", u"\xd83d\xde00"},
        {"largest code point", "\xf4\x8f\xbf\xbf", u"\xdbff\xdfff"},
        {"lone continuation", "a\x80" "b", u"a\ufffdb"},
        {"truncated three-byte sequence, byte by byte", "\xe2\x82" "A", u"\ufffd\ufffdA"},
        {"truncated at the end", "\xf0\x9f\x98", u"\ufffd\ufffd\ufffd"},
        {"overlong two bytes", "\xc0\xaf", u"\ufffd\ufffd"},
        {"overlong three bytes", "\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", u"\ufffd\ufffd\ufffd\ufffd"},
        {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"invalid lead bytes", "\xf5\xff\xfe", u"\ufffd\ufffd\ufffd"},
        {"valid after invalid", "\xff\xc3\xa9", u"\ufffd\u00e9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unitsOf(String16(c.utf8.c_str())), c.units) << c.name;
        EXPECT_EQ(unitsOf(String16(c.utf8.data(), c.utf8.size())), c.units) << c.name;
    }
}

TEST(String16Decode, LengthConstructorKeepsEmbeddedNul) {
    // The explicit 3 is needed on both sides, since a constructor without a length would stop at
    // the NUL after one unit.
    EXPECT_EQ(unitsOf(String16("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(String16Decode, NullTextIsEmpty) {
    EXPECT_EQ(String16(static_cast<const char*>(nullptr)).size(), 0u);
    EXPECT_EQ(String16().c_str()[0], u'\0');
}

// U+1F600 starts with the unit d83d, which is below ff21, while its first UTF-8 byte f0 is above
// ef; comparing bytes or code points would reverse the first result.
TEST(String16Order, ComparesCodeUnits) {
    // U+FF21 sorts after a surrogate pair in UTF-16, before it in UTF-8.
    EXPECT_LT(String16("\xf0\x9f\x98\x80"), String16("\xef\xbc\xa1"));
    EXPECT_LT(String16("B"), String16("a"));
    EXPECT_LT(String16("a"), String16("a.b"));
}

// Short texts are kept in place and long ones on the heap: every way of
// passing one on keeps its units and its terminator, across that boundary.
TEST(StringStorage, CopiesMovesAndAssignmentsKeepTheText) {
    for (size_t length : {0, 1, 46, 47, 48, 63, 64, 65, 200, 5000}) {
        std::string text;
        for (size_t i = 0; i < length; i++) text += char('a' + i % 26);
        const String16 original(text.c_str());
        const std::u16string units = unitsOf(original);
        ASSERT_EQ(units.size(), length);

        String16 copy(original);
        String16 moved(std::move(copy));
        String16 assignedOverShort("x");
        assignedOverShort = original;
        // Starting from 300 units, the target already holds a long text, so the shorter lengths
        // also test replacing a long text with a short one.
        String16 assignedOverLong(std::string(300, 'y').c_str());
        assignedOverLong = original;
        String16 movedOver(std::string(100, 'z').c_str());
        movedOver = std::move(moved);
        // The reference makes the next line a self-assignment without naming the same variable on
        // both sides.
        String16& self = assignedOverShort;
        assignedOverShort = self;
        for (const String16* s : {&assignedOverShort, &assignedOverLong, &movedOver}) {
            EXPECT_EQ(unitsOf(*s), units) << length;
            EXPECT_EQ(s->c_str()[length], u'\0') << length;
            EXPECT_TRUE(*s == original) << length;
        }
        EXPECT_EQ(copy.size(), 0u) << "a moved-from text is empty";
        EXPECT_EQ(copy.c_str()[0], u'\0');

        String8 narrow;
        // Appending seven characters at a time makes the String8 grow in steps: length 46 takes
        // six full pieces and one of four.
        for (size_t i = 0; i < length; i += 7) narrow.append(text.substr(i, 7).c_str());
        EXPECT_EQ(std::string(narrow.c_str()), text) << length;
    }
}

}  // namespace
