// The console's platform side on Windows: the process's console or its
// standard handles, read and written with ReadFile and WriteFile, so bytes
// pass unchanged; the PE image's base, standard output and the end of the
// process for the fatal stop.
#include "platform/console.h"

#include <windows.h>

// The address the build links the programs at (--image-base). A PE image's
// code addresses, the ones addr2line takes, include this base; a base below
// 4 GiB keeps them within the message's 32 bits.
#ifndef DBFREAD_LINKED_IMAGE_BASE
#define DBFREAD_LINKED_IMAGE_BASE 0x400000
#endif

namespace dbfread::platform {

namespace {

// How long a console read that came back empty waits for the break handler,
// which runs on a thread of its own and may start a moment later.
constexpr DWORD kBreakSettleMilliseconds = 200;

// What the break handler needs, set once by installBreakKey.
HANDLE breakOutput = INVALID_HANDLE_VALUE;
// Set when the break handler starts; it then ends the process.
volatile LONG breakPending = 0;

HANDLE handleOf(ConsoleHandle handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

ConsoleHandle consoleHandleOf(HANDLE handle) { return reinterpret_cast<ConsoleHandle>(handle); }

bool isConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

HANDLE openConsoleFile(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// Ctrl-C and Ctrl-Break. The console does not echo them, so "^C" is written
// here, once. Closing the console window and logging off keep their usual end.
BOOL WINAPI onBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    return FALSE;
  }
  if (InterlockedExchange(&breakPending, 1) != 0) {
    Sleep(INFINITE);  // the first break is already ending the process
  }
  writeConsoleBytes(consoleHandleOf(breakOutput), "^C\r\n", 4);
  ExitProcess(255);
}

// A break while the console reads a line makes the read return early, empty
// or failed; the break handler is then about to end the process, and the read
// must not be taken for the end of input or a failure before it does.
void awaitPendingBreak() {
  for (DWORD waited = 0; waited < kBreakSettleMilliseconds; waited += 10) {
    if (breakPending != 0) {
      Sleep(INFINITE);
    }
    Sleep(10);
  }
}

}  // namespace

ConsoleDevice openConsoleDevice() {
  HANDLE input = openConsoleFile(L"CONIN$");
  HANDLE output = openConsoleFile(L"CONOUT$");
  if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE) {
    return consoleDeviceOf(consoleHandleOf(input), consoleHandleOf(output));
  }
  if (input != INVALID_HANDLE_VALUE) {
    CloseHandle(input);
  }
  if (output != INVALID_HANDLE_VALUE) {
    CloseHandle(output);
  }
  return standardStreams();
}

ConsoleDevice consoleDeviceOf(ConsoleHandle input, ConsoleHandle output) {
  return ConsoleDevice{input, output, isConsole(handleOf(output)),
                       handleOf(input) == GetStdHandle(STD_INPUT_HANDLE)};
}

ConsoleDevice standardStreams() {
  return consoleDeviceOf(consoleHandleOf(GetStdHandle(STD_INPUT_HANDLE)),
                         consoleHandleOf(GetStdHandle(STD_OUTPUT_HANDLE)));
}

void installBreakKey(const ConsoleDevice& device) {
  breakOutput = handleOf(device.Output);
  SetConsoleCtrlHandler(onBreak, TRUE);
}

bool writeConsoleBytes(ConsoleHandle output, const void* bytes, std::size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    DWORD chunk = length > MAXDWORD ? MAXDWORD : static_cast<DWORD>(length);
    DWORD written = 0;
    // A device that takes nothing would keep the loop going for ever.
    if (!WriteFile(handleOf(output), at, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    at += written;
    length -= written;
  }
  return true;
}

bool writeConsoleEachByte(ConsoleHandle output, const void* bytes, std::size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    if (!writeConsoleBytes(output, at + i, 1)) {
      return false;
    }
  }
  return true;
}

ConsoleRead readConsoleByte(ConsoleHandle input, unsigned char& c) {
  HANDLE handle = handleOf(input);
  DWORD got = 0;
  if (ReadFile(handle, &c, 1, &got, nullptr)) {
    if (got == 1) {
      return ConsoleRead::Byte;
    }
    if (isConsole(handle)) {
      awaitPendingBreak();
    }
    return ConsoleRead::End;
  }
  DWORD error = GetLastError();
  // The writer of a pipe has gone: the input has ended.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
    return ConsoleRead::End;
  }
  if (isConsole(handle)) {
    awaitPendingBreak();
  }
  return ConsoleRead::Failed;
}

bool clearConsoleScreen(const ConsoleDevice& device) {
  HANDLE output = handleOf(device.Output);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(output, &screen)) {
    return false;
  }
  DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  COORD home{0, 0};
  DWORD done;
  return FillConsoleOutputCharacterA(output, ' ', cells, home, &done) &&
         FillConsoleOutputAttribute(output, screen.wAttributes, cells, home, &done) &&
         SetConsoleCursorPosition(output, home);
}

// Where the loader put the image, less where it was linked to lie: with this
// taken off, a code address is the one the image file names.
std::uintptr_t programImageBase() {
  auto loaded = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  return loaded - static_cast<std::uintptr_t>(DBFREAD_LINKED_IMAGE_BASE);
}

void writeStandardOutput(const char* bytes, std::size_t length) {
  (void)writeConsoleBytes(consoleHandleOf(GetStdHandle(STD_OUTPUT_HANDLE)), bytes, length);
}

}  // namespace dbfread::platform

void dbfread_end_process(int status) { ExitProcess(static_cast<UINT>(status)); }
