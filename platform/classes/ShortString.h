#pragma once
// A string of at most 255 single-byte characters. Assigning a longer text cuts it at 255 characters,
// which is exactly the behaviour the package format and the package engine's paths rely on.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pck {

class ShortString {
public:
    static constexpr size_t Capacity = 255;

    ShortString() = default;
    ShortString(std::string_view text) { assign(text); }  // NOLINT: implicit by design, like the platform's
    ShortString(const char* text) { assign(text ? std::string_view(text) : std::string_view()); }
    ShortString(const std::string& text) { assign(text); }

    ShortString& operator=(std::string_view text) { assign(text); return *this; }
    ShortString& operator=(const char* text) { assign(text ? std::string_view(text) : std::string_view()); return *this; }
    ShortString& operator=(const std::string& text) { assign(text); return *this; }

    // Whether assigning this text would cut it.
    static bool Fits(std::string_view text) { return text.size() <= Capacity; }

    size_t size() const { return length_; }
    size_t length() const { return length_; }
    bool empty() const { return length_ == 0; }
    const char* data() const { return chars_; }
    char* data() { return chars_; }
    char operator[](size_t i) const { return chars_[i]; }
    char& operator[](size_t i) { return chars_[i]; }
    // Sets the length after the characters were written into data() (reading a record).
    void SetLength(uint8_t length) { length_ = length; chars_[length_] = '\0'; }

    std::string str() const { return std::string(chars_, length_); }
    std::string_view view() const { return std::string_view(chars_, length_); }
    operator std::string() const { return str(); }  // NOLINT
    const char* c_str() const { return chars_; }

    friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
    friend ShortString operator+(const ShortString& a, std::string_view b) {
        std::string joined = a.str();
        joined.append(b);
        return ShortString(joined);
    }

private:
    void assign(std::string_view text) {
        length_ = static_cast<uint8_t>(std::min(text.size(), Capacity));
        std::memcpy(chars_, text.data(), length_);
        chars_[length_] = '\0';
    }

    uint8_t length_ = 0;
    char chars_[Capacity + 1] = {};
};

}  // namespace pck
