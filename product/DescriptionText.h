#pragma once
// The product description as it travels with a setup's forms: text, one value a line.
//
// The first line is "PCK-PRODUCT 1"; then lines "Key=value" with the keys Name, Version,
// UninstallKey, DisplayName, FolderSuffix, Question, BrowseTitle, CancelQuestion, CompletedMessage,
// AbortedMessage, RegisterError, RegisterLibrary, Uninstaller, and one line "File=..." per installed
// file, in order. Within a value, "%", a carriage return and a line feed are written "%25", "%0D" and
// "%0A". A key that is missing keeps the default description's value.
#include <optional>
#include <string>
#include <string_view>

#include "product/ProductDescription.h"

namespace pck {

std::string FormatProductDescription(const TProductDescription& product);
// nullopt, with the reason (and line number), when the text is not a product description.
std::optional<TProductDescription> ParseProductDescription(std::string_view text, std::string& error);

}  // namespace pck
