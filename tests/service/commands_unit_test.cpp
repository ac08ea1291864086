// The commands against a fake service manager and fake binders, for what a
// real service manager cannot show: a service that vanishes between the
// listing and the lookup, the references each command takes and gives back,
// the descriptor query's empty send parcel, and text that no UTF-8 name can
// carry (lone surrogates, 0x0000 units).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <binder/IBinder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/TextOutput.h>

#include "commands.h"

using namespace android;

namespace {

// Answers the descriptor query with its descriptor and every other code with
// an empty reply; remembers what it saw.
class FakeBinder : public IBinder {
public:
    explicit FakeBinder(const char* descriptor) : mDescriptor(descriptor) {}

    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t) override {
        codes.push_back(code);
        dataSizes.push_back(data.dataSize());
        strongCountsSeen.push_back(getStrongCount());
        if (code == INTERFACE_TRANSACTION) reply->writeString16(mDescriptor);
        return OK;
    }

    std::vector<uint32_t> codes;
    std::vector<size_t> dataSizes;
    std::vector<int32_t> strongCountsSeen;

private:
    String16 mDescriptor;
};

// Lists `listed`; looks names up in `registered`, so a listed name may have
// no binder any more.
class FakeServiceManager : public IServiceManager {
public:
    sp<IBinder> checkService(const String16& name) const override {
        for (const auto& entry : registered) {
            if (entry.first == name) return entry.second;
        }
        return nullptr;
    }
    Vector<String16> listServices() override {
        Vector<String16> names;
        for (const char* name : listed) names.add(String16(name));
        return names;
    }
    status_t addService(const String16&, const sp<IBinder>&) override { return INVALID_OPERATION; }

    std::vector<const char*> listed;
    std::vector<std::pair<String16, sp<IBinder>>> registered;
};

// Captures what the commands write to descriptor 1 while it lives. The
// streams may hold output back, so they are flushed whenever descriptor 1
// changes hands.
class CapturedStdout {
public:
    CapturedStdout() : mFile(tmpfile()), mSaved(dup(1)) {
        flushTextOutput();
        dup2(fileno(mFile), 1);
    }
    ~CapturedStdout() {
        restore();
        fclose(mFile);
    }
    std::string text() {
        restore();
        std::string result;
        rewind(mFile);
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, mFile)) > 0) result.append(buffer, got);
        return result;
    }

private:
    void restore() {
        if (mSaved < 0) return;
        flushTextOutput();
        dup2(mSaved, 1);
        close(mSaved);
        mSaved = -1;
    }
    FILE* mFile;
    int mSaved;
};

// An argument vector the commands may read; optind on the command word.
class Arguments {
public:
    Arguments(std::vector<std::string> words) : mWords(std::move(words)) {
        for (std::string& w : mWords) mPointers.push_back(&w[0]);
        mPointers.push_back(nullptr);
        optind = 1;
    }
    int argc() const { return int(mWords.size()); }
    char* const* argv() { return mPointers.data(); }

private:
    std::vector<std::string> mWords;
    std::vector<char*> mPointers;
};

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        manager = sp<FakeServiceManager>::make();
        alpha = sp<FakeBinder>::make("x.IAlpha");
        empty = sp<FakeBinder>::make("");
        manager->listed = {"alpha", "empty", "gone"};
        manager->registered = {{String16("alpha"), alpha}, {String16("empty"), empty}};
        lent = manager;
    }

    // Strong counts as the test itself holds them.
    void expectCountsAtStart() {
        EXPECT_EQ(manager->getStrongCount(), 2);  // manager and lent
        EXPECT_EQ(alpha->getStrongCount(), 2);    // alpha and the registry
        EXPECT_EQ(empty->getStrongCount(), 2);
    }

    sp<FakeServiceManager> manager;
    sp<IServiceManager> lent;
    sp<FakeBinder> alpha;
    sp<FakeBinder> empty;
};

TEST_F(Commands, ListPrintsANameWhoseLookupGivesNull) {
    CapturedStdout out;
    EXPECT_EQ(runListCommand(lent), 0);
    EXPECT_EQ(out.text(),
              "Found 3 services:\n"
              "0\talpha: [x.IAlpha]\n"
              "1\tempty: []\n"
              "2\tgone: []\n");
    expectCountsAtStart();
}

TEST_F(Commands, DescriptorQueryHoldsItsOwnReferenceAndSendsNothing) {
    {
        CapturedStdout out;
        runListCommand(lent);
    }
    ASSERT_EQ(alpha->codes, std::vector<uint32_t>{IBinder::INTERFACE_TRANSACTION});
    EXPECT_EQ(alpha->dataSizes, std::vector<size_t>{0});
    // The test's two, the list's handle and the query's own.
    EXPECT_EQ(alpha->strongCountsSeen, std::vector<int32_t>{4});
}

TEST_F(Commands, CheckGivesBackItsReferences) {
    for (const char* name : {"alpha", "gone"}) {
        Arguments args({"service", "check", name});
        CapturedStdout out;
        EXPECT_EQ(runCheckCommand(lent, args.argc(), args.argv()), 0);
        expectCountsAtStart();
    }
    Arguments missing({"service", "check"});
    CapturedStdout out;
    EXPECT_EQ(runCheckCommand(lent, missing.argc(), missing.argv()), 10);
    expectCountsAtStart();
}

TEST_F(Commands, CallGivesBackItsReferencesOnEveryPath) {
    const std::vector<std::vector<std::string>> calls = {
        {"service", "call"},
        {"service", "call", "alpha"},
        {"service", "call", "gone", "1"},
        {"service", "call", "empty", "1"},
        {"service", "call", "alpha", "1", "i32", "5", "s16", "x", "null", "intent", "action=a"},
        {"service", "call", "alpha", "1", "bogus"},
        {"service", "call", "alpha", "1", "i32"},
    };
    for (const auto& words : calls) {
        SCOPED_TRACE(words.back());
        Arguments args(words);
        CapturedStdout out;
        runCallCommand(lent, args.argc(), args.argv());
        expectCountsAtStart();
    }
    // The call's handle and the query's own, on top of the test's two.
    EXPECT_EQ(alpha->strongCountsSeen.front(), 4);
}

struct NarrowCase {
    const char* name;
    std::u16string text;
    std::string narrowed;
};

std::u16string repeated(const std::u16string& text, int times) {
    std::u16string result;
    for (int i = 0; i < times; i++) result += text;
    return result;
}

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; i++) result += text;
    return result;
}

const NarrowCase kNarrowCases[] = {
    {"Empty", u"", ""},
    {"Ascii", u"x.IAlpha ~!\x7f", "x.IAlpha ~!\x7f"},
    {"ZeroUnitsAreDropped", std::u16string(u"a\0b\0\0c", 6), "abc"},
    {"TwoByte", u"\u00fc\u07ff", "\xc3\xbc\xdf\xbf"},
    {"ThreeByte", u"\u0800\u20ac\uffff", "\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf"},
    {"SurrogatePair", u"a\U0001F600b", "a\xf0\x9f\x98\x80" "b"},
    {"LoneHighAtEnd", u"a\xd83d", "a\xef\xbf\xbd"},
    {"LoneHighBeforeAscii", u"\xd83dz", "\xef\xbf\xbdz"},
    {"LoneLow", u"\xde00z", "\xef\xbf\xbdz"},
    {"HighHigh", u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    {"ZeroAfterNonAscii", std::u16string(u"\u00fc\0a", 3), "\xc3\xbc" "a"},
    // Long texts, whose characters of 1 to 4 bytes fall on every offset.
    {"LongMixed", repeated(u"a\u20ac\u00fc\U0001F600", 40),
     repeated("a\xe2\x82\xac\xc3\xbc\xf0\x9f\x98\x80", 40)},
    {"LongAscii", repeated(u"x.IAlpha", 100), repeated("x.IAlpha", 100)},
    {"LongAsciiWithZeroUnits", repeated(std::u16string(u"ab\0cd\0", 6), 60), repeated("abcd", 60)},
};

std::ostream& operator<<(std::ostream& os, const NarrowCase& c) { return os << c.name; }

class Narrow : public ::testing::TestWithParam<NarrowCase> {};

// What a stream is given, every piece in order.
class Collected : public TextOutput {
public:
    status_t print(const char* txt, size_t len) override {
        text.append(txt, len);
        return OK;
    }
    std::string text;
};

TEST_P(Narrow, GivesUtf8) {
    const NarrowCase& c = GetParam();
    const String16 text(c.text.data(), c.text.size());
    const String8 narrowed = narrowString16(text);
    EXPECT_EQ(std::string(narrowed.c_str()), c.narrowed);
    Collected printed;
    printNarrowed(printed, text);
    EXPECT_EQ(printed.text, c.narrowed);
    EXPECT_EQ(text.size(), c.text.size());
}

INSTANTIATE_TEST_SUITE_P(Texts, Narrow, ::testing::ValuesIn(kNarrowCases),
                         [](const ::testing::TestParamInfo<NarrowCase>& param) {
                             return param.param.name;
                         });

}  // namespace
