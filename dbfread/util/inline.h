// DBFREAD_INLINE: a hot path inlined where it is called, inside the loops
// that call it, whatever the compiler would weigh.
#ifndef DBFREAD_UTIL_INLINE_H
#define DBFREAD_UTIL_INLINE_H

#if defined(__GNUC__)
#define DBFREAD_INLINE inline __attribute__((always_inline))
#else
#define DBFREAD_INLINE inline
#endif

#endif
