/* Allocation failures for a process that is not the project's own (the
 * Python interpreter running the module): loaded with LD_PRELOAD, it makes
 * malloc, calloc and realloc fail with ENOMEM for the requests of the size
 * that DBFREAD_FAIL_ALLOCATION_SIZE gives, in bytes. DBFREAD_FAIL_ALLOCATION_TIMES
 * says how many such requests fail, 1 by default, 0 for every one. The GNU
 * C library's own entry points serve the rest. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* old, size_t size);

static size_t failing_size;
static long failures_left = -1; /* -1: not read yet */

static int fails(size_t size) {
  if (failures_left == -1) {
    const char* text = getenv("DBFREAD_FAIL_ALLOCATION_SIZE");
    const char* times = getenv("DBFREAD_FAIL_ALLOCATION_TIMES");
    failing_size = text != NULL ? (size_t)strtoull(text, NULL, 10) : 0;
    failures_left = times != NULL ? strtol(times, NULL, 10) : 1;
    if (failures_left == 0) {
      failures_left = -2; /* every one */
    }
  }
  if (failing_size == 0 || size != failing_size || failures_left == 0) {
    return 0;
  }
  if (failures_left > 0) {
    --failures_left;
  }
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) { return fails(size) ? NULL : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  return count != 0 && fails(count * size) ? NULL : __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) { return fails(size) ? NULL : __libc_realloc(old, size); }
