// The test helpers' Windows side: scratch folders and captured console output
// in temporary files.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

// A temporary file, removed when its last handle closes.
HANDLE scratchFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // With 0 as its number GetTempFileNameW picks a unique name and creates an empty file under it.
  // That is why the CreateFileW below uses CREATE_ALWAYS, which accepts an existing file, and not
  // CREATE_NEW.
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"dbf", 0, name) == 0) {
    throw std::runtime_error("no temporary file name");
  }
  HANDLE file = CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("no temporary file");
  }
  return file;
}

platform::ConsoleHandle consoleHandleOf(HANDLE handle) {
  return reinterpret_cast<platform::ConsoleHandle>(handle);
}

}  // namespace

TempDir::TempDir() {
  // The process id and the counter form the name. create_directory answers false when the folder
  // already exists, for instance left by an earlier process with the same id, and the loop then
  // tries the next number. Real errors throw and so end the loop.
  static unsigned made = 0;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path dir = base / ("dbfread-test-" + std::to_string(GetCurrentProcessId()) +
                                        "-" + std::to_string(++made));
    if (std::filesystem::create_directory(dir)) {
      path_ = dir.string();
      return;
    }
  }
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string file = path_ + "/" + name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

CapturedConsole::CapturedConsole(const std::string& input) {
  HANDLE in = scratchFile();
  HANDLE out = scratchFile();
  DWORD written = 0;
  // Empty input skips the write. Otherwise a short write counts as a failure too, so a test never
  // runs on part of its input.
  if (!input.empty() &&
      (!WriteFile(in, input.data(), static_cast<DWORD>(input.size()), &written, nullptr) ||
       written != input.size())) {
    throw std::runtime_error("console input not written");
  }
  // Writing moved the file pointer to the end of the input. Without this rewind the console would
  // find nothing to read.
  SetFilePointer(in, 0, nullptr, FILE_BEGIN);
  input_ = reinterpret_cast<std::intptr_t>(in);
  output_ = reinterpret_cast<std::intptr_t>(out);
  Console::bind(consoleHandleOf(in), consoleHandleOf(out));
}

CapturedConsole::~CapturedConsole() {
  // The standard handles are bound again before the scratch files are closed. Closing the handles
  // also deletes the files.
  Console::bind(consoleHandleOf(GetStdHandle(STD_INPUT_HANDLE)),
                consoleHandleOf(GetStdHandle(STD_OUTPUT_HANDLE)));
  CloseHandle(reinterpret_cast<HANDLE>(input_));
  CloseHandle(reinterpret_cast<HANDLE>(output_));
}

std::string CapturedConsole::output() const {
  Console::flush();
  HANDLE out = reinterpret_cast<HANDLE>(output_);
  std::string bytes;
  char chunk[4096];
  // The OVERLAPPED offset starts each call at byte 0, wherever the console's writes left the file
  // pointer. It must advance by the bytes received, since every read takes its position from it.
  // The loop ends when ReadFile fails or delivers nothing, as it does at the end of the file.
  OVERLAPPED at{};
  for (DWORD got; ReadFile(out, chunk, sizeof chunk, &got, &at) && got > 0;) {
    bytes.append(chunk, got);
    at.Offset += got;
  }
  return bytes;
}
