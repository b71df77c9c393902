#pragma once
// Looking into a package without extracting it: its entries as their records and compressed-file
// headers describe them, and a test of every entry that decompresses each into a scratch temporary
// file deleted at once, so that nothing is written outside the temporary folder.
#include <cstdint>
#include <string>
#include <vector>

#include "pack/cPack.h"
#include "pack/cPackLz.h"

namespace pck {

// Walks the records of a package without extracting: every entry is passed over by seeking, and later
// volumes are asked for as extraction asks for them.
class TPackLister : public TCustomPack {
public:
    TPackLister() : TCustomPack(nullptr) {}

    // With Peek, the first bytes of every entry's stored data are read into Buffer (Peeked of them) so
    // that a compressed file's header can be shown.
    bool Peek = false;
    int32_t Peeked = 0;

    template <class Visit>
    bool List(Visit visit, std::string& problem) {
        PackFile.Assign(PackFileName.str());
        Cancel = false;
        Disk = 1;
        if (!ReadHeader()) {
            problem = PackFileName.str() + ": not the first volume of a package, or its header is damaged";
            return false;
        }
        bool ok = true;
        while (PackFile.FilePos() < PackFile.FileSize()) {
            if (!ReadEntry()) {
                problem = PackFileName.str() + ": entry record damaged or cut short";
                ok = false;
                break;
            }
            Peeked = 0;
            if (Peek) Peeked = ReadBlock(std::min<int32_t>(Entry.Size, 8));
            if (!Cancel) SkipData(Entry.Size - Peeked);
            if (!Cancel) visit(Entry);
            if (Cancel) {
                problem = PackFileName.str() + ": listing cancelled at disk " + std::to_string(Disk);
                ok = false;
                break;
            }
        }
        PackFile.Close();
        return ok;
    }
};

// What the first Length bytes of an entry's stored data say about it when they start a compressed
// file: a codec's identifier (Identified), its method ("Fast" or "Good") and the size before
// compression as the header gives it (negative in a damaged header).
struct TCompressedHead {
    bool Identified = false;
    const char* Method = "-";
    int32_t Original = 0;
    // A codec's identifier and a size that can be one.
    bool Plausible() const { return Identified && Original >= 0; }
};
TCompressedHead ReadCompressedHead(const uint8_t* Head, int32_t Length);

// The same for a listing: the method, or "-" when the data is no compressed file, and in original
// the size before compression ("-" when unknown).
std::string CompressedInfo(const uint8_t* head, int32_t length, std::string& original);

// A DOS date and time as "YYYY-MM-DD HH:MM:SS" (question marks when it is not a valid one).
std::string DosTimeText(uint32_t dos);

// The compressing engine testing a package: every entry is decompressed into a scratch temporary
// file that is deleted at once; the destination is never touched.
class TPackTester : public TPackLz {
public:
    TPackTester() : TPackLz(nullptr) {}
    std::string Problem;
    int Tested = 0;

protected:
    bool CloseRestoreFile(ShortString& FileName, TBlockFile& F) override;
};

}  // namespace pck
