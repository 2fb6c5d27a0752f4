// Fuzz target: code-page decoding. The input's first byte chooses the page,
// the second how the rest is cut into pieces; every cut must decode as the
// whole text does, to valid UTF-8 within the room the contract promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "dbfread/code_pages/code_page.h"
#include "dbfread/code_pages/tables.h"

using namespace dbfread;

namespace {

struct Decoded {
  std::vector<char> text;
  std::size_t unmappable = 0;
};

// Decodes the pieces that end at each of `cuts` and at the end of the text.
Decoded decodeInPieces(const CodePage& page, const unsigned char* text, std::size_t size,
                       const std::vector<std::size_t>& cuts) {
  Decoded decoded;
  DecodeState state{};
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    std::size_t to = i < cuts.size() ? cuts[i] : size;
    std::size_t room = 3 * (to - from + 4);
    // An output of exactly the room promised: the sanitizer sees any write past it.
    std::vector<char> out(room);
    std::size_t written = decodeText(page, text + from, to - from, out.data(), state,
                                     i == cuts.size(), decoded.unmappable);
    if (written > room || state.PendingCount > 4) {
      std::abort();
    }
    decoded.text.insert(decoded.text.end(), out.begin(),
                        out.begin() + static_cast<std::ptrdiff_t>(written));
    from = to;
  }
  if (state.PendingCount != 0) {
    std::abort();
  }
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const CodePage& page = *kCodePages[data[0] % kCodePageCount];
  unsigned cutting = data[1];
  const unsigned char* text = data + 2;
  std::size_t length = size - 2;

  // The text, and its bytes, read as names too.
  std::string_view name(reinterpret_cast<const char*>(text), length);
  findCodePage(name);
  codePageOfDriverName(name);
  codePageOfLanguageDriver(data[1]);

  Decoded whole = decodeInPieces(page, text, length, {});
  if (!isValidUtf8(reinterpret_cast<const unsigned char*>(whole.text.data()), whole.text.size())) {
    std::abort();
  }
  if (page.Kind == CodePageKind::Utf8) {
    bool valid = isValidUtf8(text, length);
    bool unchanged = whole.text.size() == length &&
                     (length == 0 || std::memcmp(whole.text.data(), text, length) == 0);
    if (valid != (whole.unmappable == 0) || (valid && !unchanged)) {
      std::abort();
    }
  }

  // Cuts every `step` bytes from `offset`, empty pieces included.
  std::vector<std::size_t> cuts;
  std::size_t step = cutting % 7;
  std::size_t offset = cutting / 7 % 5;
  if (step == 0) {
    cuts = {offset < length ? offset : length, offset < length ? offset : length};
  } else {
    for (std::size_t at = offset; at <= length; at += step) {
      cuts.push_back(at);
    }
  }
  Decoded pieces = decodeInPieces(page, text, length, cuts);
  if (pieces.text != whole.text || pieces.unmappable != whole.unmappable) {
    std::abort();
  }

  // A state this page never left, taken from the text's first bytes, still
  // gives valid UTF-8 within the room.
  if (length >= sizeof(DecodeState::Pending)) {
    DecodeState foreign{};
    std::memcpy(foreign.Pending, text, sizeof foreign.Pending);
    foreign.PendingCount = static_cast<std::uint8_t>(cutting % (sizeof foreign.Pending + 1));
    std::size_t rest = length - sizeof foreign.Pending;
    std::vector<char> out(3 * (rest + 4));
    std::size_t unmappable = 0;
    std::size_t written = decodeText(page, text + sizeof foreign.Pending, rest, out.data(), foreign,
                                     true, unmappable);
    if (written > out.size() ||
        !isValidUtf8(reinterpret_cast<const unsigned char*>(out.data()), written)) {
      std::abort();
    }
  }
  return 0;
}
