/*
 * Implements the search and the text conversions of TStrings, which work directly on the protected
 * line vector.
 */
#include "platform/classes/Strings.h"

namespace pck {

int TStrings::IndexOf(const std::string& line) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i] == line) return static_cast<int>(i);
    return -1;
}

std::string TStrings::Text() const {
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

void TStrings::SetText(const std::string& text) {
    lines_.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a trailing newline still becomes a line, while a trailing "\n" adds
        // no empty one; empty text gives an empty list.
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        // For example, "a\r\nb" gives the lines "a" and "b".
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines_.emplace_back(text, start, stop - start);
        start = end + 1;
    }
}

}  // namespace pck
