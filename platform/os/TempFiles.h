#pragma once
// The platform's temporary-name service (GetTempPath / GetTempFileName). Names have the shapes the
// callers expect (prefix, hexadecimal digits, ".TMP") but every file is created exclusively, never
// through an existing name or link, and readable by its owner only.
#include <cstdint>
#include <string>
#include <string_view>

namespace pck {

// The folder for temporary files: $TMPDIR when set and not empty, otherwise "/tmp", always with a
// trailing delimiter. bufferLength is the room the caller has for it, terminating zero included, as
// with the Windows call; "" when the folder would not fit.
std::string GetTempPath(uint32_t bufferLength);

// A unique name in pathName: the first three bytes of prefix, one to four upper-case hexadecimal
// digits and ".TMP". With unique 0 a free number is chosen and the file is created empty (mode 0600,
// exclusively), so the name is reserved when the call returns. A non-zero unique gives its low 16 bits
// as the number and creates nothing. "" on failure (no folder, a prefix holding a delimiter, every
// number taken, the file cannot be created).
std::string GetTempFileName(std::string_view pathName, std::string_view prefix, uint32_t unique);

}  // namespace pck
