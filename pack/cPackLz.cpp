#include "pack/cPackLz.h"

#include <cerrno>
#include <cstring>

#include "platform/os/FileNames.h"
#include "platform/os/FileTimes.h"
#include "platform/os/TempFiles.h"

namespace pck {

namespace {

// Why NewTempFile failed, while errno still holds the reason of its last call.
std::string TempFileError() {
    int code = errno;
    std::string folder = GetTempPath(256);
    return "Cannot create a temporary file in " + (folder.empty() ? std::string("the temporary folder") : folder) + ": " +
           (code != 0 ? std::strerror(code) : "no free name");
}

}  // namespace

TPackLz::TPackLz(TComponent* AOwner) : TCustomPack(AOwner), Lzrw(std::make_unique<Tlzrw1>(nullptr)) {}

TPackLz::~TPackLz() {
    Lzrw.reset();
    DeleteTempFile();
}

bool TPackLz::NewTempFile() {
    TempFileName.clear();
    std::string folder = GetTempPath(256);
    if (folder.empty()) return false;
    TempFileName = GetTempFileName(folder, "PCK", 0);
    return !TempFileName.empty();
}

void TPackLz::DeleteTempFile() {
    if (!TempFileName.empty()) DeleteFile(TempFileName);
    TempFileName.clear();
}

bool TPackLz::OpenStoreFile(ShortString& FileName, TBlockFile& F) {
    try {
        // A temporary file that a failed entry left goes now: NewTempFile would lose its name.
        DeleteTempFile();
        if (!NewTempFile()) {
            RecordEntryError(TempFileError());
            return false;
        }
        Lzrw->InputFile = FileName.str();
        Lzrw->OutputFile = TempFileName;
        Lzrw->CompressMode = CompressMode;
        Lzrw->Compress();
        F.Assign(TempFileName);
        F.Reset();
        return true;
    } catch (...) {
        RecordEntryError();
        return false;
    }
}

bool TPackLz::CloseStoreFile(ShortString&, TBlockFile& F) {
    try {
        F.Close();
        DeleteTempFile();
        return true;
    } catch (...) {
        RecordEntryError();
        return false;
    }
}

bool TPackLz::OpenRestoreFile(ShortString&, TBlockFile& F) {
    try {
        DeleteTempFile();
        // Stored data that lies whole in the open volume is decompressed where it lies; only data
        // spread over volumes is collected in a temporary file first.
        int64_t at = PackFile.FilePos();
        if (at + Entry.Size <= PackFile.FileSize()) {
            RestoreInPlace = true;
            StoredDataAt = at;
            return true;
        }
        if (!NewTempFile()) {
            RecordEntryError(TempFileError());
            return false;
        }
        // The name was just created exclusively for this engine; a link put in its place is replaced,
        // never written through.
        F.Assign(TempFileName);
        F.Rewrite(true);
        return true;
    } catch (...) {
        RecordEntryError();
        return false;
    }
}

void TPackLz::DecompressEntry() {
    Lzrw->InputFile = RestoreInPlace ? PackFileName.str() : TempFileName;
    Lzrw->InputHandle = RestoreInPlace ? PackFile.Handle() : -1;
    Lzrw->InputOffset = StoredDataAt;
    Lzrw->InputSize = Entry.Size;
    struct TRelease {
        Tlzrw1& lzrw;
        ~TRelease() { lzrw.InputHandle = -1; }
    } release{*Lzrw};
    Lzrw->Decompress();
    // Reading in place moves the volume's position on some systems; the next record lies behind.
    if (RestoreInPlace) PackFile.Seek(StoredDataAt + Entry.Size);
}

bool TPackLz::CloseRestoreFile(ShortString& FileName, TBlockFile& F) {
    try {
        F.Close();
        // Stored data that did not arrive whole is not decompressed: nothing of it may reach the
        // destination.
        if (!RestoreComplete) return false;
        // The destination is a new file in its final folder, reached without passing through a link;
        // it takes its name only once it is decompressed whole.
        std::unique_ptr<TNewFile> target = CreateRestoreFile(FileName, TempFileName);
        // Messages name the entry's own path, not the temporary name it is written under.
        Lzrw->OutputFile = FileName.str();
        Lzrw->OutputHandle = target->Handle();
        struct TRelease {
            Tlzrw1& lzrw;
            ~TRelease() { lzrw.OutputHandle = -1; }
        } release{*Lzrw};
        DecompressEntry();
        CommitRestoreFile(*target);
        DeleteTempFile();
        return true;
    } catch (...) {
        RecordEntryError();
        return false;
    }
}

}  // namespace pck
