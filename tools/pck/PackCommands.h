#pragma once
// pck l, x and t: listing, extracting and testing packages. Whether a package's
// entries hold compressed files or the files' bytes is told from their stored data; --plain and
// --compressed force one reading, and a package that contradicts it is refused.
#include <string>
#include <string_view>
#include <vector>

#include "tools/pck/ToolSupport.h"

namespace pck {

inline constexpr const char* ReadOptionsHelp =
    "  --plain        read the package as one whose entries hold the files' bytes unchanged\n"
    "  --compressed   read the package as one whose entries hold compressed files\n"
    "                 (without either, the entries' stored data tells; a contradiction is an error)\n"
    "  --prompt       the volumes are disks at one path: ask on the terminal for each next one\n"
    "                 (otherwise volume N is looked for beside PACKAGE as PACKAGE.00N)\n";

inline constexpr const char* ListUsage = "pck l [--plain|--compressed] [--prompt] PACKAGE";
inline constexpr const char* ListHelp =
    "Lists the entries: size as stored, attributes (Read-only Hidden System Archive), date and name; for\n"
    "a compressed package also the codec and the size before compression. The first line says what kind\n"
    "of package it is and whether it carries checksums.\n";
inline constexpr const char* ExtractUsage = "pck x [--plain|--compressed] [--prompt] [-k] [-j N] [-C DIR] PACKAGE [PATTERN...]";
inline constexpr const char* ExtractHelp =
    "Extracts the entries (all, or those a PATTERN matches) into the current folder or DIR.\n"
    "  -C DIR         extract into DIR, which is made when missing\n"
    "  -k             keep files that exist already instead of replacing them\n"
    "  -j N           decompress on N threads (default: one per core); the files are the same for any N\n"
    "  PATTERN        '*' any characters within a name, '?' one; case is ignored. Without a folder part it\n"
    "                 matches names at any depth, with one the whole stored name. A PATTERN that matches\n"
    "                 no entry is reported after the others were extracted, and the exit status is 1.\n"
    "Checksums recorded by pck a are verified: a damaged entry is named and not written (a file of its name\n"
    "stays as it was), exit status 1.\n";
inline constexpr const char* TestUsage = "pck t [--plain|--compressed] [--prompt] [-j N] PACKAGE";
inline constexpr const char* TestHelp =
    "Restores every entry into a scratch file and checks it against the package's checksums; names the\n"
    "first damaged entry. Nothing is written outside the temporary folder.\n"
    "  -j N           decompress on N threads (default: one per core)\n";
// Whether PATTERN, as pck x takes it, selects the entry of this stored name.
bool PatternMatches(std::string_view Pattern, std::string_view EntryName);

int RunList(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunExtract(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunTest(const std::vector<std::string>& Args, const TToolOptions& Options);

}  // namespace pck
