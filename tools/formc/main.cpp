// formc: compiles a text form into a binary form.
//   formc [--data-dir DIR] [--depfile FILE] INPUT OUTPUT
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/os/Exceptions.h"
#include "tools/formc/FormCompiler.h"

namespace {

// Printed to stdout for --help, and to stderr after any command-line error.
const char* const Usage =
    "usage: formc [--data-dir DIR] [--depfile FILE] INPUT OUTPUT\n"
    "Compiles the text form INPUT into the binary form OUTPUT. Stored data components load the\n"
    "file named by their StoredData, relative to DIR (default: the folder of INPUT).\n"
    "--depfile writes the files OUTPUT depends on, for the build system.\n";

std::string Escape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    pck::TFormCompileOptions options;
    std::string depfile;
    // The first positional argument is INPUT and the second is OUTPUT; a third one is a usage
    // error.
    std::string files[2];
    int fileCount = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        }
        // When either option is the last argument, it has no value, falls through to the next
        // branch and is reported as an unknown option.
        if ((arg == "--data-dir" || arg == "--depfile") && i + 1 < argc) {
            (arg == "--data-dir" ? options.DataDir : depfile) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "formc: unknown option " << arg << "\n" << Usage;
            return 1;
        } else if (fileCount < 2) {
            files[fileCount++] = arg;
        } else {
            std::cerr << Usage;
            return 1;
        }
    }
    if (fileCount != 2) {
        std::cerr << Usage;
        return 1;
    }
    try {
        pck::TFormCompileResult result = pck::CompileFormFile(files[0], files[1], options);
        if (!depfile.empty()) {
            // Written only after the output is in place. The rule names OUTPUT as its target and
            // lists each input on its own continued line.
            std::ofstream dep(depfile);
            dep << Escape(files[1]) << ":";
            for (const std::string& input : result.Inputs) dep << " \\\n  " << Escape(input);
            dep << "\n";
            // The stream's failure state is checked once, after all writes.
            if (!dep) throw pck::EInOutError(0, "Cannot write to file " + depfile);
        }
    } catch (const std::exception& e) {
        // Any std::exception, whether from compiling or from writing the depfile, ends the run
        // with status 1.
        std::cerr << "formc: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
