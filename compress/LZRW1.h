#pragma once
// Tlzrw1: compresses one file into one compressed file and back.
//
// Compressed file: identifier (4 bytes: "WRZL" for Fast, "!HZL" for Good), uncompressed size (signed
// 32-bit little-endian), body. A Fast body is a sequence of blocks, each a 16-bit little-endian length
// followed by one LZRW1/KH block coding 32,768 input bytes (the last one fewer); a Good body is one LZH
// stream over the whole input.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/classes/Component.h"
#include "platform/os/Exceptions.h"

namespace pck {

class TPendingFiles;

enum TCompressMode : uint8_t { Good = 0, Fast = 1, Auto = 2 };

using TLZRWOnProgress = std::function<void(TComponent* Sender, int32_t InSize, int32_t OutSize)>;
using TLZRWOnFinished = std::function<void(TComponent* Sender, int32_t PercentCompressed)>;

class ELzrw1Exception : public Exception {
public:
    using Exception::Exception;
};

inline constexpr uint32_t LzrwFastIdentifier = 0x4C5A5257;  // "WRZL"
inline constexpr uint32_t LzrwGoodIdentifier = 0x4C5A4821;  // "!HZL"
// Inputs shorter than this are always compressed in mode Good.
inline constexpr int64_t LzrwAdviceThreshold = 98304;
// Fast is advised when the two samples code to less than this percentage.
inline constexpr int64_t LzrwAdviceRatio = 40;

class Tlzrw1 : public TComponent {
public:
    explicit Tlzrw1(TComponent* AOwner);
    std::string ClassName() const override { return "Tlzrw1"; }

    // Compresses InputFile into OutputFile in CompressMode (Auto asks Advise first). Returns the bytes
    // written, header included. The output takes its name only once it is complete: after a failure
    // nothing of it is left, and an older file of that name is as it was. An input that turns out
    // longer or shorter than the size taken when it was opened (and written into the header) raises.
    int32_t Compress();
    // Decompresses InputFile, whichever codec its identifier names, into OutputFile. Returns the
    // bytes written. The output is finished as with Compress.
    int32_t Decompress();
    // Samples InputFile with the fast codec and recommends Good or Fast. For an input shorter than
    // LzrwAdviceThreshold it also sets CompressMode to Good.
    TCompressMode Advise();

    std::string InputFile;
    std::string OutputFile;
    // When not -1, Compress and Decompress write to this open, empty file instead of creating
    // OutputFile, which then only names it in messages. It stays the caller's: it is neither closed
    // nor removed, whatever the outcome.
    int OutputHandle = -1;
    // When not -1, Decompress reads the compressed file, and Compress and Advise the file to
    // compress, from this open file instead of opening InputFile, which then only names it in
    // messages: the InputSize bytes at InputOffset, read at their positions, so that a file held
    // inside a larger one (a package's entry) is read in place. It stays the caller's.
    int InputHandle = -1;
    int64_t InputOffset = 0;
    int64_t InputSize = 0;
    // With TakeOutputCrc, Decompress leaves in OutputCrc the CRC-32 (compress/Crc32.h) of the bytes it
    // wrote, taken while they are written: a caller that checks them saves reading the output back.
    bool TakeOutputCrc = false;
    uint32_t OutputCrc = 0;
    // When set, Compress shows it every run of input bytes it codes, in order, as it reads them
    // (a checksum of exactly the bytes compressed).
    std::function<void(const uint8_t* Data, int32_t Size)> OnInput;
    // When set, Compress and Decompress give their output to it, in order, instead of writing a file;
    // OutputFile then only names it in messages.
    std::function<void(const uint8_t* Data, int32_t Size)> OutputSink;
    TCompressMode CompressMode = Good;
    // When set, the output is registered there while it is written under its temporary name, so that
    // a stop of the run can remove it (see TPendingFiles).
    TPendingFiles* PendingFiles = nullptr;
    TLZRWOnProgress OnProgress;
    TLZRWOnFinished OnFinished;

private:
    struct Run;

    // Reads the next 32,768 bytes (fewer at the end) of the input into the read buffer.
    void Refill();
    void FlushOutput();
    // Writes the write buffer's bytes up to End and returns the buffer's start, for a sink that keeps
    // its own cursor.
    uint8_t* FlushFrom(uint8_t* End);

    // Opens the input to compress into the run and returns its size.
    int64_t OpenSource();
    // The output is written under a temporary name beside OutputFile and takes its name only once it
    // is complete (FinishOutput); DiscardOutput removes it, so an older file of that name stays as
    // it was after a failure.
    void CreateOutput();
    void FinishOutput();
    void DiscardOutput() noexcept;
    // Reads up to count bytes of the input (only those of its range when it is read in place).
    int32_t ReadIn(void* buffer, int32_t count);
    void ReadExact(void* buffer, int32_t count);
    void WriteExact(int handle, const void* buffer, int32_t count);
    // WriteExact to the output, taking the CRC-32 of the bytes with TakeOutputCrc.
    void WriteDecoded(const uint8_t* buffer, int32_t count);
    // Hands count bytes of compressed output to OutputSink or to the output file.
    void Emit(const void* buffer, int32_t count);
    // Reads up to count bytes of the input to compress and shows them to OnInput.
    int32_t ReadSource(void* buffer, int32_t count);
    // The message for an input whose length is not the one its header promised.
    std::string SizeChanged() const;
    void Progress();
    void CompressFast();
    void CompressGood();
    void DecompressFast();
    void DecompressGood();

    Run* FRun = nullptr;
};

}  // namespace pck
