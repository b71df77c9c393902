#pragma once
// Names compared without regard to case, as the system compares the names of classes, components,
// properties, resources and colours: the ASCII letters A-Z equal a-z, every other byte is itself
// (names are never folded by locale, so the same name matches the same way everywhere).
#include <cstddef>
#include <string_view>

namespace pck {

inline unsigned char FoldAsciiCase(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Negative, zero or positive as A sorts before, with or after B once folded.
inline int CompareText(std::string_view A, std::string_view B) {
    size_t n = A.size() < B.size() ? A.size() : B.size();
    for (size_t i = 0; i < n; ++i) {
        int d = FoldAsciiCase(A[i]) - FoldAsciiCase(B[i]);
        if (d != 0) return d;
    }
    return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

inline bool SameText(std::string_view A, std::string_view B) { return A.size() == B.size() && CompareText(A, B) == 0; }

}  // namespace pck
