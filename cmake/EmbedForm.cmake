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
# Each form is preceded by the marker "PCKFORM1" and its size (32-bit little-endian), so that a
# setup builder can find the forms inside a setup executable without symbols.
math(EXPR formSize "${hexLength} / 2")
set(sizeBytes "")
foreach(shift 0 8 16 24)
  math(EXPR byte "(${formSize} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" byte "${byte}")
  string(LENGTH "${byte}" byteLength)
  if(byteLength EQUAL 1)
    set(byte "0${byte}")
  endif()
  string(APPEND sizeBytes "0x${byte},")
endforeach()
file(WRITE ${OUTPUT}.part
"// Generated from ${INPUT}; do not edit.
#include <cstdint>

#include \"platform/classes/FormResources.h\"

namespace {
const uint8_t form_${symbol}[] = {
  0x50,0x43,0x4b,0x46,0x4f,0x52,0x4d,0x31,${sizeBytes}
  ${bytes}
};
[[maybe_unused]] const bool form_${symbol}_registered =
    pck::RegisterFormResource(form_${symbol} + pck::EmbeddedFormPrefixSize, sizeof form_${symbol} - pck::EmbeddedFormPrefixSize);
}  // namespace
")
file(RENAME ${OUTPUT}.part ${OUTPUT})
