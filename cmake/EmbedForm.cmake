# Writes a C++ source that holds the binary form INPUT as a byte array and registers it as a form
# resource. Run as: cmake -DINPUT=<form.bin> -DOUTPUT=<source.cpp> -DSYMBOL=<name> -P EmbedForm.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
if(hexLength EQUAL 0)
  message(FATAL_ERROR "EmbedForm: ${INPUT} is empty")
endif()
# 32 bytes to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# (CMake's regular expressions have no counted repetition.)
string(REPEAT "0x..," 32 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
string(MAKE_C_IDENTIFIER "${SYMBOL}" symbol)
file(WRITE ${OUTPUT}.part
"// Generated from ${INPUT}; do not edit.
#include <cstdint>

#include \"platform/classes/FormResources.h\"

namespace {
const uint8_t form_${symbol}[] = {
  ${bytes}
};
[[maybe_unused]] const bool form_${symbol}_registered = pck::RegisterFormResource(form_${symbol}, sizeof form_${symbol});
}  // namespace
")
file(RENAME ${OUTPUT}.part ${OUTPUT})
