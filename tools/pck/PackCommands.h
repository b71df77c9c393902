#pragma once
// pck l, x, t, a and c: listing, extracting, testing and building packages. Whether a package's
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
inline constexpr const char* ExtractUsage = "pck x [--plain|--compressed] [--prompt] [-k] [-C DIR] PACKAGE [PATTERN...]";
inline constexpr const char* ExtractHelp =
    "Extracts the entries (all, or those a PATTERN matches) into the current folder or DIR.\n"
    "  -C DIR         extract into DIR, which is made when missing\n"
    "  -k             keep files that exist already instead of replacing them\n"
    "  PATTERN        '*' any characters within a name, '?' one; case is ignored. Without a folder part it\n"
    "                 matches names at any depth, with one the whole stored name. A PATTERN that matches\n"
    "                 no entry is reported after the others were extracted, and the exit status is 1.\n"
    "Checksums recorded by pck a are verified: a damaged entry is named, its file removed, exit status 1.\n";
inline constexpr const char* TestUsage = "pck t [--plain|--compressed] [--prompt] PACKAGE";
inline constexpr const char* TestHelp =
    "Restores every entry into a scratch file and checks it against the package's checksums; names the\n"
    "first damaged entry. Nothing is written outside the temporary folder.\n";
inline constexpr const char* AddUsage =
    "pck a [--plain] [--mode good|fast|auto] [--volume-size N[k|m]] [--prompt] [--header FILE] [-C DIR]\n"
    "            [--path none|full|relative] PACKAGE ITEM... [--exclude PATTERN]...";
inline constexpr const char* CreateUsage =
    "pck c [--plain] [--mode good|fast|auto] [--volume-size N[k|m]] [--prompt] [--header FILE] [-C DIR]\n"
    "            [--path none|full|relative] PACKAGE ITEM... [--exclude PATTERN]...";
inline constexpr const char* BuildHelp =
    "pck c creates PACKAGE anew; pck a adds to an existing package (entries of the same stored name are\n"
    "replaced, the others keep their stored data unchanged) or creates it. Neither writes over a file that\n"
    "is not a package. The package is written beside its place and moved there only when it is whole.\n"
    "  ITEM           a file, a folder (everything below it) or a pattern of files in one folder\n"
    "  --plain        store the files' bytes unchanged (default: compress every file)\n"
    "  --mode M       good (LZH), fast (LZRW1/KH) or auto (chosen per file); default good\n"
    "  --volume-size N  no volume larger than N bytes (k, m: KiB, MiB); volume 1 is PACKAGE, the others\n"
    "                 PACKAGE.002, PACKAGE.003 ...\n"
    "  --prompt       with --volume-size: write every volume at PACKAGE, asking on the terminal for the\n"
    "                 next disk (removable media)\n"
    "  --header FILE  store FILE's bytes as the package's header data (at most 65535); the package then\n"
    "                 carries no checksums, which otherwise live there\n"
    "  -C DIR         take relative ITEMs below DIR\n"
    "  --path P       stored names: none (file name), full (absolute path), relative (below the ITEM's\n"
    "                 folder; the default)\n"
    "  --exclude PAT  leave out files that PAT matches (without a folder part: by name at any depth)\n"
    "Links to folders, special files, empty folders and names that cannot be stored are warned about.\n";

// Whether PATTERN, as pck x takes it, selects the entry of this stored name.
bool PatternMatches(std::string_view Pattern, std::string_view EntryName);

int RunList(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunExtract(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunAdd(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunCreate(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunTest(const std::vector<std::string>& Args, const TToolOptions& Options);

}  // namespace pck
