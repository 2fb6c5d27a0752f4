// The library's platform side on Windows: the table file's open, positioned
// read and close, and the error numbers of their failures; the value
// reader's read-only files.
#include "platform/files.h"

#include <windows.h>

#include <cstring>

#include "console/fatal_stop.h"

namespace dbfread {

namespace {

// What a Windows error number becomes. The file errors 2 to 6 are Windows'
// own numbers and pass unchanged. Windows numbers the critical device errors
// from 19 (write-protected) to 31 (general failure); the run-time errors
// number the same failures from 150.
struct ErrorMapping {
  DWORD SystemError;
  int Number;
};

constexpr ErrorMapping kErrorTable[] = {
    {ERROR_FILE_NOT_FOUND, kErrorFileNotFound},
    {ERROR_INVALID_NAME, kErrorFileNotFound},  // a name no file can have: "a?b", "a:b"
    {ERROR_PATH_NOT_FOUND, kErrorPathNotFound},
    {ERROR_INVALID_DRIVE, kErrorPathNotFound},
    {ERROR_BAD_NETPATH, kErrorPathNotFound},
    {ERROR_BAD_NET_NAME, kErrorPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, kErrorPathNotFound},
    {ERROR_DIRECTORY, kErrorPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, kErrorTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, kErrorAccessDenied},
    {ERROR_SHARING_VIOLATION, kErrorAccessDenied},  // another program holds it exclusively
    {ERROR_LOCK_VIOLATION, kErrorAccessDenied},
    {ERROR_INVALID_HANDLE, kErrorInvalidHandle},
    {ERROR_WRITE_PROTECT, 150},
    {ERROR_BAD_UNIT, 151},
    {ERROR_NOT_READY, kErrorDeviceNotReady},
    {ERROR_DEV_NOT_EXIST, kErrorDeviceNotReady},
    {ERROR_BAD_COMMAND, 153},
    {ERROR_CRC, 154},
    {ERROR_BAD_LENGTH, 155},
    {ERROR_SEEK, kErrorSeek},
    {ERROR_NOT_DOS_DISK, 157},
    {ERROR_SECTOR_NOT_FOUND, 158},
    {ERROR_OUT_OF_PAPER, 159},
    {ERROR_WRITE_FAULT, kErrorDeviceWrite},
    {ERROR_READ_FAULT, kErrorDeviceRead},
    {ERROR_GEN_FAILURE, kErrorHardware},
};

// The one place that knows how a Windows error maps to its number; any error
// the table does not name is a general failure.
[[noreturn]] void failWithSystemError(DWORD error, const void* callSite) {
  int number = kErrorHardware;
  for (const ErrorMapping& mapping : kErrorTable) {
    if (mapping.SystemError == error) {
      number = mapping.Number;
      break;
    }
  }
  fatalStop(number, callSite);
}

HANDLE handleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

// Only a file on a disk can be read at a position. A pipe would deliver its
// bytes in arrival order whatever the position, and a character device such
// as the console would wait for typing, so either is a seek error, as pread
// gives on POSIX systems.
void requireDiskFile(HANDLE handle, const void* callSite) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    fatalStop(kErrorSeek, callSite);
  }
}

}  // namespace

std::intptr_t platform::standardInputTable(const void* callSite) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  // Table bytes cannot come from the keyboard.
  if (GetConsoleMode(input, &mode)) {
    fatalStop(kErrorFileNotFound, callSite);
  }
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    fatalStop(kErrorInvalidHandle, callSite);
  }
  requireDiskFile(input, callSite);
  return reinterpret_cast<std::intptr_t>(input);
}

std::intptr_t platform::openNamedTable(char* name, const void* callSite) {
  int length = static_cast<int>(std::strlen(name));
  // Name bytes are in the system's ANSI code page, as for every byte-string
  // file name on Windows; the file system matches names without regard to case.
  wchar_t path[kMaxFileNameLength + 1];
  int units =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, length, path, kMaxFileNameLength);
  if (units <= 0) {
    fatalStop(kErrorFileNotFound, callSite);
  }
  path[units] = L'\0';
  HANDLE handle =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failWithSystemError(GetLastError(), callSite);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    fatalStop(kErrorSeek, callSite);
  }
  return reinterpret_cast<std::intptr_t>(handle);
}

int platform::readTableAt(std::intptr_t handle, unsigned char* into, int count,
                          std::int64_t position, const void* callSite) {
  // The offset in the OVERLAPPED makes the read a positioned one, on a handle
  // opened for synchronous use.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(position));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(position) >> 32);
  DWORD got = 0;
  if (!ReadFile(handleOf(handle), into, static_cast<DWORD>(count), &got, &at)) {
    DWORD error = GetLastError();
    // A read at or behind the end delivers nothing; that is no failure.
    if (error != ERROR_HANDLE_EOF) {
      failWithSystemError(error, callSite);
    }
    got = 0;
  }
  return static_cast<int>(got);
}

void platform::closeTable(std::intptr_t handle, const void* callSite) {
  if (!CloseHandle(handleOf(handle))) {
    failWithSystemError(GetLastError(), callSite);
  }
}

}  // namespace dbfread

// The value reader's files.
namespace dbfread::platform {

namespace {

// Windows names no error for a folder opened as a file; its own "not
// supported on a directory" stands for POSIX's EISDIR.
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
constexpr DWORD ERROR_DIRECTORY_NOT_SUPPORTED = 336;
#endif

constexpr DWORD kLargestRead = 1u << 30;  // ReadFile takes a DWORD count

HANDLE handleOf(const InputFile& file) { return reinterpret_cast<HANDLE>(file.Handle); }

void bind(InputFile& file, HANDLE handle, bool isStandardInput) {
  file.Handle = reinterpret_cast<std::intptr_t>(handle);
  file.IsOpen = true;
  file.IsStandardInput = isStandardInput;
  file.Seekable = GetFileType(handle) == FILE_TYPE_DISK;
}

DWORD countOf(std::size_t count) {
  return count > kLargestRead ? kLargestRead : static_cast<DWORD>(count);
}

}  // namespace

// Windows reads and opens are not interrupted by signals: the hooks are
// kept for the sake of the common interface alone.
int interruptedError() { return static_cast<int>(ERROR_OPERATION_ABORTED); }

int openInput(const char* path, InputFile& file, const InterruptHook& hook) {
  file = InputFile{};
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return static_cast<int>(ERROR_DIRECTORY_NOT_SUPPORTED);
  }
  // Others may read, write and delete the file meanwhile, as they may on
  // POSIX systems.
  HANDLE handle = CreateFileA(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return static_cast<int>(GetLastError());
  }
  bind(file, handle, false);
  file.Interrupt = hook;
  return 0;
}

BesideFile openBesideFile(const char* path, InputFile& file, int& error) {
  file = InputFile{};
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return BesideFile::Absent;
  }
  int failure = openInput(path, file);
  if (failure != 0) {
    error = failure;
    return failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND ? BesideFile::Absent
                                                                              : BesideFile::Failed;
  }
  // A device's name (NUL.DBT is the null device) or a pipe is no file.
  if (!file.Seekable) {
    closeInput(file);
    return BesideFile::Absent;
  }
  return BesideFile::Opened;
}

int openStandardInput(InputFile& file, const InterruptHook& hook) {
  file = InputFile{};
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    return static_cast<int>(handle == nullptr ? ERROR_INVALID_HANDLE : GetLastError());
  }
  bind(file, handle, true);
  file.Interrupt = hook;
  return 0;
}

int readInput(InputFile& file, unsigned char* into, std::size_t count, std::size_t& got) {
  got = 0;
  DWORD read = 0;
  if (!ReadFile(handleOf(file), into, countOf(count), &read, nullptr)) {
    DWORD error = GetLastError();
    // The writer of a pipe closed its end: the end of the input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
      return 0;
    }
    return static_cast<int>(error);
  }
  got = read;
  return 0;
}

int readInputAt(const InputFile& file, unsigned char* into, std::size_t count,
                std::uint64_t position, std::size_t& got) {
  got = 0;
  // A read through OVERLAPPED on a handle opened for synchronous reads moves
  // the file pointer as well; it is put back, so that the sequential reads
  // go on where they were.
  HANDLE handle = handleOf(file);
  LARGE_INTEGER zero{};
  LARGE_INTEGER saved{};
  bool keepPosition = SetFilePointerEx(handle, zero, &saved, FILE_CURRENT) != 0;
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD read = 0;
  BOOL done = ReadFile(handle, into, countOf(count), &read, &where);
  DWORD error = done ? 0 : GetLastError();
  if (keepPosition) {
    SetFilePointerEx(handle, saved, nullptr, FILE_BEGIN);
  }
  if (!done) {
    return error == ERROR_HANDLE_EOF ? 0 : static_cast<int>(error);
  }
  got = read;
  return 0;
}

int inputSize(const InputFile& file, std::uint64_t& size) {
  LARGE_INTEGER bytes{};
  if (!GetFileSizeEx(handleOf(file), &bytes)) {
    return static_cast<int>(GetLastError());
  }
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return 0;
}

void closeInput(InputFile& file) {
  if (file.IsOpen && !file.IsStandardInput) {
    CloseHandle(handleOf(file));
  }
  file.IsOpen = false;
}

void describeSystemError(int error, char* message, std::size_t size) {
  if (size == 0) {
    return;
  }
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                     message, static_cast<DWORD>(size), nullptr);
  if (length == 0) {
    length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, message, static_cast<DWORD>(size), nullptr);
  }
  if (length == 0) {
    const char kUnknown[] = "Unknown error";
    std::size_t copy = sizeof kUnknown < size ? sizeof kUnknown : size;
    std::memcpy(message, kUnknown, copy);
    message[copy - 1] = '\0';
    return;
  }
  // The system's text ends in a period and a line end; the line end goes.
  while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r')) {
    --length;
  }
  message[length] = '\0';
}

// Windows's file systems ignore case themselves: no folder is listed for a
// name, which opens as it is given.
DirectoryListing listDirectory(const char*, DirectoryVisitor, void*, int& error) {
  error = ERROR_NOT_SUPPORTED;
  return DirectoryListing::CannotOpen;
}

bool stampFolder(const char*, FolderStamp&) { return false; }

bool changedBeforePresentStep(std::int64_t, std::int64_t) { return false; }

void yieldThread() { SwitchToThread(); }

}  // namespace dbfread::platform
