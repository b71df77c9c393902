#pragma once
// The package engines as pck drives them. TToolEngine<Base> (Base: TCustomPack or TPackLz) adds what a
// command-line archiver needs around the engine's own work:
// - numbered volumes: volume 1 at the package's path, volume N beside it (VolumeName), found and
//   written without a prompt; with Prompt the engine's own disk prompt, at one path;
// - checksums: while building, every new source is read once, and its CRC-32 is taken of exactly the
//   bytes that are stored (plain engine: copied into a private snapshot) or compressed (compressing
//   engine: see CompressSource), so the checksum always describes the stored bytes; a source that
//   changes while it is read fails the build. While extracting or testing, every restored file's
//   CRC-32 is compared with the package's record;
// - entries kept from an existing package, whose stored data is copied unchanged with their record;
// - with Threads above 1 (compressing engine), the sources compressed ahead on that many threads
//   (TCompressAhead), the engine still storing them in order; on one thread each is compressed when
//   the engine comes to it. Either way the compressed bytes go from memory (a scratch file for the
//   large ones) straight into the package;
// - selection of entries by the tool's own rule (Select), and a test mode that restores into a
//   scratch file instead of the destination.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "pack/cPack.h"
#include "pack/cPackLz.h"
#include "platform/os/BlockFile.h"
#include "platform/os/FileNames.h"
#include "platform/os/BuildFolder.h"
#include "tools/pck/Checksums.h"
#include "tools/pck/CompressAhead.h"
#include "tools/pck/DecodeAhead.h"

namespace pck {

// Path of volume Disk of the package at Package: Package itself for disk 1, "Package.002" and so on.
std::string VolumeName(const std::string& Package, int Disk);

// CRC-32 of a whole file.
uint32_t FileCrc32(const std::string& Path);
// CRC-32 of the whole open file, read at its positions; Path names it in messages.
uint32_t HandleCrc32(int Handle, const std::string& Path);

// Copies Source into the new file Snapshot (which must exist, empty and private), returning the
// CRC-32 of the bytes copied. Raises when Source changes while it is copied (size, modification
// time, or bytes read against the size taken before), naming it.
uint32_t SnapshotWithCrc(const std::string& Source, const std::string& Snapshot);

// An entry of an existing package kept by pck a: its record and where its stored data was copied.
struct TKeptEntry {
    TEntry Record;
    std::string DataFile;
    uint32_t Crc = 0;
};

template <class Base>
class TToolEngine : public Base {
public:
    TToolEngine() : Base(nullptr) {
        // The restored bytes' CRC-32 is taken while they are written, not read back from the file.
        if constexpr (std::is_base_of_v<TPackLz, Base>) this->Lzrw->TakeOutputCrc = true;
    }
    ~TToolEngine() override { DropSnapshot(); }

    // -- volumes
    // Path of volume 1 when reading; later volumes are looked for by VolumeName.
    std::string VolumeBase;
    // When building: makes the (empty, private) file for volume Disk and returns its path.
    std::function<std::string(int Disk)> CreateVolume;
    // Volumes are asked for with the engine's disk prompt, all at the package's path.
    bool Prompt = false;

    // -- building
    // Private folder for snapshots and scratch files.
    TBuildFolder* Scratch = nullptr;
    // Entries kept from an existing package, by the source path their line names.
    std::map<std::string, TKeptEntry> Kept;
    // CRC-32 of every entry written, in order.
    std::vector<uint32_t> Crcs;
    // Threads that compress the sources ahead of the engine, or decompress the entries behind it
    // (compressing engine only); 1 does everything in the engine's own thread.
    int Threads = 1;
    // The sources to compress, in the order the engine stores them (kept entries left out); the
    // workers start when the first of them is stored.
    std::vector<std::string> Planned;

    // -- extraction and testing
    // Selects the entries to restore; null leaves it to the engine.
    std::function<bool(const TEntry&)> Select;
    // Restore into a scratch file, never into Directory.
    bool Testing = false;
    // The package's checksum record, when it has one.
    std::optional<TChecksumRecord> Record;
    // Entries read so far (selected or not), and CRC-32 of those restored, by position.
    mutable int Ordinal = -1;
    std::map<int, uint32_t> Restored;

    // Reads the records of the package at PackFileName (all volumes), passing every entry to Visit
    // with up to the first 8 bytes of its stored data. When CopyTo gives a path for an entry, its
    // stored data is copied there (the file must exist) instead of passed over. False when the
    // package cannot be read to its end; LastError says why.
    bool Walk(const std::function<void(const TEntry&, const uint8_t* Head, int32_t HeadSize)>& Visit,
              const std::function<std::string(const TEntry&)>& CopyTo = nullptr) {
        this->LastError = {};
        this->PackFile.Assign(this->PackFileName.str());
        this->Cancel = false;
        this->Disk = 1;
        if (!this->ReadHeader()) return false;
        bool ok = true;
        while (ok && this->PackFile.FilePos() < this->PackFile.FileSize()) {
            if (!this->ReadEntry()) {
                ok = false;
                break;
            }
            std::string target = CopyTo ? CopyTo(this->Entry) : std::string();
            int32_t head = this->ReadBlock(std::min<int32_t>(this->Entry.Size, 8));
            uint8_t first[8];
            std::copy(this->Buffer, this->Buffer + head, first);
            if (!target.empty() && !this->Cancel) {
                TBlockFile out;
                out.Assign(target);
                out.Rewrite(true);
                out.BlockWrite(first, head);
                int32_t remaining = this->Entry.Size - head;
                while (remaining > 0 && !this->Cancel) {
                    int32_t got = this->ReadBlock(std::min<int32_t>(remaining, TCustomPack::FBufferSize));
                    out.BlockWrite(this->Buffer, got);
                    remaining -= got;
                }
                out.Close();
            } else if (!this->Cancel) {
                this->SkipData(this->Entry.Size - head);
            }
            if (this->Cancel) {
                this->RecordError(TPackFault::Package, this->Entry.Name.str(), "its stored data is cut short");
                ok = false;
                break;
            }
            Visit(this->Entry, first, head);
        }
        this->PackFile.CloseQuietly();
        return ok;
    }

protected:
    bool NextDisk(bool Reading) override {
        if (Prompt) return Base::NextDisk(Reading);
        this->PackFile.Close();
        ++this->Disk;
        std::string name;
        if (Reading) {
            name = VolumeName(VolumeBase, this->Disk);
        } else {
            try {
                name = CreateVolume(this->Disk);
            } catch (...) {
                this->RecordError(TPackFault::Package, "");
                this->Cancel = true;
                return false;
            }
        }
        this->PackFileName = name;
        this->PackFile.Assign(name);
        bool ok = Reading ? this->ReadHeader() : this->WriteHeader();
        this->Cancel = !ok;
        return ok;
    }

    bool IsSelected() const override {
        ++Ordinal;
        // An entry of the same name as one handed over waits until that one is in place: choosing
        // it (-k looks at what stands at the name) and writing it must see what one thread would.
        if (handedNames_.count(this->Entry.Name.str())) const_cast<TToolEngine*>(this)->FinishHanded(true);
        return Select ? Select(this->Entry) : Base::IsSelected();
    }

    bool OpenStoreFile(ShortString& FileName, TBlockFile& F) override {
        auto kept = Kept.find(FileName.str());
        if (kept != Kept.end()) {
            this->Entry.Attr = kept->second.Record.Attr;
            this->Entry.Time = kept->second.Record.Time;
            Crcs.push_back(kept->second.Crc);
            return TCustomPack::OpenStoreFile(FileName, F);
        }
        if constexpr (std::is_base_of_v<TPackLz, Base>) {
            if (Threads > 1 && !ahead_ && !Planned.empty())
                ahead_ = std::make_unique<TCompressAhead>(*Scratch, std::move(Planned), this->CompressMode, Threads);
            try {
                DropSnapshot();
                if (ahead_ && ahead_->IsNext(FileName.str()))
                    compressed_ = ahead_->Take();
                else
                    compressed_ = CompressSource(*Scratch, FileName.str(), this->CompressMode, MemoryPerSource(1), "data");
                Crcs.push_back(compressed_.Crc);
            } catch (...) {
                this->RecordEntryError();
                return false;
            }
            // Stored as it is: it is compressed already.
            if (compressed_.File.empty()) {
                this->StoreData = reinterpret_cast<const uint8_t*>(compressed_.Bytes.data());
                this->StoreDataSize = static_cast<int64_t>(compressed_.Bytes.size());
                return true;
            }
            ShortString data(compressed_.File);
            return TCustomPack::OpenStoreFile(data, F);
        }
        try {
            DropSnapshot();
            snapshot_ = Scratch->CreateFile("snapshot");
            Crcs.push_back(SnapshotWithCrc(FileName.str(), snapshot_));
        } catch (...) {
            this->RecordEntryError();
            return false;
        }
        ShortString snapshot(snapshot_);
        return Base::OpenStoreFile(snapshot, F);
    }

    bool CloseStoreFile(ShortString& FileName, TBlockFile& F) override {
        bool ok = Base::CloseStoreFile(FileName, F);
        DropSnapshot();
        return ok;
    }

    bool OpenRestoreFile(ShortString& FileName, TBlockFile& F) override {
        // The engine passes the same name to CloseRestoreFile, so both work on the scratch file.
        if (Testing) FileName = ShortString(Scratch->At("restored"));
        return Base::OpenRestoreFile(FileName, F);
    }

    // The restored bytes are checked through the new file's own descriptor before it takes its name:
    // a damaged entry never replaces anything. A test run puts nothing in place.
    void CommitRestoreFile(TNewFile& File) override {
        if constexpr (std::is_base_of_v<TPackLz, Base>)
            restoredCrc_ = this->Lzrw->OutputCrc;
        else
            restoredCrc_ = HandleCrc32(File.Handle(), File.Path());
        std::string damage = ChecksumDamage(Ordinal, restoredCrc_);
        if (!damage.empty()) throw Exception(damage);
        if (!Testing) Base::CommitRestoreFile(File);
    }

    bool CloseRestoreFile(ShortString& FileName, TBlockFile& F) override {
        if constexpr (std::is_base_of_v<TPackLz, Base>) {
            if (Threads > 1 && this->RestoreInPlace && this->RestoreComplete) return HandOver(FileName);
            // An entry restored here takes its place behind those handed over before it.
            if (decoder_ && !FinishHanded(true)) return false;
        }
        if (!Base::CloseRestoreFile(FileName, F)) {
            // The codec's own messages about its files carry no reason; the system's is still at hand.
            this->LastError.Message = WithReason(this->LastError.Message, errno);
            return false;
        }
        Restored[Ordinal] = restoredCrc_;
        return true;
    }

    bool EntriesDone(bool Result) override {
        bool finished = !decoder_ || FinishHanded(true);
        decoder_.reset();
        return Base::EntriesDone(Result) && finished;
    }

private:
    // Why the restored bytes of entry Index with this CRC-32 are not those the package recorded, or "".
    std::string ChecksumDamage(int Index, uint32_t Crc) const {
        if (!Record || Record->Kind != TChecksumRecord::PerEntry) return "";
        if (Index >= static_cast<int>(Record->Entries)) return "the package holds more entries than its checksum record lists";
        if (Record->Crcs[static_cast<size_t>(Index)] != Crc)
            return "its bytes do not match the checksum recorded for it: the stored data is damaged";
        return "";
    }

    static std::string WithReason(const std::string& Message, int Code) {
        if (Code != 0 && (Message.find("WRITING") != std::string::npos || Message.find("can not be opened") != std::string::npos))
            return Message + " (" + std::strerror(Code) + ")";
        return Message;
    }

    // Starts the file of the current entry, in this thread and the engine's order, and hands it to the
    // decoder; the entry counts as restored until a failure is found when it is taken back.
    bool HandOver(ShortString& FileName) {
        if (!FinishHanded(false)) return false;
        auto job = std::make_unique<TDecodeAhead::TJob>();
        try {
            if (!decoder_) {
                TFileIdentity identity;
                if (!FileIdentity(this->PackFile.Handle(), identity)) RaiseLastOSError("Cannot read", this->PackFileName.str());
                // A damaged entry is never sealed: its damage is reported before anything sealing
                // would meet, as a run on one thread checks it first.
                auto seal = [this](TDecodeAhead::TJob& Job, TFileDates& Dates) {
                    Job.Damage = ChecksumDamage(Job.Ordinal, Job.Crc);
                    if (Job.Damage.empty() && !Testing) this->SealRestored(*Job.File, Job.Record, Dates);
                };
                decoder_ = std::make_unique<TDecodeAhead>(this->PackFileName.str(), identity, Threads, seal);
            }
            job->File = this->CreateRestoreFile(FileName);
        } catch (...) {
            std::exception_ptr failure = std::current_exception();
            // A failure of an entry handed over earlier comes first.
            if (!FinishHanded(true)) return false;
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                this->RecordEntryError();
            }
            return false;
        }
        job->Record = this->Entry;
        job->Ordinal = Ordinal;
        job->Offset = this->StoredDataAt;
        job->Destination = FileName.str();
        while (decoder_->Full())
            if (!Finish(decoder_->Oldest(true))) return false;
        handedNames_.insert(job->Record.Name.str());
        decoder_->Hand(std::move(job));
        return true;
    }

    // Takes back the entries that are finished (all of them with Wait) and puts them in place in their
    // order; false once one of them failed, whose failure then is the run's.
    bool FinishHanded(bool Wait) {
        while (!handedFailed_ && decoder_ && !decoder_->Empty()) {
            std::unique_ptr<TDecodeAhead::TJob> job = decoder_->Oldest(Wait);
            if (!job) break;
            Finish(std::move(job));
        }
        return !handedFailed_;
    }

    bool Finish(std::unique_ptr<TDecodeAhead::TJob> Job) {
        handedNames_.erase(Job->Record.Name.str());
        if (handedFailed_) return false;
        std::string problem;
        if (Job->Failure) {
            try {
                std::rethrow_exception(Job->Failure);
            } catch (const std::exception& e) {
                problem = WithReason(e.what(), Job->Code);
            } catch (...) {
                problem = "unknown failure";
            }
        } else {
            problem = Job->Damage;
        }
        if (problem.empty() && !Testing) {
            try {
                // Sealed by the worker: only its name is left to give, in the entries' order.
                Job->File->Commit(this->SyncEachFile);
            } catch (const std::exception& e) {
                problem = e.what();
            }
        }
        if (!problem.empty()) {
            // This entry comes before anything the engine met after handing it over: its failure is
            // the one a run on one thread would have stopped at.
            handedFailed_ = true;
            this->LastError = {TPackFault::Entry, Job->Record.Name.str(), problem};
            return false;
        }
        Restored[Job->Ordinal] = Job->Crc;
        return true;
    }

    void DropSnapshot() {
        if (!snapshot_.empty()) DeleteFile(snapshot_);
        snapshot_.clear();
        compressed_.Drop();
    }
    std::string snapshot_;
    // The current entry's compressed bytes (compressing engine).
    TCompressed compressed_;
    std::unique_ptr<TCompressAhead> ahead_;
    uint32_t restoredCrc_ = 0;
    std::unique_ptr<TDecodeAhead> decoder_;
    bool handedFailed_ = false;
    std::set<std::string> handedNames_;  // of the entries handed over and not yet taken back
};

}  // namespace pck
