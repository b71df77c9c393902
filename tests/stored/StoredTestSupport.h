#pragma once
// Helpers of the stored data tests: known bytes for files, and the bytes of a form.
#include <string>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/FormWriter.h"
#include "platform/classes/Streams.h"
#include "tests/support/Files.h"

namespace pck::test {

inline std::string PatternBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

inline std::vector<uint8_t> WriteForm(TComponent& root) {
    TMemoryStream out;
    TWriter writer(out);
    writer.WriteRootComponent(root);
    return out.Bytes();
}

inline void Append(std::vector<uint8_t>& out, const std::string& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void AppendInt32(std::vector<uint8_t>& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
// A length-prefixed name.
inline void AppendStr(std::vector<uint8_t>& out, const std::string& s) {
    out.push_back(static_cast<uint8_t>(s.size()));
    Append(out, s);
}

}  // namespace pck::test
