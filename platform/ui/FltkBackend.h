#pragma once
// The `fltk` backend: real windows through FLTK. Only this backend's source file sees FLTK.
#include <memory>

#include "platform/ui/Backend.h"

namespace pck {

// Opens the display named by DISPLAY and makes the backend; null when there is no display.
std::shared_ptr<TUIBackend> TryMakeFltkBackend();

}  // namespace pck
