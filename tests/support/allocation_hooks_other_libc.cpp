// The allocator hooks on POSIX systems: the real entry points are found with
// dlsym(RTLD_NEXT). dlsym may itself allocate before they are known; those
// few early blocks come from a static arena and are never freed.
#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/support/allocation_hooks.h"

#ifdef DBFREAD_COUNTS_ALLOCATIONS

namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);
using AlignedAlloc = void* (*)(std::size_t, std::size_t);
using PosixMemalign = int (*)(void**, std::size_t, std::size_t);

constexpr std::size_t kArenaSize = 64 * 1024;
constexpr std::size_t kArenaAlignment = 16;
alignas(kArenaAlignment) unsigned char arena[kArenaSize];
std::size_t arenaUsed = 0;

Malloc realMalloc;
Calloc realCalloc;
Realloc realRealloc;
Free realFree;
AlignedAlloc realAlignedAlloc;
PosixMemalign realPosixMemalign;
bool resolving = false;

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void resolve() {
  if (realMalloc != nullptr || resolving) {
    return;
  }
  resolving = true;
  realCalloc = next<Calloc>("calloc");
  realRealloc = next<Realloc>("realloc");
  realFree = next<Free>("free");
  realAlignedAlloc = next<AlignedAlloc>("aligned_alloc");
  realPosixMemalign = next<PosixMemalign>("posix_memalign");
  realMalloc = next<Malloc>("malloc");
  resolving = false;
}

bool inArena(const void* block) {
  auto at = reinterpret_cast<std::uintptr_t>(block);
  auto start = reinterpret_cast<std::uintptr_t>(arena);
  return at >= start && at < start + kArenaSize;
}

// Zeroed, like the arena itself.
void* fromArena(std::size_t size) {
  std::size_t rounded = (size + kArenaAlignment - 1) / kArenaAlignment * kArenaAlignment;
  if (rounded > kArenaSize - arenaUsed) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = arena + arenaUsed;
  arenaUsed += rounded;
  return block;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  noteAllocation();
  resolve();
  return realMalloc != nullptr ? realMalloc(size) : fromArena(size);
}
void* calloc(std::size_t count, std::size_t size) {
  noteAllocation();
  resolve();
  if (realCalloc != nullptr && realMalloc != nullptr) {
    return realCalloc(count, size);
  }
  return size != 0 && count > kArenaSize / size ? nullptr : fromArena(count * size);
}
void* realloc(void* block, std::size_t size) {
  noteAllocation();
  resolve();
  if (!inArena(block) && realRealloc != nullptr) {
    return realRealloc(block, size);
  }
  // An arena block moves to the real allocator; its old size is unknown, so
  // as much is copied as the arena holds behind it, at most `size`.
  void* moved = malloc(size);
  if (moved != nullptr && block != nullptr) {
    std::size_t available =
        kArenaSize - static_cast<std::size_t>(static_cast<unsigned char*>(block) - arena);
    std::memcpy(moved, block, available < size ? available : size);
  }
  return moved;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  noteAllocation();
  resolve();
  return realAlignedAlloc(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  noteAllocation();
  resolve();
  return realPosixMemalign(block, alignment, size);
}
void free(void* block) {
  if (block == nullptr || inArena(block)) {
    return;
  }
  resolve();
  realFree(block);
}
}

#endif
