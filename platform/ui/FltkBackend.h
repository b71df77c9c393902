#pragma once
// The `fltk` backend: real windows through FLTK. Only this backend's source file sees FLTK.
#include <memory>

#include "platform/ui/Backend.h"

namespace pck {

// A display is named (DISPLAY) and can be opened.
bool FltkDisplayAvailable();
// Opens the display; throws Exception when it cannot.
std::shared_ptr<TUIBackend> MakeFltkBackend();

}  // namespace pck
