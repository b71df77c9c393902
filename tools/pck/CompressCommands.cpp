/*
 * Runs the single-file verbs of the compressed file component. Compress and decompress hand an
 * input and an output path to one Tlzrw1 and drive a progress bar from the count of input bytes
 * the codec reports. Advise prints the mode the codec suggests for an input. Command lines pass
 * through Positional, which rejects unknown dash options and takes "--" as the end of options.
 * RunCompress first removes its --mode options from the arguments. RunComponent registers the
 * output as pending, so a stop during the run removes an output that is not yet in place.
 */
#include "tools/pck/CompressCommands.h"

#include <algorithm>
#include <cstdio>

#include "compress/LZRW1.h"
#include "platform/os/BuildFolder.h"
#include "platform/os/NewFiles.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"

namespace pck {

namespace {

const TVerb CompressVerb{"compress", "", CompressUsage, RunCompress};
const TVerb DecompressVerb{"decompress", "", DecompressUsage, RunDecompress};
const TVerb AdviseVerb{"advise", "", AdviseUsage, RunAdvise};

// Size of a file for the progress bar (0 when it cannot be taken; the component reports why).
int64_t SizeOf(const std::string& path) { return std::max<int64_t>(FileSizeOf(path), 0); }

// Splits the arguments into positional ones, refusing options the verb does not know.
bool Positional(const TVerb& verb, const std::vector<std::string>& args, size_t want,
                std::vector<std::string>& out, int& status) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" every remaining word is a name, even one that begins with '-'; an unknown
        // option before it still fails.
        if (arg == "--") {
            out.insert(out.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // A lone "-" is kept as a name, because only words longer than one character that start
        // with '-' count as options.
        if (arg.size() > 1 && arg[0] == '-') {
            status = UsageError(verb, "unknown option " + arg);
            return false;
        }
        out.push_back(arg);
    }
    // The count is checked only after the loop, so too few and too many names fail alike; want
    // chooses the message, e.g. want 2 gives "IN and OUT expected".
    if (out.size() != want) {
        status = UsageError(verb, want == 1 ? "one file name expected" : "IN and OUT expected");
        return false;
    }
    return true;
}

// Runs one compression or decompression with a progress bar over the input's bytes. A stop removes
// the output that is not yet in place.
int RunComponent(Tlzrw1& z, bool compress, const TToolOptions& options) {
    // Declared before the guard, so it is still alive whenever the guard's callback runs and
    // empties it.
    TPendingFiles pending;
    TStopGuard guard([&] { pending.RemoveAll(); });
    z.PendingFiles = &pending;
    TProgressBar bar(options);
    int64_t total = SizeOf(z.InputFile);
    std::string label = ExtractFileName(z.InputFile);
    // No bar for an empty or unreadable input, which also keeps total from being a zero divisor.
    if (bar.Enabled() && total > 0)
        z.OnProgress = [&](TComponent*, int32_t inSize, int32_t) {
            // Widened before multiplying, so inSize * 100 cannot overflow 32 bits; e.g. 500,000 of
            // 2,000,000 bytes gives 25.
            bar.Update(static_cast<int>(static_cast<int64_t>(inSize) * 100 / total), label);
        };
    if (compress) z.Compress();
    else z.Decompress();
    bar.Done();
    return 0;
}

}  // namespace

bool ParseCompressMode(const std::string& Text, TCompressMode& Mode) {
    if (Text == "good") Mode = Good;
    else if (Text == "fast") Mode = Fast;
    else if (Text == "auto") Mode = Auto;
    else return false;
    return true;
}

int RunCompress(const std::vector<std::string>& Args, const TToolOptions& Options) {
    // Good unless a --mode says otherwise; with several --mode options the last one wins.
    TCompressMode mode = Good;
    std::vector<std::string> rest;
    for (size_t i = 0; i < Args.size(); ++i) {
        std::string arg = Args[i];
        std::string value;
        if (arg == "--mode") {
            // A --mode with nothing after it is an error rather than a fallback to the default.
            if (++i == Args.size()) return UsageError(CompressVerb, "--mode needs good, fast or auto");
            value = Args[i];
        } else if (arg.rfind("--mode=", 0) == 0) {
            // 7 is the length of "--mode=", so "--mode=fast" gives "fast".
            value = arg.substr(7);
        } else {
            rest.push_back(arg);
            continue;
        }
        if (!ParseCompressMode(value, mode))
            return UsageError(CompressVerb, "unknown mode '" + value + "' (good, fast or auto)");
    }
    std::vector<std::string> files;
    int status = 1;
    if (!Positional(CompressVerb, rest, 2, files, status)) return status;
    Tlzrw1 z(nullptr);
    z.InputFile = files[0];
    z.OutputFile = files[1];
    z.CompressMode = mode;
    return RunComponent(z, true, Options);
}

int RunDecompress(const std::vector<std::string>& Args, const TToolOptions& Options) {
    std::vector<std::string> files;
    int status = 1;
    if (!Positional(DecompressVerb, Args, 2, files, status)) return status;
    Tlzrw1 z(nullptr);
    z.InputFile = files[0];
    z.OutputFile = files[1];
    return RunComponent(z, false, Options);
}

int RunAdvise(const std::vector<std::string>& Args, const TToolOptions&) {
    std::vector<std::string> files;
    int status = 1;
    if (!Positional(AdviseVerb, Args, 1, files, status)) return status;
    Tlzrw1 z(nullptr);
    z.InputFile = files[0];
    // Any answer other than Fast is printed as Good.
    std::printf("%s\n", z.Advise() == Fast ? "Fast" : "Good");
    return 0;
}

}  // namespace pck
