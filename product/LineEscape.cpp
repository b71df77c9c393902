/*
 * Keeps a value on one line: EscapeLine writes each "%", carriage return and line feed as a
 * three-character code, and UnescapeLine turns the codes back.
 */
#include "product/LineEscape.h"

namespace pck {

std::string EscapeLine(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '%') out += "%25";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

std::optional<std::string> UnescapeLine(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // substr stops at the end, so a trailing "%" or "%0" gives a short code and the value is
        // refused.
        std::string_view code = value.substr(i + 1, 2);
        if (code == "25") out += '%';
        else if (code == "0D") out += '\r';
        else if (code == "0A") out += '\n';
        else return std::nullopt;
        i += 2;
    }
    return out;
}

}  // namespace pck
