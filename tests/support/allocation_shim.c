/* Allocation failures for a process that is not the project's own (the
 * Python interpreter running the module), loaded with LD_PRELOAD. Two ways:
 *
 * - By size: malloc, calloc and realloc fail with ENOMEM for the requests of
 *   the size that DBFREAD_FAIL_ALLOCATION_SIZE gives, in bytes.
 *   DBFREAD_FAIL_ALLOCATION_TIMES says how many such requests fail, 1 by
 *   default, 0 for every one.
 * - In turn, as SQLite's tests fail each allocation of an operation:
 *   dbfread_fail_allocation(n, every, caller), called in the process
 *   (ctypes), makes allocation n from then on fail (0 the next one), and
 *   every one after it too when `every` is not 0; n of -1 fails none. Only
 *   the requests made by code of the loaded object whose path contains
 *   `caller` count (NULL: all of them): malloc, calloc, realloc and C++'s
 *   operator new, which then throws std::bad_alloc. dbfread_allocations_made()
 *   says how many counted since the call, so that a sweep knows when an
 *   operation no longer reaches the one that fails.
 *
 * The GNU C library's own entry points serve the rest. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* old, size_t size);

static size_t failing_size;
static long failures_left = -1; /* -1: not read yet */

static long failing_turn = -1; /* -1: none */
static int failing_after = 0;
static char failing_caller[256];
static long turns_taken = 0;

void dbfread_fail_allocation(long turn, int every, const char* caller) {
  __atomic_store_n(&failing_turn, -1, __ATOMIC_SEQ_CST);
  __atomic_store_n(&turns_taken, 0, __ATOMIC_SEQ_CST);
  failing_after = every != 0;
  failing_caller[0] = '\0';
  if (caller != NULL) {
    strncat(failing_caller, caller, sizeof failing_caller - 1);
  }
  __atomic_store_n(&failing_turn, turn, __ATOMIC_SEQ_CST);
}

long dbfread_allocations_made(void) { return __atomic_load_n(&turns_taken, __ATOMIC_SEQ_CST); }

static int counts(const void* caller) {
  if (failing_caller[0] == '\0') {
    return 1;
  }
  Dl_info object;
  return dladdr(caller, &object) != 0 && object.dli_fname != NULL &&
         strstr(object.dli_fname, failing_caller) != NULL;
}

static int fails_in_turn(const void* caller) {
  long turn = __atomic_load_n(&failing_turn, __ATOMIC_SEQ_CST);
  if (turn < 0 || !counts(caller)) {
    return 0;
  }
  long taken = __atomic_fetch_add(&turns_taken, 1, __ATOMIC_SEQ_CST);
  return taken == turn || (failing_after && taken > turn);
}

static int fails_by_size(size_t size) {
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
  return 1;
}

static int fails(size_t size, const void* caller) {
  if (fails_in_turn(caller) || fails_by_size(size)) {
    errno = ENOMEM;
    return 1;
  }
  return 0;
}

#define CALLER __builtin_return_address(0)

void* malloc(size_t size) { return fails(size, CALLER) ? NULL : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  return count != 0 && fails(count * size, CALLER) ? NULL : __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) {
  return fails(size, CALLER) ? NULL : __libc_realloc(old, size);
}

/* operator new(size_t), new[](size_t) and their nothrow forms. The C++
 * library, whose std::__throw_bad_alloc throws, is loaded by then, though
 * perhaps not into the global scope (Python loads extensions locally). */
static void* allocate(size_t size, const void* caller) {
  return fails(size, caller) ? NULL : __libc_malloc(size != 0 ? size : 1);
}

static void* allocate_or_throw(size_t size, const void* caller) {
  void* memory = allocate(size, caller);
  if (memory == NULL) {
    void (*throw_bad_alloc)(void) = NULL;
    void* library = dlopen("libstdc++.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (library != NULL) {
      *(void**)&throw_bad_alloc = dlsym(library, "_ZSt17__throw_bad_allocv");
    }
    if (throw_bad_alloc != NULL) {
      throw_bad_alloc();
    }
    abort();
  }
  return memory;
}

void* _Znwm(size_t size) { return allocate_or_throw(size, CALLER); }

void* _Znam(size_t size) { return allocate_or_throw(size, CALLER); }

void* _ZnwmRKSt9nothrow_t(size_t size, const void* tag) {
  (void)tag;
  return allocate(size, CALLER);
}

void* _ZnamRKSt9nothrow_t(size_t size, const void* tag) {
  (void)tag;
  return allocate(size, CALLER);
}
