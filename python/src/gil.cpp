// The module's threads at the interpreter's exit: counted while they hold
// the GIL inside the module, waited for, and kept out once it exits.
#include "python/src/gil.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace dbfframe {

namespace {

std::atomic<int> holdingThreads{0};
std::atomic<bool> exiting{false};
// The thread that exits the interpreter goes on calling the module (the
// finalizers of readers): only the others are kept out.
std::atomic<std::thread::id> exitingThread{};
// A thread that works on for longer (building the objects of a huge chunk)
// is left to what the exit does to it rather than keep the process alive.
constexpr auto kLongestWait = std::chrono::seconds(10);

}  // namespace

void countModuleThread(int change) { holdingThreads.fetch_add(change); }

void parkIfExiting() {
  if (!exiting.load() || exitingThread.load() == std::this_thread::get_id()) {
    return;
  }
  // Neither returns nor unwinds: its objects stay as they are until the
  // process ends.
  PyEval_SaveThread();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

void waitForModuleThreads() {
  exitingThread.store(std::this_thread::get_id());
  exiting.store(true);
  auto until = std::chrono::steady_clock::now() + kLongestWait;
  while (holdingThreads.load() > 0 && std::chrono::steady_clock::now() < until) {
    PyThreadState* saved = PyEval_SaveThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PyEval_RestoreThread(saved);
  }
}

}  // namespace dbfframe
