// pck: a command-line tool over the package and compression components. One verb per command line;
// each group of verbs lives in its own file and is listed in Verbs below.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"
#include "tools/pck/BuildCommands.h"
#include "tools/pck/CompressCommands.h"
#include "tools/pck/PackCommands.h"
#include "tools/pck/SetupCommand.h"
#include "tools/pck/ToolSupport.h"

using namespace pck;

namespace {

// The version of the tool; the package format it writes is PCK10 whatever this says.
constexpr const char* Version = "1.1";

const TVerb Verbs[] = {
    {"l", "list the entries of a package", ListUsage, RunList, ListHelp, ReadOptionsHelp},
    {"x", "extract entries of a package", ExtractUsage, RunExtract, ExtractHelp, ReadOptionsHelp},
    {"a", "add files and folders to a package (made when missing)", AddUsage, RunAdd, BuildHelp},
    {"c", "create a package anew from files and folders", CreateUsage, RunCreate, BuildHelp},
    {"t", "test every entry of a package against its checksums", TestUsage, RunTest, TestHelp, ReadOptionsHelp},
    {"compress", "compress one file (modes good, fast, auto)", CompressUsage, RunCompress},
    {"decompress", "decompress one compressed file", DecompressUsage, RunDecompress},
    {"advise", "print the mode advised for a file: Good or Fast", AdviseUsage, RunAdvise},
    {"setup", "make a setup executable for a product", SetupUsage, RunSetup},
};

void PrintHelp() {
    std::printf("usage: pck [--quiet] VERB [ARGS...]\n       pck VERB --help\n\nverbs:\n");
    for (const TVerb& verb : Verbs) std::printf("  %-11s %s\n", verb.Name, verb.Summary);
    std::printf("\noptions:\n  --quiet, -q  no progress bar\n  --help, -h   this text\n  --version    the tool's version\n");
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
    if (args[0] == "--version") {
        std::printf("pck %s (packages in format PCK10; codecs LZRW1/KH and LZH)\n", Version);
        return 0;
    }
    for (const TVerb& verb : Verbs) {
        if (args[0] != verb.Name) continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
            std::printf("usage: %s\n\n%s%s", verb.Usage, verb.Help ? verb.Help : "", verb.MoreHelp ? verb.MoreHelp : "");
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
