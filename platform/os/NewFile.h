#pragma once
// A file written whole before it takes its name: created new and exclusively under a private
// temporary name in the destination's folder (mode 0600, never through a link), then given its mode
// through the descriptor, flushed to disk and renamed over the destination. Until Commit, the
// temporary file is removed when the object goes, whatever the way out.
#include <cstddef>
#include <string>

namespace pck {

class TNewFile {
public:
    // Raises EInOutError naming the destination when the temporary file cannot be created, or when
    // something other than a regular file stands at Destination.
    explicit TNewFile(const std::string& Destination);
    ~TNewFile();
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    // Raises EInOutError naming the destination.
    void Write(const void* Data, size_t Size);
    // Sets the mode (reduced by the umask), flushes and renames into place; raises EInOutError.
    void Commit(unsigned Mode);
    // Removes the temporary file now.
    void Discard();

    const std::string& TempName() const { return FTempName; }

private:
    std::string FDestination;
    std::string FTempName;
    int FHandle = -1;
};

}  // namespace pck
