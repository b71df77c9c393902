/*
 * Converts a TProductDescription to the line-based text described in the header and back. Both
 * directions use the same Fields() table of member pointers, so a field added there is written and
 * read with no other change. Parsing starts from a default-constructed description, so any key the
 * text leaves out keeps its default value.
 */
#include "product/DescriptionText.h"

#include <utility>
#include <vector>

#include "product/LineEscape.h"

namespace pck {

namespace {

// Must match the whole first line exactly, so a first line ending in a carriage return is
// rejected.
constexpr std::string_view Header = "PCK-PRODUCT 1";

// The single-valued fields by key, in writing order.
std::vector<std::pair<const char*, std::string TProductDescription::*>> Fields() {
    return {{"Name", &TProductDescription::Name},
            {"Version", &TProductDescription::Version},
            {"UninstallKey", &TProductDescription::UninstallKey},
            {"DisplayName", &TProductDescription::DisplayName},
            {"FolderSuffix", &TProductDescription::FolderSuffix},
            {"Question", &TProductDescription::Question},
            {"BrowseTitle", &TProductDescription::BrowseTitle},
            {"CancelQuestion", &TProductDescription::CancelQuestion},
            {"CompletedMessage", &TProductDescription::CompletedMessage},
            {"AbortedMessage", &TProductDescription::AbortedMessage},
            {"RegisterError", &TProductDescription::RegisterError},
            {"RegisterLibrary", &TProductDescription::RegisterLibrary},
            {"Uninstaller", &TProductDescription::Uninstaller}};
}

std::string Escape(const std::string& value) { return EscapeLine(value); }

bool Unescape(std::string_view value, std::string& out) {
    std::optional<std::string> text = UnescapeLine(value);
    if (text) out = std::move(*text);
    return text.has_value();
}

}  // namespace

std::string FormatProductDescription(const TProductDescription& product) {
    std::string text(Header);
    text += '\n';
    // Every single-valued field is written, even when it is empty, and always in table order.
    for (const auto& [key, field] : Fields()) text += std::string(key) + "=" + Escape(product.*field) + "\n";
    for (const std::string& file : product.Files) text += "File=" + Escape(file) + "\n";
    return text;
}

std::optional<TProductDescription> ParseProductDescription(std::string_view text, std::string& error) {
    TProductDescription product;
    bool filesSeen = false;
    size_t lineNumber = 0;
    // Error text reports the line being read; for empty input that line number is 0.
    auto fail = [&](const std::string& why) {
        error = "product description, line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        ++lineNumber;
        size_t end = text.find('\n');
        // Every line, the last one included, must end in a line feed.
        if (end == std::string_view::npos) return fail("the last line has no end");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (lineNumber == 1) {
            if (line != Header) return fail("not a product description");
            continue;
        }
        // Splits at the first '=', so a value may contain '='. An empty key is reported as an
        // unknown key.
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("a line of the form Key=value expected");
        std::string_view key = line.substr(0, equals);
        std::string value;
        if (!Unescape(line.substr(equals + 1), value)) return fail("a % that is not %25, %0D or %0A");
        if (key == "File") {
            // The first File line drops the default's files, so the text's list replaces that list
            // instead of extending it. Later File lines append in order.
            if (!filesSeen) product.Files.clear();
            filesSeen = true;
            product.Files.push_back(std::move(value));
            continue;
        }
        bool known = false;
        // A repeated single-valued key is accepted, and the last value wins.
        for (const auto& [name, field] : Fields())
            if (key == name) {
                product.*field = std::move(value);
                known = true;
                break;
            }
        if (!known) return fail("unknown key \"" + std::string(key) + "\"");
    }
    // Only input with no lines fails here; a text that holds just the header yields the default
    // description.
    if (lineNumber == 0) return fail("empty");
    return product;
}

}  // namespace pck
