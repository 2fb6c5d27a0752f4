// Counting hooks on the C library's allocator entry points: each entry point
// is replaced by one that notes the call and passes it on to the C library.
#ifndef TESTS_ALLOCATION_HOOKS_H
#define TESTS_ALLOCATION_HOOKS_H

// The address sanitizer brings an allocator of its own: no hooks then.
#if defined(__SANITIZE_ADDRESS__)
#define DBFREAD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DBFREAD_UNDER_ASAN 1
#endif
#endif
#ifndef DBFREAD_UNDER_ASAN
#define DBFREAD_COUNTS_ALLOCATIONS 1
#endif

// Called by each replaced entry point before it allocates; defined by the
// program that links the hooks.
void noteAllocation();

#endif
