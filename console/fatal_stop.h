// The fatal stop: a numbered run-time error that ends the run.
#ifndef CONSOLE_FATAL_STOP_H
#define CONSOLE_FATAL_STOP_H

namespace dbfread {

// Run-time error numbers. The file errors are the classic operating-system
// numbers; 150 and above are device failures.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidHandle = 6;
inline constexpr int kErrorFileNotOpen = 103;
inline constexpr int kErrorDeviceNotReady = 152;
inline constexpr int kErrorSeek = 156;
inline constexpr int kErrorDeviceWrite = 160;
inline constexpr int kErrorDeviceRead = 161;
inline constexpr int kErrorHardware = 162;

// Flushes the process's C streams, then pending console output, writes
// "Runtime error NNN at HHHH:LLLL." and CR LF to standard output and ends the
// process with `errorNumber` as its exit status. `callSite` is the return
// address of the failing call; its offset in the program image is what
// addr2line takes.
[[noreturn]] void fatalStop(int errorNumber, const void* callSite);

// The return address of the calling function, for fatalStop. A function
// that takes it is marked [[gnu::noinline]]: inlined into its caller, it
// would give the address in the caller's caller, and the message would name
// the wrong line.
#define DBFREAD_CALL_SITE() __builtin_return_address(0)

}  // namespace dbfread

#endif
