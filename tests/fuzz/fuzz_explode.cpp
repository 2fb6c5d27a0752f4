// Fuzz target: the implode decoder alone. The input's first byte chooses the
// size of each pull, the output's limit and whether an end mark may follow
// it; the rest is the stream, its two header bytes first. The output never
// passes the limit, no call writes past the room it is given, every call
// that does not end the stream gives a byte, and the stream decodes to the same bytes and the same
// end whatever the sizes of the pulls and of the output asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dbfread/implode/explode.h"

using namespace dbfread::implode;

namespace {

constexpr std::size_t kPulls[] = {1, 3, 4096, 1u << 20};
constexpr std::uint64_t kLimits[] = {std::uint64_t{1} << 40, 0, 100, 70000};
constexpr std::size_t kRooms[] = {1, 777, 65536, 1u << 20};

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

struct Input {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At;
  std::size_t Pull;

  static int pull(void* context, unsigned char* into, std::size_t count, std::size_t& got) {
    auto& self = *static_cast<Input*>(context);
    got = self.Size - self.At;
    got = got < count ? got : count;
    got = got < self.Pull ? got : self.Pull;
    std::memcpy(into, self.Data + self.At, got);
    self.At += got;
    return 0;
  }
};

struct Outcome {
  std::string Output;
  StreamStatus Status;
  bool Trailing;
};

ExplodeState state;
constexpr std::size_t kLargestRoom = 1u << 20;

Outcome decode(const std::uint8_t* stream, std::size_t size, std::size_t pull, std::size_t ask,
               std::uint64_t limit, int finalByte) {
  Input input{stream, size, kStreamHeaderBytes, pull};
  beginExplode(state, stream, kStreamHeaderBytes, 0, limit, finalByte, false, &Input::pull, &input);
  Outcome outcome;
  // Exactly the room asked for, so that a write past it is caught.
  std::unique_ptr<unsigned char[]> room(new unsigned char[ask]);
  for (;;) {
    std::size_t got = 0;
    check(explode(state, room.get(), ask, got) == 0);
    check(got <= ask);
    if (got == 0) {
      break;
    }
    outcome.Output.append(reinterpret_cast<const char*>(room.get()), got);
    check(outcome.Output.size() <= limit + (finalByte >= 0 ? 1 : 0));
  }
  check(state.Status != StreamStatus::Running);
  check(state.Produced == outcome.Output.size());
  outcome.Status = state.Status;
  outcome.Trailing = state.TrailingInput;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + kStreamHeaderBytes) {
    return 0;
  }
  unsigned control = data[0];
  const std::uint8_t* stream = data + 1;
  size -= 1;
  if (stream[0] > 1 || stream[1] < 4 || stream[1] > 6) {
    return 0;
  }
  std::uint64_t limit = kLimits[(control >> 2) & 3];
  int finalByte = (control & 0x10) != 0 ? 0x1A : -1;
  Outcome first =
      decode(stream, size, kPulls[control & 3], kRooms[(control >> 5) & 3], limit, finalByte);
  Outcome again = decode(stream, size, size, kLargestRoom, limit, finalByte);
  check(first.Output == again.Output);
  check(first.Status == again.Status);
  check(first.Trailing == again.Trailing);
  // Without a limit, the limited output is where the whole one begins.
  if (limit != kLimits[0] && finalByte < 0) {
    Outcome whole = decode(stream, size, size, kLargestRoom, kLimits[0], -1);
    check(whole.Output.compare(0, first.Output.size(), first.Output) == 0);
  }
  return 0;
}
