// The value reader's files on Windows: CreateFileA, ReadFile, positioned
// reads through OVERLAPPED, GetFileSizeEx, and the system's messages.
#include <windows.h>

#include <cstring>

#include "dbfread/platform_input.h"

namespace dbfread::platform {

namespace {

// Windows names no error for a folder opened as a file; its own "not
// supported on a directory" stands for POSIX's EISDIR.
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
constexpr DWORD ERROR_DIRECTORY_NOT_SUPPORTED = 336;
#endif

constexpr DWORD kLargestRead = 1u << 30;  // ReadFile takes a DWORD count

HANDLE handleOf(const InputFile& file) {
  return reinterpret_cast<HANDLE>(file.Handle);
}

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

int openInput(const char* path, InputFile& file) {
  file = InputFile{};
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return static_cast<int>(ERROR_DIRECTORY_NOT_SUPPORTED);
  }
  // Others may read, write and delete the file meanwhile, as they may on
  // POSIX systems.
  HANDLE handle = CreateFileA(path, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return static_cast<int>(GetLastError());
  }
  bind(file, handle, false);
  return 0;
}

int openStandardInput(InputFile& file) {
  file = InputFile{};
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    return static_cast<int>(handle == nullptr ? ERROR_INVALID_HANDLE : GetLastError());
  }
  bind(file, handle, true);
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
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(error),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), message,
                                static_cast<DWORD>(size), nullptr);
  if (length == 0) {
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            static_cast<DWORD>(error), 0, message, static_cast<DWORD>(size),
                            nullptr);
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

}  // namespace dbfread::platform
