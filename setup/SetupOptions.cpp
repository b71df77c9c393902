/*
 * Turns the setup program's arguments into TSetupOptions and builds its help and version texts.
 * ParseSetupOptions reads the arguments left to right. A later --target or --log replaces an
 * earlier one. An unknown argument or a missing value ends parsing with Error set. Only after
 * every argument has been read is --quiet checked against --target and --accept, so the order of
 * the options does not matter.
 */
#include "setup/SetupOptions.h"

namespace pck {

namespace {

// The setup program's own version, apart from the product's.
constexpr const char* SetupProgramVersion = "1.1";

}  // namespace

std::optional<TSetupOptions> ParseSetupOptions(const std::vector<std::string>& Args, std::string& Error) {
    TSetupOptions options;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // Both "--target DIR" and "--target=DIR" are accepted. "--target=" with nothing after it
        // is only 9 characters, fails the size test and is reported as an unknown option.
        if (arg == "--target") {
            if (i + 1 >= Args.size() || Args[i + 1].empty()) {
                Error = "--target needs a folder";
                return std::nullopt;
            }
            // ++i consumes the value so that it is not parsed as an option. Any non-empty next
            // argument is taken, so "--target --quiet" sets Target to "--quiet".
            options.Target = Args[++i];
        } else if (arg.rfind("--target=", 0) == 0 && arg.size() > 9) {
            options.Target = arg.substr(9);
        } else if (arg == "--log") {
            if (i + 1 >= Args.size() || Args[i + 1].empty()) {
                Error = "--log needs a file";
                return std::nullopt;
            }
            options.Log = Args[++i];
        } else if (arg.rfind("--log=", 0) == 0 && arg.size() > 6) {
            options.Log = arg.substr(6);
        } else if (arg == "--accept") {
            options.Accept = true;
        } else if (arg == "--quiet") {
            options.Quiet = true;
        } else if (arg == "--text") {
            options.Text = true;
        } else if (arg == "--list") {
            options.List = true;
        } else if (arg == "--check") {
            options.Check = true;
        } else if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else {
            Error = "unknown option \"" + arg + "\"";
            return std::nullopt;
        }
    }
    // Quiet asks no question, so the folder and the answer must both be given. "--quiet --target
    // x" alone is refused.
    if (options.Quiet && (!options.Target || !options.Accept)) {
        Error = "--quiet asks nothing, so it needs --target DIR and --accept";
        return std::nullopt;
    }
    return options;
}

// The exit statuses listed at the end match SetupExitCompleted, SetupExitFailed and
// SetupExitCancelled.
std::string SetupUsage(const TProductDescription& Product) {
    return "Usage: Install [--target DIR] [--accept] [--quiet] [--text] [--log FILE] [--list] [--check]\n"
           "               [--help] [--version]\n"
           "Installs " + Product.Name + " " + Product.Version + ". Without options it asks in windows when a\n"
           "display can be opened, on the terminal otherwise.\n"
           "\n"
           "  --target DIR  install into DIR without showing the destination dialog (~ is your home\n"
           "                folder, a relative folder is taken from the current one)\n"
           "  --accept      answer Yes to the install question\n"
           "  --quiet       no windows, no prompts, nothing on standard output; errors on standard\n"
           "                error (needs --target and --accept)\n"
           "  --text        ask on the terminal even when a display is available\n"
           "  --log FILE    append a log of the run to FILE, one line per step with its time\n"
           "  --list        list the files this setup carries (size, date, name) and end\n"
           "  --check       verify this setup's data and test every file it carries, writing\n"
           "                nothing but temporary files; exit 1 naming what is damaged\n"
           "  --help        show this text\n"
           "  --version     show the product's and this program's versions\n"
           "\n"
           "Exit status: 0 installed, 1 failed, 2 declined or cancelled.\n";
}

// For a product named "X" with version "3", this gives "X 3 (setup program 1.1)" and a newline.
std::string SetupVersionText(const TProductDescription& Product) {
    return Product.Name + " " + Product.Version + " (setup program " + SetupProgramVersion + ")\n";
}

}  // namespace pck
