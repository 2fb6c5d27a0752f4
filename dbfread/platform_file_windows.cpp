// The table file on Windows: open, positioned read, close, and the error
// numbers of their failures.
#include "dbfread/platform_file.h"

#include <windows.h>

#include <cstring>

#include "console/console.h"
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

HANDLE handleOf(const TableFile& file) {
  return reinterpret_cast<HANDLE>(file.Descriptor);  // NOLINT(performance-no-int-to-ptr)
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

void openNamedFile(TableFile& file, const unsigned char* name, int length,
                   const void* callSite) {
  // A NUL inside the name would silently open the part before it.
  if (std::memchr(name, '\0', static_cast<std::size_t>(length)) != nullptr) {
    fatalStop(kErrorFileNotFound, callSite);
  }
  // Name bytes are in the system's ANSI code page, as for every byte-string
  // file name on Windows; the file system matches names without regard to case.
  wchar_t path[kMaxFileNameLength + 1];
  int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS,
                                  reinterpret_cast<const char*>(name), length, path,
                                  kMaxFileNameLength);
  if (units <= 0) {
    fatalStop(kErrorFileNotFound, callSite);
  }
  path[units] = L'\0';
  HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failWithSystemError(GetLastError(), callSite);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    fatalStop(kErrorSeek, callSite);
  }
  file.Descriptor = reinterpret_cast<std::intptr_t>(handle);
  file.IsStandardInput = false;
}

}  // namespace

[[gnu::noinline]] void openTableFile(TableFile& file, const unsigned char* name,
                                     int length) {
  const void* callSite = DBFREAD_CALL_SITE();
  if (length > kMaxFileNameLength) {
    length = kMaxFileNameLength;
  }
  if (length == 0) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    // Table bytes cannot come from the keyboard.
    if (Console::readsStandardInput() || GetConsoleMode(input, &mode)) {
      fatalStop(kErrorFileNotFound, callSite);
    }
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
      fatalStop(kErrorInvalidHandle, callSite);
    }
    requireDiskFile(input, callSite);
    file.Descriptor = reinterpret_cast<std::intptr_t>(input);
    file.IsStandardInput = true;
  } else {
    openNamedFile(file, name, length, callSite);
  }
  file.IsOpen = true;
  file.Position = 0;
}

[[gnu::noinline]] void moveTableFile(TableFile& file, std::int64_t position) {
  if (!file.IsOpen) {
    fatalStop(kErrorFileNotOpen, DBFREAD_CALL_SITE());
  }
  file.Position = position;
}

[[gnu::noinline]] int readTableFile(TableFile& file, unsigned char* into, int count) {
  if (!file.IsOpen) {
    fatalStop(kErrorFileNotOpen, DBFREAD_CALL_SITE());
  }
  if (file.Position < 0 || count <= 0) {
    return 0;
  }
  // The offset in the OVERLAPPED makes the read a positioned one, on a handle
  // opened for synchronous use.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(file.Position));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(file.Position) >> 32);
  DWORD got = 0;
  if (!ReadFile(handleOf(file), into, static_cast<DWORD>(count), &got, &at)) {
    DWORD error = GetLastError();
    // A read at or behind the end delivers nothing; that is no failure.
    if (error != ERROR_HANDLE_EOF) {
      failWithSystemError(error, DBFREAD_CALL_SITE());
    }
    got = 0;
  }
  file.Position += got;
  return static_cast<int>(got);
}

[[gnu::noinline]] void closeTableFile(TableFile& file) {
  if (!file.IsOpen) {
    fatalStop(kErrorFileNotOpen, DBFREAD_CALL_SITE());
  }
  file.IsOpen = false;
  if (file.IsStandardInput) {
    return;
  }
  if (!CloseHandle(handleOf(file))) {
    failWithSystemError(GetLastError(), DBFREAD_CALL_SITE());
  }
}

}  // namespace dbfread
