// Counting hooks on the C library's allocator entry points: each entry point
// is replaced by one that notes the call and passes it on to the C library.
#ifndef TESTS_ALLOCATION_HOOKS_H
#define TESTS_ALLOCATION_HOOKS_H

// Called by each replaced entry point before it allocates; defined by the
// program that links the hooks.
void noteAllocation();

#endif
