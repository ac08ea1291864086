// What the tool's transactions carry and how a reply prints, written down
// independently of the platform: the bytes of each parcel write, and the
// text that Parcel::print gives for them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace servicetest {

inline std::string i32(int32_t value) {
    const uint32_t v = uint32_t(value);
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(char((v >> shift) & 0xFF));
    return bytes;
}

inline std::string s16(const std::u16string& text) {
    std::string bytes = i32(int32_t(text.size()));
    for (char16_t unit : text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    bytes.append(2, '\0');
    while (bytes.size() % 4 != 0) bytes.push_back('\0');
    return bytes;
}

inline std::string token(const std::u16string& descriptor) { return i32(0) + s16(descriptor); }

inline std::string nullBinder() {
    return i32(int32_t(0x73622a85)) + i32(0) + std::string(16, '\0');
}

// An intent record: the optional texts are null for absent.
inline std::string optionalText(const char16_t* text) { return text ? s16(text) : i32(-1); }
inline std::string intent(const char16_t* action, const char16_t* data, const char16_t* type,
                          int32_t launchFlags, const char16_t* component) {
    return optionalText(action) + optionalText(data) + optionalText(type) + i32(launchFlags) +
           optionalText(component) + i32(0) + i32(-1);
}

// The echo fixture's reply: the code, then the data it received.
inline std::string echo(uint32_t code, const std::string& data) { return i32(int32_t(code)) + data; }

inline std::string words(const std::string& bytes, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; k++) word |= uint32_t(uint8_t(bytes[i + k])) << (8 * k);
        char hex[9];
        snprintf(hex, sizeof hex, "%08x", word);
        if (i != from) text += " ";
        text += hex;
    }
    return text;
}

inline std::string characters(const std::string& bytes, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; i++) {
        const unsigned char c = uint8_t(bytes[i]);
        text.push_back(c >= 0x20 && c <= 0x7e ? char(c) : '.');
    }
    return text;
}

inline std::string render(const std::string& bytes) {
    if (bytes.empty()) return "Parcel(NULL)";
    if (bytes.size() <= 16) {
        return "Parcel(" + words(bytes, 0, bytes.size()) + " '" +
               characters(bytes, 0, bytes.size()) + "')";
    }
    std::string text = "Parcel(";
    for (size_t row = 0; row < bytes.size(); row += 16) {
        const size_t end = row + 16 < bytes.size() ? row + 16 : bytes.size();
        char offset[24];
        snprintf(offset, sizeof offset, "0x%08zx", row);
        std::string w = words(bytes, row, end);
        std::string c = characters(bytes, row, end);
        w.resize(35, ' ');
        c.resize(16, ' ');
        text += std::string("\n  ") + offset + ": " + w + " '" + c + "'";
    }
    return text + ")";
}

// The call command's result line for a reply holding these bytes.
inline std::string result(const std::string& replyBytes) {
    return "Result: " + render(replyBytes) + "\n";
}

}  // namespace servicetest
