// The call command's argument loop and the intent encoder on arbitrary word
// lists. The input is split into words at NUL bytes; the service manager and
// the service are fakes that answer at once and keep the parcel sent.
#include <binder/IBinder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"

using namespace android;

namespace {

const char16_t kDescriptor[] = u"fuzz.IFake";

class RecordingBinder : public IBinder {
public:
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t) override {
        if (code == INTERFACE_TRANSACTION) {
            reply->writeString16(String16(kDescriptor, sizeof kDescriptor / 2 - 1));
            return OK;
        }
        sent.assign(data.data(), data.data() + data.dataSize());
        return OK;
    }
    std::vector<uint8_t> sent;
};

class FakeServiceManager : public IServiceManager {
public:
    explicit FakeServiceManager(sp<RecordingBinder> service) : mService(service) {}
    sp<IBinder> checkService(const String16&) const override { return mService; }
    Vector<String16> listServices() override { return Vector<String16>(); }
    status_t addService(const String16&, const sp<IBinder>&) override { return OK; }

private:
    sp<RecordingBinder> mService;
};

constexpr size_t kMaxWords = 64;

std::vector<std::string> splitWords(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size && words.size() <= kMaxWords; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back().push_back(char(data[i]));
        }
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = splitWords(data, size);

    // service call fuzz 7 WORDS...
    std::vector<std::string> line = {"service", "call", "fuzz", "7"};
    line.insert(line.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& w : line) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    sp<RecordingBinder> service(new RecordingBinder());
    sp<IServiceManager> manager(new FakeServiceManager(service));
    optind = 1;
    const int32_t status = runCallCommand(manager, int(line.size()), argv.data());
    if (status != kStatusOk && status != kStatusUsageError) __builtin_trap();
    if (optind < 4 || optind > int(line.size())) __builtin_trap();
    // Every parcel sent starts with the interface token and stays 4-aligned.
    const std::vector<uint8_t>& sent = service->sent;
    if (sent.size() < 28 || sent.size() % 4 != 0) __builtin_trap();

    // The intent encoder alone, from the first word on.
    std::vector<char*> intentArgv;
    for (auto& w : words) intentArgv.push_back(&w[0]);
    intentArgv.push_back(nullptr);
    Parcel parcel;
    optind = 0;
    encodeIntent(parcel, int(words.size()), intentArgv.data());
    if (optind > int(words.size()) || parcel.dataSize() < 28 || parcel.dataSize() % 4 != 0) {
        __builtin_trap();
    }
    optind = 1;
    return 0;
}
