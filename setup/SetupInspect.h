#pragma once
// What the setup carries, looked at without installing: the files of its packages (--list), a check
// of its appended data's digest and of every entry of every package (--check), and the room the
// installation needs. Each package is written to a private temporary file that goes again at once;
// nothing is written outside the temporary folder.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pck {

class TStoredData;
class TSetupDataSource;

struct TCarriedFile {
    std::string Name;
    // The size once extracted (the stored size when the entry is not a compressed file).
    int64_t Size = 0;
    uint32_t Time = 0;  // DOS date and time
};

// The entries of the package file FileName; false with problem when it cannot be read whole (the
// entries before the fault are given).
bool PackageFiles(const std::string& FileName, std::vector<TCarriedFile>& Files, std::string& Problem);

// The entries of one package held by a stored data component; false with problem naming the package
// when it cannot be read.
bool CarriedFiles(TStoredData& Package, std::vector<TCarriedFile>& Files, std::string& Problem);

// --list: "size  date time  name" lines of every package's files, then a total. The exit status.
int ListCarriedFiles(const std::vector<TStoredData*>& Packages, std::FILE* Out, std::FILE* Err);

// --check: the digest of the appended data, then every entry of every package decompressed and
// dropped. A line for each, and the exit status: 0 when all is sound, 1 naming what is damaged.
int CheckSetup(const TSetupDataSource& Source, const std::vector<TStoredData*>& Packages, std::FILE* Out,
               std::FILE* Err);

}  // namespace pck
