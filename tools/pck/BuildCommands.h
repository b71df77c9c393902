#pragma once
// pck a and c: building packages. c creates a package anew; a adds to an existing one, replacing
// entries of the same stored name and copying the others' stored data unchanged. Both write into a
// private folder beside the package and move the volumes into place only when the package is whole,
// and both store the checksum record (see Checksums.h) unless given header data of their own.
#include <string>
#include <vector>

#include "tools/pck/ToolSupport.h"

namespace pck {

inline constexpr const char* AddUsage =
    "pck a [--plain] [--mode good|fast|auto] [--volume-size N[k|m]] [--prompt] [--header FILE] [-C DIR]\n"
    "            [--path none|full|relative] [-j N] PACKAGE ITEM... [--exclude PATTERN]...";
inline constexpr const char* CreateUsage =
    "pck c [--plain] [--mode good|fast|auto] [--volume-size N[k|m]] [--prompt] [--header FILE] [-C DIR]\n"
    "            [--path none|full|relative] [-j N] PACKAGE ITEM... [--exclude PATTERN]...";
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
    "  -j N           compress on N threads (default: one per core); the package is the same for any N\n"
    "Links to folders, special files, empty folders and names that cannot be stored are warned about.\n";

int RunAdd(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunCreate(const std::vector<std::string>& Args, const TToolOptions& Options);

}  // namespace pck
