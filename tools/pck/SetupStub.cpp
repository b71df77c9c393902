/*
 * Reads a setup executable to serve as a stub and finds the forms built into its image. PE images
 * give their forms through data resources that begin with "TPF0". Other images are scanned for a
 * marker followed by a four-byte size. ReadSetupStub cuts off any block appended to the image and
 * searches only what is left. It requires the install, options and progress forms, and requires
 * the progress form to carry two stored files.
 */
#include "tools/pck/SetupStub.h"

#include <algorithm>
#include <cstring>

#include "platform/os/Exceptions.h"
#include "platform/classes/FormResources.h"
#include "stored/AppendedBlock.h"
#include "stored/ExecutableImage.h"

namespace pck {

namespace {

// When several forms share a class name, the first one found is returned.
const TFormNode* FindNode(const std::vector<TFormNode>& forms, const char* className) {
    for (const TFormNode& form : forms)
        if (form.ClassName == className) return &form;
    return nullptr;
}

// Only direct children are checked, and both the name and the class must match.
bool HasStoredFile(const TFormNode& form, const char* name) {
    return std::any_of(form.Children.begin(), form.Children.end(),
                       [&](const TFormNode& child) { return child.Name == name && child.ClassName == "TStoredFile"; });
}

}  // namespace

std::vector<TFormNode> FindEmbeddedForms(const uint8_t* Image, size_t Size) {
    std::vector<TFormNode> forms;
    std::optional<TImageInfo> image = ExamineImage(Image, Size);
    if (image && image->Kind == TImageKind::Pe) {
        for (const TPeResource& resource : PeDataResources(Image, Size)) {
            // Resources shorter than four bytes or without the binary form signature are skipped,
            // and so are forms that fail to parse.
            if (resource.Size < 4 || std::memcmp(Image + resource.Offset, "TPF0", 4) != 0) continue;
            try {
                forms.push_back(ReadFormTree(Image + resource.Offset, resource.Size, resource.Name));
            } catch (const Exception&) {
            }
        }
        return forms;
    }
    const uint8_t* end = Image + Size;
    const uint8_t* at = Image;
    for (;;) {
        at = std::search(at, end, std::begin(EmbeddedFormMarker), std::end(EmbeddedFormMarker));
        // When no marker is left, std::search returns end and the distance is 0, so the loop ends.
        // A marker too close to the end to hold its size also ends it.
        if (static_cast<size_t>(end - at) < EmbeddedFormPrefixSize) break;
        const uint8_t* sizeBytes = at + sizeof EmbeddedFormMarker;
        // The size is little-endian: bytes 10 00 00 00 give 16.
        size_t formSize = static_cast<size_t>(sizeBytes[0]) | static_cast<size_t>(sizeBytes[1]) << 8 |
                          static_cast<size_t>(sizeBytes[2]) << 16 | static_cast<size_t>(sizeBytes[3]) << 24;
        const uint8_t* form = at + EmbeddedFormPrefixSize;
        // Moving one byte on lets a marker that leads to no valid form be passed over. A form that
        // parses moves the search past its end instead.
        ++at;
        if (formSize < 4 || formSize > static_cast<size_t>(end - form) || std::memcmp(form, "TPF0", 4) != 0) continue;
        try {
            forms.push_back(ReadFormTree(form, formSize, "embedded form"));
            at = form + formSize;
        } catch (const Exception&) {
        }
    }
    return forms;
}

TSetupStub ReadSetupStub(const std::string& FileName) {
    std::vector<uint8_t> file = ReadFileBytes(FileName);
    TAppendedBlock block = FindAppendedBlock(file.data(), file.size());
    // A damaged state with ImageEnd 0 means no executable image was found at all. Otherwise only
    // the appended data is bad.
    if (block.State == TAppendedState::Damaged && block.ImageEnd == 0)
        throw Exception(FileName + ": not a setup executable (" + block.Problem + ")");
    if (block.State == TAppendedState::Damaged)
        throw Exception(FileName + ": the setup data appended to it is damaged (" + block.Problem + ")");
    TSetupStub stub;
    // Only the bytes before ImageEnd are kept, so a former build's appended block is dropped
    // before forms are searched.
    stub.Image.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(block.ImageEnd));
    std::vector<TFormNode> forms = FindEmbeddedForms(stub.Image.data(), stub.Image.size());
    const char* needed[] = {"TfrmInstall", "TfrmOptions", "TfrmProgress"};
    TFormNode* targets[] = {&stub.Install, &stub.Options, &stub.Progress};
    for (size_t i = 0; i < 3; ++i) {
        const TFormNode* form = FindNode(forms, needed[i]);
        if (!form) throw Exception(FileName + ": not a setup executable (it carries no form " + needed[i] + ")");
        *targets[i] = *form;
    }
    if (!HasStoredFile(stub.Progress, "stdDLL") || !HasStoredFile(stub.Progress, "stdUninst"))
        throw Exception(FileName + ": not a setup executable (its progress form lacks the stored packages)");
    return stub;
}

}  // namespace pck
