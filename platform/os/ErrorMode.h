#pragma once
// The process error mode. On POSIX there are no critical-error dialogs to suppress, so the value is
// only kept and returned; the calls stay where the engine makes them.
#include <cstdint>

namespace pck {

constexpr uint32_t SEM_FAILCRITICALERRORS = 0x0001;

// Sets the mode and returns the one that was in force.
uint32_t SetErrorMode(uint32_t mode);

}  // namespace pck
