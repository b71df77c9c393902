#include "setup/TempPackage.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "platform/os/TempFiles.h"
#include "platform/os/FileSystem.h"

namespace pck {

namespace {

// Only the first three characters reach the name: "_~t".
constexpr const char* TempPrefix = "_~tmp~.tmp";
constexpr const char* TempPackExtension = ".pck";

}  // namespace

TTempPackage::TTempPackage() {
    std::string folder = GetTempPath(256);
    if (folder.empty()) throw EInOutError(0, "No folder for temporary files (check TMPDIR)");
    // Every reservation is kept until a ".pck" name has been taken, so that a retry gets a new number;
    // then they all go.
    std::vector<std::string> reserved;
    struct ReleaseReservations {
        std::vector<std::string>& names;
        ~ReleaseReservations() {
            for (const std::string& name : names) DeleteFile(name);
        }
    } release{reserved};
    // Ends: every turn keeps one more number reserved, until the service has none left.
    for (;;) {
        std::string reservation = GetTempFileName(folder, TempPrefix, 0);
        if (reservation.empty()) break;
        reserved.push_back(reservation);
        std::string name = ChangeFileExt(reservation, TempPackExtension);
        int handle = FileCreateExclusive(name, 0600);
        if (handle >= 0) {
            FName = name;
            FHandle = handle;
            return;
        }
        if (errno != EEXIST) {
            int code = errno;
            throw EInOutError(code, "Cannot create file " + name + ": " + std::strerror(code));
        }
    }
    throw EInOutError(0, "Cannot create a temporary file in " + folder);
}

TTempPackage::~TTempPackage() { Remove(); }

void TTempPackage::Write(const uint8_t* Bytes, int64_t Size) {
    int64_t done = 0;
    while (done < Size) {
        int64_t left = Size - done;
        auto chunk = static_cast<int32_t>(left > (1 << 30) ? (1 << 30) : left);
        int32_t n = FileWrite(FHandle, Bytes + done, chunk);
        if (n <= 0) {
            int code = n < 0 ? errno : ENOSPC;
            throw EInOutError(code, "Cannot write to file " + FName + ": " + std::strerror(code));
        }
        done += n;
    }
    FileClose(FHandle);
    FHandle = -1;
}

void TTempPackage::Remove() {
    if (FHandle >= 0) FileClose(FHandle);
    FHandle = -1;
    if (!FName.empty()) DeleteFile(FName);
    FName.clear();
}

std::string TTempPackage::Release() {
    if (FHandle >= 0) FileClose(FHandle);
    FHandle = -1;
    return std::exchange(FName, std::string());
}

}  // namespace pck
