// A TextOutput that keeps what it is given, to compare renderings.
#pragma once

#include <binder/Parcel.h>
#include <binder/TextOutput.h>

#include <string>

class StringOutput : public android::TextOutput {
public:
    android::status_t print(const char* txt, size_t len) override {
        text.append(txt, len);
        ++writes;
        return android::OK;
    }
    std::string text;
    int writes = 0;
};

inline std::string render(const android::Parcel& p) {
    StringOutput out;
    p.print(out, 0);
    return out.text;
}
