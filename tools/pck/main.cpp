// pck: a command-line tool over the package and compression components. One verb per command line;
// each group of verbs lives in its own file and is listed in Verbs below.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"
#include "tools/pck/CompressCommands.h"
#include "tools/pck/PackCommands.h"
#include "tools/pck/ToolSupport.h"

using namespace pck;

namespace {

const TVerb Verbs[] = {
    {"l", "list the entries of a package", ListUsage, RunList},
    {"x", "extract entries of a package", ExtractUsage, RunExtract},
    {"a", "build a package from files and folders", AddUsage, RunAdd},
    {"t", "test every entry of a package by decompressing it", TestUsage, RunTest},
    {"compress", "compress one file (modes good, fast, auto)", CompressUsage, RunCompress},
    {"decompress", "decompress one compressed file", DecompressUsage, RunDecompress},
    {"advise", "print the mode advised for a file: Good or Fast", AdviseUsage, RunAdvise},
};

void PrintHelp() {
    std::printf("usage: pck [--quiet] VERB [ARGS...]\n       pck VERB --help\n\nverbs:\n");
    for (const TVerb& verb : Verbs) std::printf("  %-11s %s\n", verb.Name, verb.Summary);
    std::printf("\noptions:\n  --quiet, -q  no progress bar\n  --help, -h   this text\n");
}

}  // namespace

int main(int argc, char** argv) {
    TToolOptions options;
    std::vector<std::string> args;
    bool optionsEnded = false;
    // --quiet is taken anywhere before "--", so it may stand before or after the verb.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && (arg == "--quiet" || arg == "-q")) {
            options.Quiet = true;
            continue;
        }
        if (arg == "--") optionsEnded = true;
        args.push_back(arg);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp();
        return 0;
    }
    for (const TVerb& verb : Verbs) {
        if (args[0] != verb.Name) continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
            std::printf("usage: %s\n", verb.Usage);
            return 0;
        }
        try {
            return verb.Run(rest, options);
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
    return Fail("unknown verb '" + args[0] + "' (see pck --help)");
}
