// What the programs write, as the end-to-end tests expect it byte for byte.
#ifndef TESTS_PROGRAM_TEXTS_H
#define TESTS_PROGRAM_TEXTS_H

inline constexpr char kClear[] = "\x1b[H\x1b[2J";
inline constexpr char kTitle[] =
    "Utility to read Dbase III+ .DBF files.         MERLAN V2.0\r\n\r\n";
inline constexpr char kPrompt[] = "Enter Dbase file to read (END to exit) ";
inline constexpr char kQuestion[] = "Read and display the data (Y/N) ";
inline constexpr char kClosing[] = "End of Merlan.\r\n";

// dbfdemo's field access on the bundled sample, after its structure report.
inline constexpr char kSampleFieldAccess[] =
    "Record 1 field ALPHA = Apple     \r\n"
    "Record 2 field ALPHA   = Banana    \r\n"
    "Record 2 field REAL    =    12.35\r\n"
    "Record 2 field BOOLEAN = FALSE\r\n"
    "Record 1 field INTEGER = 42\r\n"
    "Record 1 field BOOLEAN = TRUE\r\n";

#endif
