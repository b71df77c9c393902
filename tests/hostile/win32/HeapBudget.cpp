// The heap budget of the Windows hostile tests. The test programs are linked with malloc, calloc,
// realloc and free wrapped (-Wl,--wrap), so that every allocation of the code under test and of the
// C++ library (operator new calls malloc) passes here; the C runtime's own inner allocations do not,
// and are too small to matter.
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "tests/hostile/HostileUtil.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
}

namespace {

// The budget in force (0: none) and the bytes allocated less those freed since it began; freeing
// what was allocated before it may take the count below zero, which gives room as it would.
std::atomic<uint64_t> gBudget{0};
std::atomic<int64_t> gTaken{0};

// Takes bytes from the budget; false, with ENOMEM as the heap would set it, when they do not fit.
bool Take(uint64_t bytes) {
    uint64_t budget = gBudget.load();
    if (budget == 0) return true;
    int64_t before = gTaken.fetch_add(static_cast<int64_t>(bytes));
    if (before + static_cast<int64_t>(bytes) <= static_cast<int64_t>(budget)) return true;
    gTaken.fetch_sub(static_cast<int64_t>(bytes));
    errno = ENOMEM;
    return false;
}

void Give(void* block) {
    if (block && gBudget.load() != 0) gTaken.fetch_sub(static_cast<int64_t>(_msize(block)));
}

}  // namespace

extern "C" {

void* __wrap_malloc(size_t size) { return Take(size) ? __real_malloc(size) : nullptr; }

void* __wrap_calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return __real_calloc(count, size);  // the heap refuses it itself
    return Take(count * size) ? __real_calloc(count, size) : nullptr;
}

void* __wrap_realloc(void* block, size_t size) {
    size_t before = block ? _msize(block) : 0;
    if (size > before && !Take(size - before)) return nullptr;
    void* moved = __real_realloc(block, size);
    if (!moved) {
        if (size > before && gBudget.load() != 0) gTaken.fetch_sub(static_cast<int64_t>(size - before));
        return nullptr;
    }
    if (size < before && gBudget.load() != 0) gTaken.fetch_sub(static_cast<int64_t>(before - size));
    return moved;
}

void __wrap_free(void* block) {
    Give(block);
    __real_free(block);
}

}  // extern "C"

namespace pck::hostile {

THeapBudget::THeapBudget(uint64_t bytes) {
    gTaken = 0;
    gBudget = bytes;
}

THeapBudget::~THeapBudget() { gBudget = 0; }

}  // namespace pck::hostile
