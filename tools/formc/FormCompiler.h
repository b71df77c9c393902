#pragma once
// The form compiler: a text form in, a binary form out. Components are copied as they are written,
// except the stored data components, which are handled as the form designer would: read, then given
// their StoredData outside loading, so that they load the named file and the binary form carries its
// bytes as "DataBuffer".
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/TextForm.h"

namespace pck {

struct TFormCompileOptions {
    // Where relative StoredData paths are found; empty: the text form's folder.
    std::string DataDir;
};

struct TFormCompileResult {
    std::vector<uint8_t> Binary;
    // The files the result depends on: the text form and every stored data file.
    std::vector<std::string> Inputs;
};

// Compiles a parsed text form. formFile names the text form (messages, relative paths). Raises
// Exception with a message naming the file concerned: a stored data file that is missing or cannot
// be read is an error.
TFormCompileResult CompileForm(const TFormNode& form, const std::string& formFile, const TFormCompileOptions& options);
// Reads, compiles and writes the binary form (replacing outputFile only once it is complete).
TFormCompileResult CompileFormFile(const std::string& inputFile, const std::string& outputFile,
                                   const TFormCompileOptions& options);

}  // namespace pck
