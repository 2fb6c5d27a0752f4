// Runs the real programs on Windows with no console at all, standard streams
// redirected. (The console runs are driven from outside, through Wine in a
// pseudo-terminal.)
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "tests/support/program_runner.h"

namespace {

constexpr auto kRunLimit = std::chrono::seconds(60);  // longest a run may take

std::wstring wide(const std::string& text) {
  std::wstring result(text.size(), L'\0');
  int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                  result.data(), static_cast<int>(result.size()));
  result.resize(static_cast<std::size_t>(units > 0 ? units : 0));
  return result;
}

SECURITY_ATTRIBUTES inherited() {
  return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

void writeAll(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  if (!bytes.empty() &&
      (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
       written != bytes.size())) {
    throw std::runtime_error("standard input not written");
  }
}

// Standard input as `streams` says: a file that can be positioned, a pipe,
// or none at all.
HANDLE stdinFor(const StreamRun& streams) {
  if (streams.stdinClosed) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes = inherited();
  if (streams.stdinIsPipe) {
    HANDLE reader;
    HANDLE writer;
    // Small inputs fit the pipe buffer; the writer end closes at once.
    if (!CreatePipe(&reader, &writer, &attributes, 1 << 16)) {
      throw std::runtime_error("CreatePipe failed");
    }
    writeAll(writer, streams.stdinBytes);
    CloseHandle(writer);
    return reader;
  }
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"in", 0, name) == 0) {
    throw std::runtime_error("no temporary file name");
  }
  HANDLE file = CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("no temporary file");
  }
  writeAll(file, streams.stdinBytes);
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  return file;
}

}  // namespace

RunResult runWithoutTerminal(const std::string& program, const std::string& workDir,
                             const StreamRun& streams, const std::vector<std::string>& arguments) {
  HANDLE input = stdinFor(streams);
  SECURITY_ATTRIBUTES attributes = inherited();
  HANDLE reader;
  HANDLE writer;
  if (!CreatePipe(&reader, &writer, &attributes, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writer;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring commandLine = L"\"" + wide(program) + L"\"";
  // The tests pass plain words: quoting them is enough.
  for (const std::string& argument : arguments) {
    commandLine += L" \"" + wide(argument) + L"\"";
  }
  std::wstring folder = wide(workDir);
  PROCESS_INFORMATION process{};
  // DETACHED_PROCESS: the program starts with no console, whatever this one has.
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                DETACHED_PROCESS, nullptr, folder.c_str(), &startup, &process);
  CloseHandle(writer);
  if (input != nullptr) {
    CloseHandle(input);
  }
  if (!started) {
    CloseHandle(reader);
    throw std::runtime_error("CreateProcess failed");
  }
  CloseHandle(process.hThread);

  RunResult result{"", -1};
  char chunk[4096];
  auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  for (bool ended = false;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(reader, nullptr, 0, nullptr, &available, nullptr)) {
      break;  // the program has ended and its end of the pipe is closed
    }
    if (available > 0) {
      DWORD got = 0;
      if (!ReadFile(reader, chunk, sizeof chunk, &got, nullptr)) {
        break;
      }
      result.output.append(chunk, got);
      continue;
    }
    if (ended) {
      break;
    }
    ended = WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0;
    if (!ended && std::chrono::steady_clock::now() > deadline) {
      TerminateProcess(process.hProcess, 1);  // a hang: the test sees status -1
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hProcess);
      CloseHandle(reader);
      return result;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  result.exitStatus = static_cast<int>(status);
  CloseHandle(process.hProcess);
  CloseHandle(reader);
  return result;
}
