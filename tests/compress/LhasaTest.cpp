// Cross-check of the Good streams against an independent decoder: the LHA archive method "-lh1-"
// carries the same bit stream, so lhasa's `lha` must test and extract our streams wrapped in a
// minimal level-0 archive.
#include <gtest/gtest.h>

#include <cstdio>

#include "compress/LZRW1.h"
#include "tests/compress/TestUtil.h"

namespace pck {
namespace {

using test::Bytes;

// Bit-at-a-time reflected CRC-16 with polynomial 0xA001 and start value 0, the check LHA headers
// carry for the original data; an empty input gives 0.
uint16_t Crc16(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// Appends v as 4 little-endian bytes, the byte order of every multi-byte header field here.
void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One level-0 header, the stream, and the 0 byte that ends the archive.
Bytes Archive(const std::string& name, const Bytes& stream, const Bytes& original) {
    Bytes h;
    for (char c : std::string("-lh1-")) h.push_back(static_cast<uint8_t>(c));
    // Packed size first, then original size; lha uses the packed size to find where the stream
    // ends and the next header begins.
    Put32(h, static_cast<uint32_t>(stream.size()));
    Put32(h, static_cast<uint32_t>(original.size()));
    Put32(h, 0x5A2F6000);  // 2025-01-15 12:00:00
    // The attribute byte, then header level 0.
    h.push_back(0x20);
    h.push_back(0);
    h.push_back(static_cast<uint8_t>(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    uint16_t crc = Crc16(original);
    h.push_back(static_cast<uint8_t>(crc));
    h.push_back(static_cast<uint8_t>(crc >> 8));
    uint8_t sum = 0;
    for (uint8_t b : h) sum = static_cast<uint8_t>(sum + b);
    // The leading size byte counts only h, from the method name to the CRC, and the checksum byte
    // is the sum of those same bytes modulo 256, so both must be taken after h is complete.
    Bytes out{static_cast<uint8_t>(h.size()), sum};
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), stream.begin(), stream.end());
    out.push_back(0);
    return out;
}

std::string Shell(const std::string& command) {
    std::string output;
    // stderr is merged into the captured text so lha's complaints appear in the failure message; a
    // failed popen yields an empty string.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return output;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    pclose(p);
    return output;
}

TEST(CompressLhasa, ExtractsOurGoodStreams) {
    ASSERT_EQ(system("command -v lha >/dev/null 2>&1"), 0) << "lha (Debian package lhasa) is missing";
    struct Input {
        std::string name;
        Bytes data;
    };
    std::vector<Input> inputs = {
        {"license.txt", test::ReadBytes("/usr/share/common-licenses/GPL-3")},
        {"ls.bin", test::ReadBytes("/bin/ls")},
        {"random.bin", test::Random(70000, 21)},
        {"runs.bin", test::Repeat(Bytes(5000, 0x61), 1)},
        {"mixed.bin", test::Mixed(100000, 22)},
        {"short.txt", {'A', 'B'}},
        {"spaces.txt", Bytes(3, 0x20)},
    };
    Bytes zeros(50000, 0);
    Bytes ones(50000, 0xFF);
    Bytes runs = zeros;
    runs.insert(runs.end(), ones.begin(), ones.end());
    inputs.push_back({"longruns.bin", runs});
    // Both system files must give more than 1000 bytes, or the text and binary cases would test
    // next to nothing.
    ASSERT_GT(inputs[0].data.size(), 1000u);
    ASSERT_GT(inputs[1].data.size(), 1000u);

    test::ScratchFolder dir;
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        test::WriteFile(dir / in.name, in.data);
        Tlzrw1 z(nullptr);
        z.InputFile = dir / in.name;
        z.OutputFile = dir / (in.name + ".z");
        z.CompressMode = Good;
        z.Compress();
        Bytes file = test::ReadExistingBytes(z.OutputFile);
        // The component's first 8 bytes come before the bit stream and are dropped; the archive
        // gets the stream alone.
        Bytes stream(file.begin() + 8, file.end());
        std::string archive = dir / (in.name + ".lzh");
        test::WriteFile(archive, Archive(in.name, stream, in.data));

        std::string tested = Shell("lha t '" + archive + "'");
        EXPECT_NE(tested.find("Tested"), std::string::npos) << tested;
        std::string out = dir / ("out-" + in.name);
        std::filesystem::create_directory(out);
        // Extracting into a fresh folder per input keeps lha from overwriting the source file the
        // result is compared against.
        Shell("cd '" + out + "' && lha xf '" + archive + "'");
        EXPECT_EQ(test::ReadExistingBytes(out + "/" + in.name), in.data);
    }
}

}  // namespace
}  // namespace pck
