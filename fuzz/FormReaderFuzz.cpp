// Form streaming on any input. A binary form ("TPF0" first) goes through the tree reader, and a tree it
// accepts must write and read back equal; it also goes through the component reader into a root that
// holds stored data components, the only component whose bytes come from outside a form file. Any
// other input goes through the text form parser, whose trees must survive the same binary round trip.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCommon.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/os/Exceptions.h"
#include "platform/classes/FormReader.h"
#include "platform/classes/FormWriter.h"
#include "platform/classes/Streams.h"
#include "platform/classes/TextForm.h"
#include "stored/cStored.h"

using namespace pck;

namespace {

class TFuzzForm : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TFuzzForm"; }
};

void RoundTrip(const TFormNode& tree) {
    TMemoryStream stream;
    TWriter writer(stream);
    try {
        writer.WriteSignature();
        WriteFormTree(writer, tree);
    } catch (const Exception&) {
        return;  // a tree the binary format cannot hold (a name over 255 bytes, say)
    }
    const auto& bytes = stream.Bytes();
    TFormNode back;
    try {
        back = ReadFormTree(bytes.data(), bytes.size(), "written");
    } catch (const EFormError&) {
        fuzz::Fail("the reader refused what the writer wrote");
    }
    fuzz::Check(back == tree, "a form tree did not read back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        RegisterStoredComponents();
        RegisterClass("TFuzzForm", "TComponent");
        return true;
    }();
    (void)registered;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.substr(0, 4) == "TPF0") {
        try {
            RoundTrip(ReadFormTree(data, size, "fuzz"));
        } catch (const EFormError&) {
        }
        TFuzzForm form(nullptr);
        try {
            ReadComponentFromBytes(data, size, form, "fuzz");
        } catch (const Exception&) {
        }
        fuzz::Check((form.ComponentState() & (csLoading | csReading)) == 0, "a form stayed in its loading state");
    } else {
        try {
            RoundTrip(ParseTextForm(text, "fuzz.frm"));
        } catch (const EFormError&) {
        }
    }
    return 0;
}
