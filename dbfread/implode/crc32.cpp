// The CRC-32, eight bytes a step through eight tables made at compile time.
#include "dbfread/implode/crc32.h"

#include "dbfread/util/byte_order.h"

namespace dbfread::implode {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320;  // x^32 + x^26 + ... + 1, bits reflected
constexpr int kSlices = 8;

struct Crc32Tables {
  // Entry [k][b]: the CRC of byte b followed by k zero bytes.
  std::uint32_t Entry[kSlices][256];
};

constexpr Crc32Tables makeTables() {
  Crc32Tables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    }
    tables.Entry[0][byte] = crc;
  }
  for (int slice = 1; slice < kSlices; ++slice) {
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t previous = tables.Entry[slice - 1][byte];
      tables.Entry[slice][byte] = (previous >> 8) ^ tables.Entry[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr Crc32Tables kTables = makeTables();

}  // namespace

std::uint32_t updateCrc32(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
  const auto& t = kTables.Entry;
  crc = ~crc;
  while (count >= 8) {
    std::uint32_t low = readUint32Le(bytes) ^ crc;
    std::uint32_t high = readUint32Le(bytes + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^
          t[0][high >> 24];
    bytes += 8;
    count -= 8;
  }
  while (count > 0) {
    crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFF];
    ++bytes;
    --count;
  }
  return ~crc;
}

}  // namespace dbfread::implode
