// 8-bit text.
#pragma once

#include <string>

#include <utils/Errors.h>

namespace android {

// Only what the binder tool does with 8-bit text: start empty, append
// NUL-terminated pieces, hand out the whole. The device's String8 has much
// more; declaring no more here keeps the tool buildable against any of them.
class String8 {
public:
    String8() = default;

    status_t append(const char* text) {
        if (text) mText += text;
        return OK;
    }

    // NUL-terminated.
    const char* c_str() const { return mText.c_str(); }

private:
    std::string mText;
};

}  // namespace android
