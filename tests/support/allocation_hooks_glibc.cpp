// The allocator hooks on glibc: its own __libc_ entry points reach the real
// allocator without any lookup.
#include <cstddef>

#include "tests/support/allocation_hooks.h"

#ifdef DBFREAD_COUNTS_ALLOCATIONS

extern "C" {
// glibc exports these entry points but declares them in no public header, so they are declared by
// hand here.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
  // An allocation made inside noteAllocation would come back through this function.
  noteAllocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  noteAllocation();
  return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  noteAllocation();
  *block = __libc_memalign(alignment, size);
  // posix_memalign reports failure through its return value, so the code is returned here; by then
  // *block has already been overwritten with null.
  return *block == nullptr ? 12 : 0;  // ENOMEM
}
// Not counted, but replaced so that blocks go back to the allocator that the __libc_ calls took
// them from.
void free(void* block) { __libc_free(block); }
}

#endif
