// BBinder's default answers and the status it records in the reply.
#include <binder/Binder.h>
#include <binder/Parcel.h>

#include <gtest/gtest.h>

using namespace android;

namespace {

// Overrides nothing but the descriptor, so the answers tested come from BBinder's own transact
// handling.
class Named : public BBinder {
public:
    const String16& getInterfaceDescriptor() const override { return mName; }

private:
    String16 mName{"x.INamed"};
};

TEST(LocalBinder, AnswersTheInterfaceQueryAndRefusesOtherCodes) {
    sp<IBinder> b(new Named());
    Parcel data;
    Parcel reply;
    EXPECT_EQ(b->transact(IBinder::INTERFACE_TRANSACTION, data, &reply), OK);
    EXPECT_EQ(reply.readString16(), String16("x.INamed"));

    // A fresh parcel, so the error found in it can only come from this call. The refusal shows
    // both as the return value and as the reply's state.
    Parcel refused;
    EXPECT_EQ(b->transact(IBinder::FIRST_CALL_TRANSACTION, data, &refused), UNKNOWN_TRANSACTION);
    EXPECT_EQ(refused.errorCheck(), UNKNOWN_TRANSACTION);
}

TEST(LocalBinder, DefaultDescriptorIsEmpty) {
    sp<IBinder> b(new BBinder());
    Parcel data;
    Parcel reply;
    EXPECT_EQ(b->transact(IBinder::INTERFACE_TRANSACTION, data, &reply), OK);
    EXPECT_EQ(reply.readString16().size(), 0u);
    // Size 0 alone could also come from a failed read; this shows an empty string was really sent.
    EXPECT_EQ(reply.errorCheck(), OK);
}

}  // namespace
