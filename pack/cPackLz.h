#pragma once
// TPackLz: the package engine that stores every entry as a compressed file. Building compresses each
// source into a temporary file whose bytes become the entry's stored data; extraction decompresses
// each entry's stored data where it lies in the volume, or, when it is spread over volumes, collects
// it in a temporary file first. Temporary files are named PCK<hex>.TMP in the temporary folder and
// created exclusively, readable by their owner only.
#include <memory>
#include <string>

#include "compress/LZRW1.h"
#include "pack/cPack.h"

namespace pck {

class TPackLz : public TCustomPack {
public:
    explicit TPackLz(TComponent* AOwner);
    // Frees Lzrw, then deletes a temporary file that a failed entry left behind.
    ~TPackLz() override;
    std::string ClassName() const override { return "TPackLz"; }

    // Full path of the current temporary file; empty when there is none. A failed entry leaves its
    // temporary file here until the next DeleteTempFile: when the next entry is opened, at the latest
    // when the engine is destroyed. An entry decompressed where it lies has none.
    std::string TempFileName;
    // The engine's own compression component (no owner); its mode is set anew before every compression.
    std::unique_ptr<Tlzrw1> Lzrw;
    // Mode in which entries are compressed when a package is built; extraction takes the codec from
    // each compressed file's own header.
    TCompressMode CompressMode = Good;

    // Creates a new, empty temporary file and names it in TempFileName; false (and TempFileName empty)
    // when the temporary folder cannot take one. A file named there before is not deleted.
    bool NewTempFile();
    // Deletes the file TempFileName (a failure is ignored) and empties TempFileName.
    void DeleteTempFile();

protected:
    // Decompresses the current entry's stored data into Lzrw's output: read where it lies in the open
    // volume when OpenRestoreFile found it whole there, from the temporary file otherwise.
    void DecompressEntry();

    bool OpenStoreFile(ShortString& FileName, TBlockFile& F) override;
    bool CloseStoreFile(ShortString& FileName, TBlockFile& F) override;
    bool OpenRestoreFile(ShortString& FileName, TBlockFile& F) override;
    bool CloseRestoreFile(ShortString& FileName, TBlockFile& F) override;
};

}  // namespace pck
