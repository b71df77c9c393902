// Throughput and ratio of the compression engine against peers measured in the same run:
//   CompressBlock / DecompressBlock   against LZ4 on the same 32 KiB blocks
//   LzhDecode                         against lhasa's "-lh1-" decoder on the same streams
//   LzhEncode, Tlzrw1 both modes      against zlib levels 9 and 6
// and the peak resident memory of single runs of Tlzrw1 on a large generated file (--rss).
//
// usage: bench [--no-rss | --rss-only] [--rss-mib N]...   (default sizes: 16 and 256 MiB)
#include <dirent.h>
#include <glob.h>
#include <lz4.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>
#include <zlib.h>

extern "C" {
#include <lha_decoder.h>
}

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/compress/MixedData.h"

#include "compress/LZRW1.h"
#include "compress/LZRW1KH.h"
#include "compress/LzhCodec.h"

using namespace pck;
using Bytes = std::vector<uint8_t>;

namespace {

// One input of the corpus; its name labels both table rows and any round-trip failure message.
struct Sample {
    std::string name;
    Bytes data;
};

// An unreadable or missing file yields an empty vector, and RunCorpus skips empty samples rather
// than failing.
Bytes ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Collects everything the shell command writes to standard output, in 64 KiB reads until fread
// returns 0; the command's exit status is ignored, and a popen failure gives an empty result.
Bytes Command(const std::string& command) {
    Bytes out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

// Returns the first path the pattern matches (glob sorts its results because GLOB_NOSORT is not
// passed), or an empty string when nothing matches or glob fails.
std::string FirstMatch(const char* pattern) {
    glob_t g{};
    std::string result;
    if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) result = g.gl_pathv[0];
    globfree(&g);
    return result;
}

// Text with repeats at all distances, runs and noise, from a fixed seed.
Bytes Generated(size_t n, uint32_t seed) { return pck::testdata::Mixed(n, seed); }

// Samples come from files on this machine and from fixed seeds, so the generated ones repeat
// exactly between runs; the random bytes and the runs share one generator, so changing the random
// sample changes the runs too.
std::vector<Sample> Corpus() {
    std::vector<Sample> corpus;
    // A text: every licence text Debian installs, in name order.
    Bytes text = Command("cat $(ls -d /usr/share/common-licenses/* | sort) 2>/dev/null");
    corpus.push_back({"text (common-licenses)", text});
    corpus.push_back({"binary (/usr/bin/perl)", ReadAll("/usr/bin/perl")});
    std::string perlBase = FirstMatch("/usr/lib/*/perl-base");
    if (!perlBase.empty()) {
        // The folder holding the match, so tar can archive perl-base under its own name, e.g.
        // "/a/b/perl-base" gives "/a/b".
        std::string parent = perlBase.substr(0, perlBase.rfind('/'));
        corpus.push_back({"source tar (perl-base)",
                          Command("tar -cf - --sort=name -C '" + parent + "' perl-base 2>/dev/null")});
    }
    corpus.push_back({"generated text", Generated(4 << 20, 1)});
    std::mt19937 gen(2);
    Bytes random(1 << 20);
    for (auto& b : random) b = static_cast<uint8_t>(gen());
    corpus.push_back({"random", random});
    Bytes runs;
    while (runs.size() < (2u << 20)) runs.insert(runs.end(), 100 + gen() % 5000, static_cast<uint8_t>(gen() % 4));
    corpus.push_back({"long runs", runs});
    return corpus;
}

// Processor time of this process: the machine may be shared, and every codec here runs on one
// thread, so processor time compares them more fairly than the wall clock.
double CpuSeconds() {
    // CLOCK_PROCESS_CPUTIME_ID counts processor time of all threads of this process, not time
    // spent waiting.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs fn repeatedly for at least minSeconds of processor time and returns the mean per run.
double Time(const std::function<void()>& fn, double minSeconds = 0.3) {
    // fn always runs at least once, even when one run exceeds minSeconds; the mean includes the
    // loop's own small overhead.
    int runs = 0;
    double start = CpuSeconds();
    double elapsed;
    do {
        fn();
        ++runs;
        elapsed = CpuSeconds() - start;
    } while (elapsed < minSeconds);
    return elapsed / runs;
}

// Megabytes here are decimal (1e6 bytes); Pct gives part as a percentage of whole, e.g. 2500 of
// 10000 gives 25.
double MBs(size_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e6; }
double Pct(size_t part, double whole) { return 100.0 * static_cast<double>(part) / whole; }

// Times are sums of per-sample mean seconds for one pass, so a ratio of totals weights each sample
// by its time, not equally; the Out fields sum compressed sizes.
struct Totals {
    size_t bytes = 0;
    double khC = 0, khD = 0, lz4C = 0, lz4D = 0;
    double lzhE = 0, lzhD = 0, lhasaD = 0, z9 = 0, z6 = 0, z9D = 0, z6D = 0;
    double fileGoodC = 0, fileGoodD = 0, fileFastC = 0, fileFastD = 0;
    size_t khOut = 0, lz4Out = 0, lzhOut = 0, z9Out = 0, z6Out = 0;
};

// One LZH stream and lhasa's decoder over it.
struct MemoryStream {
    // Points at the stream without owning it; at is the next byte to hand to lhasa.
    const Bytes* data;
    size_t at = 0;
};

// Copies at most what remains, so at the end it returns 0, which lhasa sees as the end of its
// input.
size_t LhasaRead(void* buf, size_t len, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    size_t n = std::min(len, s->data->size() - s->at);
    std::memcpy(buf, s->data->data() + s->at, n);
    s->at += n;
    return n;
}

// The byte source hands the encoder one byte per request and reports done = 0 once the input is
// used up; the reserve is only a capacity guess.
Bytes LzhEncodeBytes(const Bytes& in) {
    Bytes out;
    out.reserve(in.size() / 2);
    size_t at = 0;
    LzhEncode(
        [&](void* b, uint16_t, uint16_t& done) {
            if (at < in.size()) { *static_cast<uint8_t*>(b) = in[at++]; done = 1; }
            else done = 0;
        },
        [&](void* b, uint16_t, uint16_t&) { out.push_back(*static_cast<uint8_t*>(b)); });
    return out;
}

// Uses TMPDIR unless it is unset or empty; the process id in the name keeps concurrent bench runs
// from sharing files.
std::string TempPath(const std::string& name) {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/pck-bench-" + std::to_string(getpid()) + "-" + name;
}

void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Reports a failure on standard error but lets the run go on, so one bad codec does not hide the
// others' numbers.
bool Check(bool ok, const std::string& what) {
    if (!ok) std::fprintf(stderr, "bench: %s: round trip FAILED\n", what.c_str());
    return ok;
}

// For each non-empty sample, times every codec, checks each round trip, prints two rows and adds
// to t; returns false if any check failed.
bool RunCorpus(Totals& t) {
    bool ok = true;
    std::printf("%-24s %9s | %-29s | %-29s | %-22s | %-30s\n", "sample", "bytes", "LZRW1/KH c/d MB/s (ratio)",
                "LZ4 c/d MB/s (ratio)", "LZH enc/dec MB/s (ratio)", "lhasa dec, zlib9 / zlib6 c MB/s (ratio)");
    for (const Sample& s : Corpus()) {
        const Bytes& in = s.data;
        if (in.empty()) continue;
        // Rounds up: a 100000-byte sample gives 4 blocks, the last holding 100000 - 3 * 32768 =
        // 1696 bytes.
        const size_t blocks = (in.size() + LzrwBlockSize - 1) / LzrwBlockSize;
        t.bytes += in.size();

        // LZRW1/KH on 32 KiB blocks, framed as in a Fast file.
        std::vector<Bytes> coded(blocks, Bytes(LzrwBufferSize));
        std::vector<uint16_t> codedLen(blocks);
        Bytes src(LzrwBufferSize), dest(LzrwBufferSize), out(in.size() + LzrwBufferSlack);
        size_t khSize = 0;
        double khC = Time([&] {
            khSize = 0;
            for (size_t b = 0; b < blocks; ++b) {
                size_t n = std::min<size_t>(LzrwBlockSize, in.size() - b * LzrwBlockSize);
                codedLen[b] = CompressBlock(in.data() + b * LzrwBlockSize, coded[b].data(), static_cast<uint16_t>(n));
                // Two bytes per block are charged for the length field a Fast file stores, so the
                // ratio matches the file format.
                khSize += 2 + codedLen[b];
            }
        });
        // The timed pass writes every block over the same dest and only sums lengths, aborting if
        // they do not add up; the untimed pass below copies blocks out and compares bytes.
        double khD = Time([&] {
            size_t at = 0;
            for (size_t b = 0; b < blocks; ++b) {
                at += DecompressBlock(coded[b].data(), dest.data(), codedLen[b]);
            }
            if (at != in.size()) std::abort();
        });
        {
            size_t at = 0;
            for (size_t b = 0; b < blocks; ++b) {
                uint16_t n = DecompressBlock(coded[b].data(), dest.data(), codedLen[b]);
                std::memcpy(out.data() + at, dest.data(), n);
                at += n;
            }
            ok &= Check(at == in.size() && std::equal(in.begin(), in.end(), out.begin()), s.name + " LZRW1/KH");
        }

        // LZ4 on the same blocks.
        const int bound = LZ4_compressBound(static_cast<int>(LzrwBlockSize));
        // Sized by LZ4_compressBound so no block can overflow its output, even incompressible
        // ones.
        std::vector<Bytes> lz(blocks, Bytes(static_cast<size_t>(bound)));
        std::vector<int> lzLen(blocks);
        size_t lzSize = 0;
        double lzC = Time([&] {
            lzSize = 0;
            for (size_t b = 0; b < blocks; ++b) {
                int n = static_cast<int>(std::min<size_t>(LzrwBlockSize, in.size() - b * LzrwBlockSize));
                lzLen[b] = LZ4_compress_default(reinterpret_cast<const char*>(in.data() + b * LzrwBlockSize),
                                                reinterpret_cast<char*>(lz[b].data()), n, bound);
                // The same 2-byte length per block is charged to LZ4 so both block codecs are
                // compared under equal framing.
                lzSize += static_cast<size_t>(lzLen[b]) + 2;
            }
        });
        // Results are not checked here; this pass only measures speed.
        double lzD = Time([&] {
            for (size_t b = 0; b < blocks; ++b)
                LZ4_decompress_safe(reinterpret_cast<const char*>(lz[b].data()), reinterpret_cast<char*>(dest.data()),
                                    lzLen[b], static_cast<int>(LzrwBlockSize));
        });

        // LZH over the whole sample; lhasa decodes the same stream.
        Bytes stream;
        // stream keeps the last encoding, which both LzhDecode and lhasa then decode.
        double lzhE = Time([&] { stream = LzhEncodeBytes(in); }, 0.5);
        Bytes decoded(in.size() + 64);
        size_t produced = 0;
        double lzhD = Time([&] {
            size_t at = 0;
            size_t pos = 0;
            // The decoder is given the sample size as the length to produce; the source returns
            // done = 0 once the stream is exhausted.
            LzhDecode(
                static_cast<int32_t>(in.size()),
                [&](void* b, uint16_t, uint16_t& done) {
                    if (pos < stream.size()) { *static_cast<uint8_t*>(b) = stream[pos++]; done = 1; }
                    else done = 0;
                },
                [&](void* b, uint16_t c, uint16_t&) {
                    std::memcpy(&decoded[at], b, c);
                    at += c;
                });
            produced = at;
        }, 0.5);
        ok &= Check(produced == in.size() && std::equal(in.begin(), in.end(), decoded.begin()), s.name + " LZH");
        Bytes lhasaOut(in.size());
        size_t lhasaGot = 0;
        double lhD = Time([&] {
            MemoryStream ms{&stream, 0};
            char method[] = "-lh1-";
            // lhasa is told the decoded length; the loop reads until it has that many bytes or a
            // read returns 0.
            LHADecoder* d = lha_decoder_new(lha_decoder_for_name(method), LhasaRead, &ms, in.size());
            lhasaGot = 0;
            while (lhasaGot < in.size()) {
                size_t n = lha_decoder_read(d, lhasaOut.data() + lhasaGot, in.size() - lhasaGot);
                if (n == 0) break;
                lhasaGot += n;
            }
            lha_decoder_free(d);
        }, 0.5);
        // lhasaOut was sized to the sample, so whole-vector equality checks length and content
        // together.
        ok &= Check(lhasaGot == in.size() && lhasaOut == in, s.name + " lhasa");

        // zlib at levels 9 and 6.
        Bytes z(compressBound(static_cast<uLong>(in.size())));
        uLongf z9Len = 0, z6Len = 0;
        Bytes z9, z6;
        double z9C = Time([&] {
            // compress2 uses the length as buffer capacity on entry and sets it to the compressed
            // size on return, so it is reset before each run.
            z9Len = static_cast<uLongf>(z.size());
            compress2(z.data(), &z9Len, in.data(), static_cast<uLong>(in.size()), 9);
        }, 0.5);
        z9.assign(z.begin(), z.begin() + static_cast<long>(z9Len));
        double z6C = Time([&] {
            z6Len = static_cast<uLongf>(z.size());
            compress2(z.data(), &z6Len, in.data(), static_cast<uLong>(in.size()), 6);
        });
        z6.assign(z.begin(), z.begin() + static_cast<long>(z6Len));
        Bytes zout(in.size());
        // zout is sized to the original; inflate results are only timed, not checked.
        double z9D = Time([&] {
            uLongf n = static_cast<uLongf>(zout.size());
            uncompress(zout.data(), &n, z9.data(), static_cast<uLong>(z9.size()));
        });
        double z6D = Time([&] {
            uLongf n = static_cast<uLongf>(zout.size());
            uncompress(zout.data(), &n, z6.data(), static_cast<uLong>(z6.size()));
        });

        // The compressed file component end to end, files in the temporary folder.
        std::string plain = TempPath("in"), packed = TempPath("z"), back = TempPath("out");
        WriteAll(plain, in);
        // file[mode][0] holds compression time and file[mode][1] decompression time for that mode.
        double file[2][2];
        for (TCompressMode mode : {Good, Fast}) {
            // Each timed Compress rewrites packed, so the decompressor below reads the last
            // compression of this mode.
            Tlzrw1 c(nullptr);
            c.InputFile = plain;
            c.OutputFile = packed;
            c.CompressMode = mode;
            file[mode][0] = Time([&] { c.Compress(); }, mode == Good ? 0.5 : 0.3);
            Tlzrw1 d(nullptr);
            d.InputFile = packed;
            d.OutputFile = back;
            file[mode][1] = Time([&] { d.Decompress(); });
            ok &= Check(ReadAll(back) == in, s.name + (mode == Good ? " Good file" : " Fast file"));
        }
        // The temporary files are removed after both modes, ahead of the next sample.
        unlink(plain.c_str());
        unlink(packed.c_str());
        unlink(back.c_str());

        const double n = static_cast<double>(in.size());
        // All throughputs divide the uncompressed sample size by the mean time, decompression
        // included.
        std::printf("%-24s %9zu | %7.0f / %7.0f (%5.1f%%) | %7.0f / %7.0f (%5.1f%%) | %5.1f / %5.1f (%5.1f%%) | "
                    "%5.1f, %5.1f (%5.1f%%) / %5.1f (%5.1f%%)\n",
                    s.name.c_str(), in.size(), MBs(in.size(), khC), MBs(in.size(), khD), Pct(khSize, n),
                    MBs(in.size(), lzC), MBs(in.size(), lzD), Pct(lzSize, n), MBs(in.size(), lzhE),
                    MBs(in.size(), lzhD), Pct(stream.size(), n), MBs(in.size(), lhD), MBs(in.size(), z9C),
                    Pct(z9.size(), n), MBs(in.size(), z6C), Pct(z6.size(), n));
        std::printf("%-24s %9s   file Good c/d %5.1f / %5.1f MB/s, Fast c/d %6.0f / %6.0f MB/s; "
                    "zlib9 d %5.0f MB/s, zlib6 d %5.0f MB/s\n",
                    "", "", MBs(in.size(), file[Good][0]), MBs(in.size(), file[Good][1]), MBs(in.size(), file[Fast][0]),
                    MBs(in.size(), file[Fast][1]), MBs(in.size(), z9D), MBs(in.size(), z6D));

        t.khC += khC; t.khD += khD; t.lz4C += lzC; t.lz4D += lzD;
        t.lzhE += lzhE; t.lzhD += lzhD; t.lhasaD += lhD; t.z9 += z9C; t.z6 += z6C; t.z9D += z9D; t.z6D += z6D;
        t.fileGoodC += file[Good][0]; t.fileGoodD += file[Good][1];
        t.fileFastC += file[Fast][0]; t.fileFastD += file[Fast][1];
        t.khOut += khSize; t.lz4Out += lzSize; t.lzhOut += stream.size(); t.z9Out += z9.size(); t.z6Out += z6.size();
    }
    return ok;
}

// Each ratio is peer time over our time, so above 1 means ours is faster: t.khC 0.02 s against
// t.lz4C 0.015 s gives 0.75x, meeting the 0.6 goal. Goals missed are printed only and do not
// change the exit status.
void Summary(const Totals& t) {
    auto line = [](const char* what, double ours, double peer, double target) {
        double ratio = peer / ours;  // times are per corpus: speed ratio = peer time / our time
        std::printf("  %-44s %6.2fx  (goal >= %.2fx: %s)\n", what, ratio, target, ratio >= target ? "met" : "MISSED");
    };
    const double n = static_cast<double>(t.bytes);
    std::printf("\nWhole corpus, %zu bytes (speed as a ratio to the peer measured in this run):\n", t.bytes);
    line("LZRW1/KH CompressBlock vs LZ4 compress", t.khC, t.lz4C, 0.6);
    line("LZRW1/KH DecompressBlock vs LZ4 decompress", t.khD, t.lz4D, 0.7);
    line("LzhDecode vs lhasa -lh1- decoder", t.lzhD, t.lhasaD, 2.3);
    line("LzhEncode vs zlib level 9", t.lzhE, t.z9, 1.0);
    std::printf("  %-44s %6.2fx\n", "LzhEncode vs zlib level 6", t.z6 / t.lzhE);
    std::printf("  %-44s %6.2fx / %5.2fx\n", "Decompress Good vs zlib 9 / zlib 6 inflate", t.z9D / t.fileGoodD,
                t.z6D / t.fileGoodD);
    std::printf("  %-44s %6.2fx / %5.2fx\n", "Decompress Fast vs zlib 9 / zlib 6 inflate", t.z9D / t.fileFastD,
                t.z6D / t.fileFastD);
    std::printf("  %-44s %6.2fx / %5.2fx\n", "Compress Good vs zlib 9 / zlib 6", t.z9 / t.fileGoodC, t.z6 / t.fileGoodC);
    std::printf("  %-44s %6.2fx / %5.2fx\n", "Compress Fast vs zlib 9 / zlib 6", t.z9 / t.fileFastC, t.z6 / t.fileFastC);
    // Throughput over the whole corpus is total bytes over summed times, not an average of
    // per-sample speeds.
    std::printf("  throughput MB/s: KH c %.0f d %.0f | LZ4 c %.0f d %.0f | LZH e %.1f d %.1f | lhasa d %.1f | zlib9 %.1f zlib6 %.1f\n",
                n / t.khC / 1e6, n / t.khD / 1e6, n / t.lz4C / 1e6, n / t.lz4D / 1e6, n / t.lzhE / 1e6,
                n / t.lzhD / 1e6, n / t.lhasaD / 1e6, n / t.z9 / 1e6, n / t.z6 / 1e6);
    std::printf("  compressed size: KH %.1f%% | LZ4 %.1f%% | LZH %.1f%% | zlib9 %.1f%% | zlib6 %.1f%%\n",
                Pct(t.khOut, n), Pct(t.lz4Out, n), Pct(t.lzhOut, n), Pct(t.z9Out, n),
                Pct(t.z6Out, n));
}

// Peak resident memory of one run in a child process (the parent holds nothing large).
long ChildPeakKiB(const std::function<void()>& fn) {
    // The child measures only fn on top of the parent's memory; fork failure leaves pid negative
    // and is reported as -1 below.
    pid_t pid = fork();
    if (pid == 0) {
        try {
            fn();
            // _exit skips stdio flushing, so output the parent had buffered before the fork is not
            // printed a second time by the child.
            _exit(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench: %s\n", e.what());
            _exit(1);
        }
    }
    int status = 0;
    struct rusage ru{};
    // -1 marks any failure: fork or wait failing, the child dying by a signal, or exiting nonzero
    // after an exception.
    if (pid < 0 || wait4(pid, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // On Linux ru_maxrss is in KiB.
    return ru.ru_maxrss;
}

// Writes a generated file of mib MiB, then measures compress and decompress peaks for both modes
// in separate children; returns false if any child failed.
bool RunRss(size_t mib) {
    std::string plain = TempPath("rss-in"), packed = TempPath("rss-z"), back = TempPath("rss-out");
    {
        // Generated text in 4 MiB pieces with different seeds: compressible but not trivial.
        std::ofstream f(plain, std::ios::binary | std::ios::trunc);
        // Rounds up to whole pieces: mib 10 gives 3 pieces of 4, 4 and 2 MiB with seeds 100, 101
        // and 102.
        for (size_t i = 0; i < mib / 4 + (mib % 4 ? 1 : 0); ++i) {
            Bytes piece = Generated(std::min<size_t>(4, mib - i * 4) << 20, static_cast<uint32_t>(100 + i));
            f.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        }
    }
    std::printf("\nPeak resident memory of one run (child process), %zu MiB input:\n", mib);
    // A baseline, so the codec figures below can be read against the memory a forked child starts
    // with.
    std::printf("  a child that does nothing: %ld KiB\n", ChildPeakKiB([] {}));
    bool ok = true;
    for (TCompressMode mode : {Good, Fast}) {
        // Wall-clock time, since the work runs in the child and the parent's processor time would
        // not count it.
        auto start = std::chrono::steady_clock::now();
        long c = ChildPeakKiB([&] {
            Tlzrw1 z(nullptr);
            z.InputFile = plain;
            z.OutputFile = packed;
            z.CompressMode = mode;
            z.Compress();
        });
        double cs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        long d = ChildPeakKiB([&] {
            Tlzrw1 z(nullptr);
            z.InputFile = packed;
            z.OutputFile = back;
            z.Decompress();
        });
        double ds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Both figures are positive only when the child exited normally, so -1 marks a failed run.
        ok &= c > 0 && d > 0;
        std::printf("  %-4s compress %6ld KiB (%.1f s), decompress %6ld KiB (%.1f s)\n", mode == Good ? "Good" : "Fast",
                    c, cs, d, ds);
    }
    unlink(plain.c_str());
    unlink(packed.c_str());
    unlink(back.c_str());
    return ok;
}

}  // namespace

// --rss-mib may repeat; a non-numeric value makes stoul throw. An unknown argument, or --rss-mib
// with no value, prints usage and exits with 2; otherwise the exit status is 1 if any check or
// child failed.
int main(int argc, char** argv) {
    bool rss = true, corpus = true;
    std::vector<size_t> rssSizes;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-rss") rss = false;
        else if (a == "--rss-only") corpus = false;
        else if (a == "--rss-mib" && i + 1 < argc) rssSizes.push_back(static_cast<size_t>(std::stoul(argv[++i])));
        else {
            std::fprintf(stderr, "usage: bench [--no-rss | --rss-only] [--rss-mib N]\n");
            return 2;
        }
    }
    // Used only when no --rss-mib was given.
    if (rssSizes.empty()) rssSizes = {16, 256};
    bool ok = true;
    if (rss) {
        // Before the corpus is loaded, so the children start small.
        for (size_t mib : rssSizes) ok &= RunRss(mib);
    }
    // With --rss-only the corpus and summary are skipped; --no-rss skips the memory runs.
    if (corpus) {
        Totals t;
        ok &= RunCorpus(t);
        Summary(t);
    }
    return ok ? 0 : 1;
}
