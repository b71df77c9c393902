#include "compress/LZRW1.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "compress/Crc32.h"
#include "compress/LZRW1KH.h"
#include "compress/LzhCodec.h"
#include "platform/dialogs/MessagePump.h"
#include "platform/os/Endian.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileIdentity.h"
#include "platform/os/FileNames.h"
#include "platform/os/NewFiles.h"

namespace pck {

namespace {

// Puts Count bytes into the output buffer at Out, which ends at End: all at once when they fit (a
// literal, or a whole match); the buffer is still flushed only when it is full and another byte comes,
// so progress is reported at the same bytes whatever the pieces.
template <class Flush>
inline uint8_t* PutBytes(uint8_t* Out, uint8_t* const End, const uint8_t* From, uint16_t Count, Flush&& FlushFrom) {
    if (static_cast<size_t>(End - Out) >= Count) [[likely]] {
        if (Count == 1) *Out++ = *From;
        else {
            std::memcpy(Out, From, Count);
            Out += Count;
        }
        return Out;
    }
    for (uint16_t i = 0; i < Count; ++i) {
        if (Out == End) Out = FlushFrom(Out);
        *Out++ = From[i];
    }
    return Out;
}


constexpr int32_t ChunkSize = static_cast<int32_t>(LzrwBlockSize);
// Longest block length field a Fast file can validly carry: a stored block of a full chunk.
constexpr uint32_t MaxStoredLength = LzrwBlockSize + 1;
constexpr const char* FastSizeMismatch = "Lzrw1/KH : Sizes do not match !! Corruption";
constexpr const char* GoodSizeMismatch = "Lzrw1/LZH : Sizes do not match !! Corruption";

// An open file handle, closed when it goes out of scope.
struct Handle {
    int fd = -1;
    bool owned = true;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    void Close() {
        if (fd >= 0 && owned) FileClose(fd);
        fd = -1;
    }
};

using Buffer = std::unique_ptr<uint8_t[]>;

// Both work buffers, zeroed so that the slack the block codec may read is never uninitialised. A
// decompression leaves them as they come (Zeroed false) until it knows it runs the block codec: the
// LZH decoder reads only bytes it was given and writes before it flushes, and clearing 64 KiB for
// every small entry of a package costs more than decoding it.
bool AllocateBuffers(Buffer& source, Buffer& dest, bool Zeroed = true) {
    source.reset(Zeroed ? new (std::nothrow) uint8_t[LzrwBufferSize]() : new (std::nothrow) uint8_t[LzrwBufferSize]);
    dest.reset(Zeroed ? new (std::nothrow) uint8_t[LzrwBufferSize]() : new (std::nothrow) uint8_t[LzrwBufferSize]);
    return source && dest;
}

int32_t Clamp32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t Percent(int64_t outSize, int64_t inSize) {
    return inSize == 0 ? 0 : Clamp32(outSize * 100 / inSize);
}

}  // namespace

// The state of one run: everything a run reads and writes lives here, for the length of the run, so
// that components in several threads never share a byte.
struct Tlzrw1::Run {
    LzrwCoderTable Coder;
    Buffer SourceBuffer;
    Buffer DestBuffer;
    Handle In;
    Handle Out;
    // The output being written, unless the caller gave its own handle.
    std::unique_ptr<TNewFile> Target;
    int64_t InSize = 0;
    int64_t OutSize = 0;
    int64_t UncompressedSize = 0;
    int32_t ReaderCount = 0;
    uint32_t WriterPos = 1;
    // Reads that found the input used up. A well-formed LZH stream costs its decoder exactly one.
    int64_t EndReads = 0;
    // Where the input is read in place (InputHandle), and how much of its range is left; -1 when it
    // is read from its own file.
    int64_t InAt = -1;
    int64_t InLeft = 0;
    // CRC-32 of the decoded bytes written so far (with TakeOutputCrc).
    uint32_t OutCrc = 0;
    // Whether the input is the file being compressed, which OnInput is shown.
    bool Compressing = false;
    // Bytes of that file read so far.
    int64_t SourceRead = 0;
};

namespace {

// Makes a run the component's current one for its length, restoring the previous one after it.
template <class T>
class RunScope {
public:
    RunScope(T*& slot, T* run) : slot_(slot), saved_(slot) { slot_ = run; }
    ~RunScope() { slot_ = saved_; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    T*& slot_;
    T* saved_;
};

}  // namespace

Tlzrw1::Tlzrw1(TComponent* AOwner) : TComponent(AOwner) { CompressMode = Good; }

void Tlzrw1::Progress() {
    if (OnProgress) OnProgress(this, Clamp32(FRun->InSize), Clamp32(FRun->OutSize));
}

int32_t Tlzrw1::ReadIn(void* buffer, int32_t count) {
    Run& run = *FRun;
    if (run.InAt < 0) return FileRead(run.In.fd, buffer, count);
    int32_t n = FileReadAt(run.In.fd, buffer, static_cast<int32_t>(std::min<int64_t>(count, run.InLeft)), run.InAt);
    if (n > 0) {
        run.InAt += n;
        run.InLeft -= n;
    }
    return n;
}

int32_t Tlzrw1::ReadSource(void* buffer, int32_t count) {
    Run& run = *FRun;
    int32_t n = ReadIn(buffer, count);
    if (n > 0 && run.Compressing) {
        // More than the header promised can only end refused: refused now, so that an input that
        // grows without end (a file being written, a device) does not keep the codec reading.
        run.SourceRead += n;
        if (run.SourceRead > run.UncompressedSize) throw ELzrw1Exception(SizeChanged());
        if (OnInput) OnInput(static_cast<const uint8_t*>(buffer), n);
    }
    return n;
}

std::string Tlzrw1::SizeChanged() const { return "Lzrw1 : " + InputFile + " changed its size while it was compressed !"; }

void Tlzrw1::Emit(const void* buffer, int32_t count) {
    if (!OutputSink) return WriteExact(FRun->Out.fd, buffer, count);
    OutputSink(static_cast<const uint8_t*>(buffer), count);
    ProcessMessages();
}

void Tlzrw1::ReadExact(void* buffer, int32_t count) {
    if (ReadIn(buffer, count) != count)
        throw ELzrw1Exception("Lzrw1 : ERROR READING FROM " + InputFile + " !");
    ProcessMessages();
}

void Tlzrw1::WriteExact(int handle, const void* buffer, int32_t count) {
    if (FileWrite(handle, buffer, count) != count)
        throw ELzrw1Exception("Lzrw1 : ERROR WRITING TO " + OutputFile + " !");
    ProcessMessages();
}

void Tlzrw1::WriteDecoded(const uint8_t* buffer, int32_t count) {
    Emit(buffer, count);
    // Taken of the bytes the system (or the sink) accepted, while they are still in the cache.
    if (TakeOutputCrc) FRun->OutCrc = Crc32(FRun->OutCrc, buffer, static_cast<size_t>(count));
}

// Opens the input to compress (read-only: the input is never written, so a read-only file is as good
// an input as any) and takes its size; or takes the range of InputHandle, read in place.
int64_t Tlzrw1::OpenSource() {
    Run& run = *FRun;
    if (InputHandle >= 0) {
        run.In.fd = InputHandle;
        run.In.owned = false;
        run.InAt = InputOffset;
        run.InLeft = InputSize;
        return InputSize;
    }
    // A FIFO or a device has no size to promise in the header: refused without waiting on it.
    bool special = false;
    run.In.fd = FileOpenRegular(InputFile, special);
    if (special) throw ELzrw1Exception("Lzrw1 : " + InputFile + " is not a regular file !");
    int64_t size = run.In.fd >= 0 ? GetFileSize(run.In.fd) : -1;
    if (size < 0) throw ELzrw1Exception("Lzrw1 : Cannot obtain size of " + InputFile);
    return size;
}

// Creates (or truncates) OutputFile, once InputFile is open. An output that is the input itself is
// refused: truncating it would destroy the data before a byte of it was read.
void Tlzrw1::CreateOutput() {
    Run& run = *FRun;
    run.Out.owned = OutputHandle < 0;
    if (OutputHandle >= 0) {
        run.Out.fd = OutputHandle;
        return;
    }
    if (OutputSink) return;
    try {
        if (!SameFile(run.In.fd, OutputFile)) {
            std::string native = ToNativePath(OutputFile);
            std::string folder = ExtractFilePath(native);
            run.Target = std::make_unique<TNewFile>(TFolder::Open(folder.empty() ? "." : folder, false),
                                                    ExtractFileName(native), nullptr, 0, PendingFiles);
            run.Out.fd = run.Target->Handle();
            run.Out.owned = false;
        }
    } catch (const EInOutError&) {
    }
    if (run.Out.fd < 0)
        throw ELzrw1Exception("Lzrw1 : Outputfile " + OutputFile + " can not be opened !");
}

void Tlzrw1::FinishOutput() {
    Run& run = *FRun;
    run.Out.Close();
    if (!run.Target) return;
    run.Target->SetPermissions();
    run.Target->Commit();
    run.Target.reset();
}

void Tlzrw1::DiscardOutput() noexcept {
    FRun->Out.Close();
    FRun->Target.reset();
}

void Tlzrw1::Refill() {
    Run& run = *FRun;
    int32_t n = ReadSource(run.SourceBuffer.get(), ChunkSize);
    if (n < 0) throw ELzrw1Exception("Lzrw1/LZH : READ ERROR ON " + InputFile + " !");
    run.ReaderCount = n;
    ProcessMessages();
    run.InSize += n;
    Progress();
}

void Tlzrw1::FlushOutput() {
    Run& run = *FRun;
    int32_t pending = static_cast<int32_t>(run.WriterPos - 1);
    Emit(run.DestBuffer.get(), pending);
    run.OutSize += pending;
}

TCompressMode Tlzrw1::Advise() {
    Run run;
    RunScope scope(FRun, &run);
    TCompressMode answer = Good;
    if (!AllocateBuffers(run.SourceBuffer, run.DestBuffer))
        throw ELzrw1Exception("Lzrw1 : Cannot get memory for I/O Buffers");
    run.UncompressedSize = OpenSource();
    if (run.UncompressedSize < LzrwAdviceThreshold) {
        CompressMode = Good;
        return Good;
    }
    int64_t coded = 0, read = 0;
    for (int64_t at : {run.UncompressedSize / 3, run.UncompressedSize * 2 / 3}) {
        at -= at % ChunkSize;
        int32_t n = -1;
        if (run.InAt >= 0)
            n = FileReadAt(run.In.fd, run.SourceBuffer.get(), static_cast<int32_t>(std::min<int64_t>(ChunkSize, run.InLeft - at)),
                           run.InAt + at);
        else if (FileSeek(run.In.fd, at, 0) == at) n = FileRead(run.In.fd, run.SourceBuffer.get(), ChunkSize);
        if (n < 0) throw ELzrw1Exception("Lzrw1/KH : READ ERROR ON " + InputFile + " !");
        ProcessMessages();
        coded += CompressBlock(run.Coder, run.SourceBuffer.get(), run.DestBuffer.get(),
                               static_cast<uint16_t>(n));
        read += n;
    }
    if (coded < read * LzrwAdviceRatio / 100) answer = Fast;
    return answer;
}

int32_t Tlzrw1::Compress() {
    TCompressMode mode = CompressMode == Auto ? Advise() : CompressMode;
    Run run;
    RunScope scope(FRun, &run);
    if (!AllocateBuffers(run.SourceBuffer, run.DestBuffer))
        throw ELzrw1Exception("Lzrw1 : Cannot get memory for I/O Buffers");
    uint32_t identifier = mode == Fast ? LzrwFastIdentifier : LzrwGoodIdentifier;
    run.UncompressedSize = OpenSource();
    run.Compressing = true;
    // The header holds the size in a signed 32-bit field.
    if (run.UncompressedSize > std::numeric_limits<int32_t>::max())
        throw ELzrw1Exception("Lzrw1 : " + InputFile + " is too large to compress (2 GiB or more) !");
    CreateOutput();
    try {
        uint8_t field[4];
        StoreLE32(field, identifier);
        Emit(field, 4);
        run.OutSize = 4;
        run.InSize = 0;
        StoreLE32(field, static_cast<uint32_t>(run.UncompressedSize));
        Emit(field, 4);
        run.OutSize += 4;
        if (mode == Fast) CompressFast();
        else CompressGood();
        // The header promised the size taken at the start; a stream of another length would be
        // refused when it is decompressed.
        if (run.InSize != run.UncompressedSize) throw ELzrw1Exception(SizeChanged());
    } catch (...) {
        DiscardOutput();
        throw;
    }
    run.In.Close();
    FinishOutput();
    if (OnFinished) OnFinished(this, Percent(run.OutSize, run.InSize));
    return Clamp32(run.OutSize);
}

void Tlzrw1::CompressFast() {
    Run& run = *FRun;
    run.InSize = 0;
    int32_t n;
    do {
        n = ReadSource(run.SourceBuffer.get(), ChunkSize);
        if (n == 0) break;
        if (n < 0) throw ELzrw1Exception("Lzrw1/KH : READ ERROR ON " + InputFile + " !");
        ProcessMessages();
        run.InSize += n;
        uint16_t coded =
            CompressBlock(run.Coder, run.SourceBuffer.get(), run.DestBuffer.get(), static_cast<uint16_t>(n));
        uint8_t field[2] = {static_cast<uint8_t>(coded), static_cast<uint8_t>(coded >> 8)};
        Emit(field, 2);
        run.OutSize += 2;
        Emit(run.DestBuffer.get(), coded);
        run.OutSize += coded;
        Progress();
    } while (n == ChunkSize);
}

void Tlzrw1::CompressGood() {
    Run& run = *FRun;
    run.ReaderCount = 0;
    run.WriterPos = 1;
    // As in DecompressGood: the encoder's byte source and sink keep their cursors in locals that the
    // coding loop can hold in registers, and touch the run only when a buffer is used up or full.
    const uint8_t* in = nullptr;
    const uint8_t* inEnd = nullptr;
    uint8_t* const outStart = run.DestBuffer.get();
    uint8_t* const outEnd = outStart + LzrwBlockSize;
    uint8_t* out = outStart;
    auto reader = [&](void* b, uint16_t c, uint16_t& d) {
        auto* to = static_cast<uint8_t*>(b);
        uint16_t n = 0;
        while (n < c) {
            if (in == inEnd) [[unlikely]] {
                // Every request past the end asks the file again, as a file that grows would answer.
                Refill();
                if (run.ReaderCount == 0) break;
                in = run.SourceBuffer.get();
                inEnd = in + run.ReaderCount;
            }
            to[n++] = *in++;
        }
        d = n;
    };
    LzhEncode(reader, [&](void* b, uint16_t c, uint16_t& d) {
        out = PutBytes(out, outEnd, static_cast<const uint8_t*>(b), c, [&](uint8_t* end) { return FlushFrom(end); });
        d = c;
    });
    FlushFrom(out);
}

int32_t Tlzrw1::Decompress() {
    OutputCrc = 0;
    Run run;
    RunScope scope(FRun, &run);
    if (!AllocateBuffers(run.SourceBuffer, run.DestBuffer, false))
        throw ELzrw1Exception("Lzrw1 : no memory for I/O Buffers !!");
    if (InputHandle >= 0) {
        run.In.fd = InputHandle;
        run.In.owned = false;
        run.InAt = InputOffset;
        run.InLeft = InputSize;
    } else {
        run.In.fd = FileOpen(InputFile, fmOpenRead);
    }
    if (run.In.fd < 0) throw ELzrw1Exception("Lzrw1 : Inputfile " + InputFile + " not found !");
    CreateOutput();
    try {
        uint8_t field[4];
        ReadExact(field, 4);
        uint32_t identifier = LoadLE32(field);
        if (identifier != LzrwFastIdentifier && identifier != LzrwGoodIdentifier)
            throw ELzrw1Exception("Lzrw1 : " + InputFile + " : NOT A COMPRESSED FILE !");
        run.InSize = 4;
        run.OutSize = 0;
        if (identifier == LzrwFastIdentifier) DecompressFast();
        else DecompressGood();
        OutputCrc = run.OutCrc;
        if (OnFinished) OnFinished(this, Percent(run.OutSize, run.InSize));
        FinishOutput();
    } catch (...) {
        DiscardOutput();
        throw;
    }
    run.In.Close();
    return Clamp32(run.OutSize);
}

void Tlzrw1::DecompressFast() {
    Run& run = *FRun;
    std::memset(run.SourceBuffer.get(), 0, LzrwBufferSize);
    std::memset(run.DestBuffer.get(), 0, LzrwBufferSize);
    uint8_t field[4];
    ReadExact(field, 4);
    run.InSize += 4;
    const int64_t expected = static_cast<int32_t>(LoadLE32(field));
    uint8_t* source = run.SourceBuffer.get();
    uint32_t codedLength = LzrwBlockSize;
    while (codedLength == LzrwBlockSize) {
        int32_t n = ReadIn(field, 2);
        if (n == 0) break;  // the file ends where a length field is due
        if (n != 2) throw ELzrw1Exception("Lzrw1 : ERROR READING FROM " + InputFile + " !");
        ProcessMessages();
        uint32_t blockLength = static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8;
        if (blockLength > MaxStoredLength)
            throw ELzrw1KHCompressor("LZRW1KH : corrupt block (length " + std::to_string(blockLength) +
                                     " above 32769) in " + InputFile);
        ReadExact(source, static_cast<int32_t>(blockLength));
        run.InSize += blockLength + 2;
        // An item may reach into the three bytes behind the block; they read as zeros, never as
        // what an earlier block left there.
        std::memset(source + blockLength, 0, 3);
        try {
            codedLength = DecompressBlock(source, run.DestBuffer.get(), static_cast<uint16_t>(blockLength));
        } catch (const ELzrw1KHCompressor& e) {
            throw ELzrw1KHCompressor(e.Message() + " in " + InputFile);
        }
        // Output beyond the promised size can only end in the failure below: stop before writing it,
        // so that a forged header cannot make a small file fill the disk first.
        if (run.OutSize + codedLength > expected) throw ELzrw1Exception(FastSizeMismatch);
        WriteDecoded(run.DestBuffer.get(), static_cast<int32_t>(codedLength));
        run.OutSize += codedLength;
        Progress();
    }
    // Whether the blocks stopped short or the file ended where a length field was due, the total
    // must be the size the header promised: a file cut after a full block is corrupt as well.
    if (run.OutSize != expected) throw ELzrw1Exception(FastSizeMismatch);
}

uint8_t* Tlzrw1::FlushFrom(uint8_t* End) {
    Run& run = *FRun;
    int32_t pending = static_cast<int32_t>(End - run.DestBuffer.get());
    WriteDecoded(run.DestBuffer.get(), pending);
    run.OutSize += pending;
    Progress();
    return run.DestBuffer.get();
}

void Tlzrw1::DecompressGood() {
    Run& run = *FRun;
    uint8_t field[4];
    ReadExact(field, 4);
    run.InSize += 4;
    const int32_t expected = static_cast<int32_t>(LoadLE32(field));
    run.ReaderCount = 0;
    run.WriterPos = 1;
    run.EndReads = 0;
    // The decoder's byte source and sink keep their cursors in these locals, which the decoding loop
    // can hold in registers: the run's buffers, files and counters are touched only when a buffer is
    // used up or full, not for every byte.
    const uint8_t* in = nullptr;
    const uint8_t* inEnd = nullptr;
    uint8_t* const outStart = run.DestBuffer.get();
    uint8_t* const outEnd = outStart + LzrwBlockSize;
    uint8_t* out = outStart;
    auto readByte = [&](uint8_t& byte) {
        if (in == inEnd) [[unlikely]] {
            Refill();
            if (run.ReaderCount == 0) {
                // A second read past the end already proves the corruption found below; stopping
                // here keeps a forged size from filling the disk with decoded zero bits first.
                if (++run.EndReads > 1) throw ELzrw1Exception(GoodSizeMismatch);
                return false;
            }
            in = run.SourceBuffer.get();
            inEnd = in + run.ReaderCount;
        }
        byte = *in++;
        return true;
    };
    auto reader = [&](void* b, uint16_t c, uint16_t& d) {
        auto* to = static_cast<uint8_t*>(b);
        uint16_t n = 0;
        while (n < c && readByte(to[n])) ++n;
        d = n;
    };
    LzhDecode(expected, reader, [&](void* b, uint16_t c, uint16_t& d) {
        out = PutBytes(out, outEnd, static_cast<const uint8_t*>(b), c, [&](uint8_t* end) { return FlushFrom(end); });
        d = c;
    });
    FlushFrom(out);
    // The decoder reads ahead while it holds 8 bits or fewer, so the stream the encoder writes costs
    // it exactly one read past the end: that byte lies behind the one holding the last bit used. A
    // stream cut short costs more (the decoder completes it with zero bits); a stream that goes on
    // after the promised size costs none. Nothing is decoded for a size of 0, so there the stream
    // must be empty: one read finds out.
    if (expected <= 0) {
        uint8_t byte;
        readByte(byte);
    }
    if (run.OutSize != expected || run.EndReads != 1) throw ELzrw1Exception(GoodSizeMismatch);
}

}  // namespace pck
