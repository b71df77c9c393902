/*
 * Answers what an entry's first stored bytes say about a compressed file, formats DOS times for a
 * listing, and gives the tester its step per entry. ReadCompressedHead parses an identifier and a
 * size, and CompressedInfo turns them into listing text. TPackTester::CloseRestoreFile runs once
 * an entry's data sits in TempFileName: it decompresses that into a scratch file, deletes the
 * scratch file, calls DeleteTempFile and counts the entry, or keeps the error text in Problem.
 */
#include "pack/PackInspect.h"

#include "compress/LZRW1.h"
#include "platform/os/Endian.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileTimes.h"
#include "platform/os/TempFiles.h"

namespace pck {

TCompressedHead ReadCompressedHead(const uint8_t* Head, int32_t Length) {
    TCompressedHead result;
    // The identifier, then the size before compression.
    if (Length < 8) return result;
    uint32_t id = LoadLE32(Head);
    if (id != LzrwFastIdentifier && id != LzrwGoodIdentifier) return result;
    result.Identified = true;
    result.Method = id == LzrwFastIdentifier ? "Fast" : "Good";
    // The cast can turn a damaged size negative, e.g. 0xFFFFFFFF gives -1, which Plausible
    // rejects.
    result.Original = static_cast<int32_t>(LoadLE32(Head + 4));
    return result;
}

std::string CompressedInfo(const uint8_t* head, int32_t length, std::string& original) {
    TCompressedHead info = ReadCompressedHead(head, length);
    original = info.Identified ? std::to_string(info.Original) : "-";
    return info.Method;
}

std::string DosTimeText(uint32_t dos) {
    int year, month, day, hour, minute, second;
    // The escaped question marks keep the placeholder from being read as trigraphs.
    if (!DecodeDosDateTime(dos, year, month, day, hour, minute, second)) return "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\?";
    return Format("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

bool TPackTester::CloseRestoreFile(ShortString&, TBlockFile& F) {
    std::string scratch;
    try {
        F.Close();
        scratch = GetTempFileName(GetTempPath(256), "PCK", 0);
        if (scratch.empty()) throw Exception("no temporary file can be created in " + GetTempPath(256));
        Lzrw->InputFile = TempFileName;
        Lzrw->OutputFile = scratch;
        Lzrw->Decompress();
        DeleteFile(scratch);
        DeleteTempFile();
        ++Tested;
        return true;
    } catch (const std::exception& e) {
        // Only deleted when the name was obtained; a failed GetTempFileName leaves it empty.
        if (!scratch.empty()) DeleteFile(scratch);
        Problem = e.what();
        return false;
    }
}

}  // namespace pck
