#pragma once
// The escaping of the product's line-based texts (the description a setup carries, the record it leaves):
// a value stays on one line with "%", a carriage return and a line feed written as "%25", "%0D" and
// "%0A".
#include <optional>
#include <string>
#include <string_view>

namespace pck {

std::string EscapeLine(std::string_view value);
// nullopt when the value holds a "%" not followed by one of the three codes.
std::optional<std::string> UnescapeLine(std::string_view value);

}  // namespace pck
