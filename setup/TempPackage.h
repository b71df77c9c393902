#pragma once
// The run's temporary package files: every one under a fresh name "_~t<hex>.pck" in the temporary
// folder, created exclusively (never through an existing name or link) and readable by its owner
// only, filled through the handle that created it, and removed when the object goes, whatever way the
// run takes out.
#include <cstdint>
#include <string>

namespace pck {

class TTempPackage {
public:
    // Reserves a fresh name and creates the file empty; raises EInOutError naming the folder or file.
    TTempPackage();
    ~TTempPackage();
    TTempPackage(const TTempPackage&) = delete;
    TTempPackage& operator=(const TTempPackage&) = delete;

    const std::string& Name() const { return FName; }
    // Writes the package's bytes through the creating handle and closes it; raises EInOutError.
    void Write(const uint8_t* Bytes, int64_t Size);
    // Removes the file now (the destructor then has nothing left to do).
    void Remove();
    // Gives the file up: it stays, and is the caller's to remove.
    std::string Release();

private:
    std::string FName;
    int FHandle = -1;
};

}  // namespace pck
