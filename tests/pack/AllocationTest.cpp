// Stored data goes through the engine's one buffer: a large entry costs no more allocations than a
// small one. Counted by replacing the global allocation functions for this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "pack/cPack.h"
#include "tests/pack/PackageFixture.h"

namespace {
std::atomic<long> Allocations{0};
}

void* operator new(std::size_t size) {
    ++Allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The non-throwing form must come from the same heap, or its blocks would reach free() from another.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++Allocations;
    return std::malloc(size ? size : 1);
}
// These replace the global pair, so free() matches the malloc() above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace pck;
using namespace pck::test;

TEST(PackAllocation, NoneForTheBlocksOfAnEntry) {
    ScratchFolder tmp;
    std::filesystem::create_directories(tmp / "dest");
    auto allocationsFor = [&](size_t size, bool selected) {
        TPackageBytes p;
        p.Entries = {{"entry.bin", Pattern(size)}};
        WriteFile(tmp / "p.pck", p.Bytes());
        TCustomPack pack(nullptr);
        pack.PackFileName = tmp / "p.pck";
        pack.Directory = tmp / "dest";
        if (!selected) pack.Items().Add("other.bin");
        long before = Allocations.load();
        EXPECT_TRUE(pack.Unpack());
        return Allocations.load() - before;
    };
    long small = allocationsFor(10, true);
    EXPECT_EQ(allocationsFor(300000, true), small);
    small = allocationsFor(10, false);
    EXPECT_EQ(allocationsFor(300000, false), small);
}
