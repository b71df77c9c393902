#include "platform/os/ForbiddenNames.h"

#include <array>
#include <cctype>
#include <string>

namespace pck {

namespace {

bool IsReservedDevice(std::string_view part) {
    // The device name is what comes before the first dot, trailing spaces left out.
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
    for (std::string_view name : plain)
        if (upper == name) return true;
    // COM1-COM9 and LPT1-LPT9 (the system also takes the superscript digits ¹²³ of its ANSI page).
    if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
        unsigned char digit = static_cast<unsigned char>(upper[3]);
        return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

}  // namespace

bool IsForbiddenName(std::string_view part) {
    for (char c : part) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return true;
    }
    if (!part.empty() && (part.back() == '.' || part.back() == ' ')) {
        // "." and ".." are the folder's own entries, which the shared rules handle.
        if (part != "." && part != "..") return true;
    }
    return IsReservedDevice(part);
}

}  // namespace pck
