// What a block file keeps of its position and size, the same on every system: asking the system on
// every call cost an fstat and an lseek per read of a package. Opening, reading, writing and seeking
// are each system's.
#include "platform/os/BlockFile.h"

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"

namespace pck {

int64_t TBlockFile::FilePos() const {
    if (pos_ >= 0 && fd_ >= 0) return pos_;
    int64_t pos = SystemPos();
    if (!shared_) pos_ = pos;
    return pos;
}

int64_t TBlockFile::FileSize() const {
    if (size_ >= 0 && fd_ >= 0) return size_;
    return MeasureSize();
}

int64_t TBlockFile::MeasureSize() const {
    int64_t size = SystemSize();
    if (!shared_) size_ = size;
    return size;
}

int64_t TBlockFile::SystemPos() const {
    RequireOpen("Cannot take the position of");
    int64_t pos = FileSeek(fd_, 0, 1);
    if (pos < 0) RaiseLastOSError("Cannot take the position of", name_);
    return pos;
}

int64_t TBlockFile::SystemSize() const {
    RequireOpen("Cannot take the size of");
    int64_t size = GetFileSize(fd_);
    if (size < 0) RaiseLastOSError("Cannot take the size of", name_);
    return size;
}

}  // namespace pck
