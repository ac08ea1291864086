// The parcel reader and its rendering on arbitrary bytes: reads follow the
// input's own first bytes as a script, and every read must stay inside the
// data whatever the lengths claim.
#include <binder/Parcel.h>
#include <binder/TextOutput.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class NullOutput : public android::TextOutput {
public:
    android::status_t print(const char* txt, size_t len) override {
        // Touch every byte so that a rendering outside its buffer is seen.
        for (size_t i = 0; i < len; ++i) sum += uint8_t(txt[i]);
        return android::OK;
    }
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t script = data[0];
    android::Parcel parcel;
    parcel.setData(data + 1, size - 1);

    NullOutput out;
    parcel.print(out, 0);

    // Bit i of the script picks the i-th read: a string or an integer.
    for (int i = 0; i < 8 && parcel.dataPosition() <= parcel.dataSize(); ++i) {
        if (script & (1u << i)) {
            android::String16 s = parcel.readString16();
            for (size_t k = 0; k < s.size(); ++k) out.sum += s.c_str()[k];
        } else {
            out.sum += uint32_t(parcel.readInt32());
        }
        if (parcel.dataPosition() > parcel.dataSize()) __builtin_trap();
    }

    // The error state renders as well, once reads have failed.
    parcel.print(out, 0);
    if (parcel.errorCheck() == android::OK) {
        parcel.setError(android::NOT_ENOUGH_DATA);
        parcel.print(out, 0);
    }
    return 0;
}
