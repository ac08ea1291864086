// Strong references: every sp holds exactly one count while it points at an
// object, and the object goes with the last one.
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <gtest/gtest.h>
#include <utility>

using android::RefBase;
using android::sp;

namespace {

// Checks the strong count that sp keeps on an object and the moment the object is destroyed.
// Counted's destructor sets a caller's bool through a raw pointer, so a test can still see the
// destruction once the object itself is gone; that bool must outlive the object.
class Counted : public RefBase {
public:
    explicit Counted(bool* gone) : mGone(gone) {}

protected:
    ~Counted() override { *mGone = true; }

private:
    bool* mGone;
};

TEST(StrongPointer, CopiesMovesAndAssignmentsStayBalanced) {
    bool gone = false;
    Counted* raw = new Counted(&gone);
    {
        sp<Counted> a(raw);
        EXPECT_EQ(raw->getStrongCount(), 1);
        sp<Counted> b(a);
        EXPECT_EQ(raw->getStrongCount(), 2);
        sp<Counted> c(std::move(b));
        EXPECT_EQ(raw->getStrongCount(), 2);
        EXPECT_EQ(b, nullptr);
        sp<RefBase> base(c);
        EXPECT_EQ(raw->getStrongCount(), 3);
        sp<RefBase> moved(std::move(c));
        EXPECT_EQ(raw->getStrongCount(), 3);
        b = a;
        EXPECT_EQ(raw->getStrongCount(), 4);
        // Self-assignment must neither drop the last count nor add one, so the four holders a, b,
        // base and moved still give 4.
        b = b;
        EXPECT_EQ(raw->getStrongCount(), 4);
        b = nullptr;
        base.clear();
        moved = nullptr;
        EXPECT_EQ(raw->getStrongCount(), 1);
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}

TEST(StrongPointer, ReassigningReleasesTheOldObject) {
    bool firstGone = false;
    bool secondGone = false;
    sp<Counted> p(new Counted(&firstGone));
    // The first object's only count was p's, so it is destroyed within this assignment.
    p = new Counted(&secondGone);
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(secondGone);
    p = sp<Counted>(nullptr);
    EXPECT_TRUE(secondGone);
}

}  // namespace
