#pragma once
// A setup executable used as the stub of a new setup: its image (without any block a former build
// appended) and the forms linked into it: in a PE image its RT_RCDATA resources, elsewhere found by
// the marker the build puts before each form.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/TextForm.h"

namespace pck {

struct TSetupStub {
    std::vector<uint8_t> Image;
    TFormNode Install;   // TfrmInstall
    TFormNode Options;   // TfrmOptions
    TFormNode Progress;  // TfrmProgress
};

// Reads and checks the stub. Raises Exception naming the file when it cannot be read, when it is not
// a setup executable (no executable image, a form missing, a progress form without its two stored
// data components) or when the setup data appended to it is damaged.
TSetupStub ReadSetupStub(const std::string& FileName);

// The forms embedded in an image, in the order found, as trees: a PE image's RT_RCDATA resources that
// are binary forms, otherwise the forms behind markers. Bytes that look like a marker but do not lead
// to a whole form are passed over, and so are resources that are not forms.
std::vector<TFormNode> FindEmbeddedForms(const uint8_t* Image, size_t Size);

}  // namespace pck
