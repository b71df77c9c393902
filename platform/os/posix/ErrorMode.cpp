/*
 * SetErrorMode only stores the mode in a process-wide variable and returns the previous one,
 * starting from 0.
 */
#include "platform/os/ErrorMode.h"

namespace pck {

namespace {
uint32_t currentErrorMode = 0;
}

uint32_t SetErrorMode(uint32_t mode) {
    uint32_t previous = currentErrorMode;
    currentErrorMode = mode;
    return previous;
}

}  // namespace pck
