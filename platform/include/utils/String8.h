// 8-bit text.
#pragma once

#include <cstddef>
#include <string>

#include <utils/Errors.h>

namespace android {

class String8 {
public:
    String8() = default;
    explicit String8(const char* text) : mText(text ? text : "") {}

    status_t append(const char* text) { mText.append(text ? text : ""); return OK; }
    status_t append(const char* text, size_t len) { mText.append(text, len); return OK; }

    size_t size() const { return mText.size(); }
    size_t length() const { return mText.size(); }
    // NUL-terminated; bytes 0x00 are never appended by the binder tool, but
    // size() counts them if a caller does.
    const char* c_str() const { return mText.c_str(); }

private:
    std::string mText;
};

}  // namespace android
