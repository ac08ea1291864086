// hanging-server: registers "h", whose every call but the descriptor query
// prints "hung" and never returns, and "e", which answers every call with
// its code; prints "ready" and serves until it is killed. The "hung" line
// tells a test that a handler has taken its thread.
#include <binder/Binder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>

#include <cstdio>
#include <unistd.h>

using namespace android;

namespace {

class Service : public BBinder {
public:
    explicit Service(bool hangs) : mHangs(hangs) {}
    const String16& getInterfaceDescriptor() const override { return mDescriptor; }

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        if (code == INTERFACE_TRANSACTION) return BBinder::onTransact(code, data, reply, flags);
        if (!mHangs) return reply->writeInt32(int32_t(code));
        printf("hung\n");
        fflush(stdout);
        for (;;) pause();
    }

private:
    const bool mHangs;
    const String16 mDescriptor{"x.IHanging"};
};

}  // namespace

int main() {
    sp<IServiceManager> sm = defaultServiceManager();
    if (sm == nullptr || sm->addService(String16("h"), sp<IBinder>(new Service(true))) != OK ||
        sm->addService(String16("e"), sp<IBinder>(new Service(false))) != OK) {
        fprintf(stderr, "hanging-server: cannot register\n");
        return 1;
    }
    ProcessState::self()->startThreadPool();
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
}
