// The registry store's parser on any text. A text it accepts must format into a text that parses to
// the same content, and formatting that again must give the same text: what a writer stores is read
// back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCommon.h"
#include "platform/registry/RegistryStore.h"

using namespace pck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TRegistryData parsed;
    try {
        parsed = ParseRegistryText(text, "fuzz.reg");
    } catch (const ERegistryException& e) {
        fuzz::Check(std::string(e.what()).find("fuzz.reg") != std::string::npos,
                    "a parse error does not name the file");
        return 0;
    }
    std::string formatted = FormatRegistryText(parsed);
    TRegistryData again;
    try {
        again = ParseRegistryText(formatted, "formatted.reg");
    } catch (const ERegistryException&) {
        fuzz::Fail("the parser refused what the formatter wrote");
    }
    fuzz::Check(FormatRegistryText(again) == formatted, "a stored registry did not read back unchanged");
    for (const auto& [key, keyData] : again.Keys())
        fuzz::Check(IsValidRegistryKeyPath(keyData.Path), "the parser accepted a key path a writer refuses");
    return 0;
}
