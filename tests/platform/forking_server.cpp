// forking-server NAME: registers NAME, then forks a helper that only sleeps
// (no exec, its standard streams on /dev/null, as a daemon's helper is
// started), prints "helper PID" and "ready", and serves until it is killed.
// The helper inherits every descriptor the registration used; it ends by
// itself after a minute, should the test that runs it not end it first.
#include <binder/Binder.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace android;

namespace {

class Named : public BBinder {
public:
    const String16& getInterfaceDescriptor() const override { return mDescriptor; }

private:
    const String16 mDescriptor{"x.IForked"};
};

void beAHelper() {
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    sleep(60);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: forking-server NAME\n");
        return 2;
    }
    sp<IServiceManager> sm = defaultServiceManager();
    if (sm == nullptr || sm->addService(String16(argv[1]), sp<IBinder>(new Named())) != OK) {
        fprintf(stderr, "forking-server: cannot register %s\n", argv[1]);
        return 1;
    }
    ProcessState::self()->startThreadPool();
    fflush(stdout);
    const pid_t helper = fork();
    if (helper < 0) {
        perror("forking-server: fork");
        return 1;
    }
    if (helper == 0) beAHelper();
    printf("helper %d\nready\n", int(helper));
    fflush(stdout);
    for (;;) pause();
}
