#pragma once
// Form resources: binary forms linked into the program, found at run time by the class name of
// their root component (the build's form compiler embeds them; see cmake/Forms.cmake).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/Exceptions.h"

namespace pck {

class TComponent;

// A form resource that is not there ("Resource %s not found").
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

// The build places the marker "PCKFORM1" and the form's size (32-bit little-endian) before every
// embedded form, so that the forms can be found in the executable file.
inline constexpr char EmbeddedFormMarker[8] = {'P', 'C', 'K', 'F', 'O', 'R', 'M', '1'};
inline constexpr size_t EmbeddedFormPrefixSize = 12;

struct TFormResource {
    std::string ClassName;  // the root's class name, read from the form itself
    const uint8_t* Data;
    size_t Size;
};

// Registers embedded bytes as a form resource under the class name of their root; the bytes must
// stay valid for the program's life. Called by the embedded forms' static initialisers. Raises
// EFormError when the bytes are not a binary form. Returns true, so that it can initialise a flag.
bool RegisterFormResource(const uint8_t* data, size_t size);
// The resource of that class (case-insensitive), or null.
const TFormResource* FindFormResource(const std::string& className);

// Reads the resource of root's class (root.ClassName()) into root, through TReader. Raises
// EResNotFound when there is none and EFormError when it cannot be read.
void ReadFormResource(TComponent& root);

}  // namespace pck
