// The CRC-32 through tables made at compile time: eight bytes a step, in
// four lanes of the input at once, whose CRCs are then joined.
#include "dbfread/implode/crc32.h"

#include "dbfread/util/byte_order.h"

namespace dbfread::implode {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320;  // x^32 + x^26 + ... + 1, bits reflected
constexpr int kSlices = 8;
// One lane's CRC waits on its previous step's; four lanes of 1 KiB keep the
// processor's table reads busy in its place.
constexpr int kLanes = 4;
constexpr std::size_t kLaneBytes = 1024;

// In the reflected form bit 31 is the coefficient of x^0.
constexpr std::uint32_t kOne = 0x80000000;
constexpr std::uint32_t kXToThe8 = kOne >> 8;

// a times b, modulo the polynomial.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if ((a & kOne) != 0) {
      product ^= b;
    }
    a <<= 1;
    b = (b & 1) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x to the power 8 * bytes: what `bytes` zero bytes after a CRC multiply it by.
constexpr std::uint32_t zeroBytesFactor(std::size_t bytes) {
  std::uint32_t result = kOne;
  std::uint32_t square = kXToThe8;
  for (; bytes > 0; bytes >>= 1) {
    if ((bytes & 1) != 0) {
      result = multiply(result, square);
    }
    square = multiply(square, square);
  }
  return result;
}

struct Crc32Tables {
  // Entry [k][b]: the CRC of byte b followed by k zero bytes.
  std::uint32_t Entry[kSlices][256];
  // Lane [k][b]: byte k of a CRC, of value b, moved past a lane of zero bytes.
  std::uint32_t Lane[4][256];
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
  std::uint32_t lane = zeroBytesFactor(kLaneBytes);
  for (int k = 0; k < 4; ++k) {
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      tables.Lane[k][byte] = multiply(byte << (8 * k), lane);
    }
  }
  return tables;
}

constexpr Crc32Tables kTables = makeTables();

// The CRC register (inverted) after eight more bytes.
inline std::uint32_t step(std::uint32_t crc, const unsigned char* bytes) {
  const auto& t = kTables.Entry;
  std::uint32_t low = readUint32Le(bytes) ^ crc;
  std::uint32_t high = readUint32Le(bytes + 4);
  return t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
         t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^
         t[0][high >> 24];
}

// The register moved past a lane: as if a lane of zero bytes followed.
inline std::uint32_t pastLane(std::uint32_t crc) {
  const auto& t = kTables.Lane;
  return t[0][crc & 0xFF] ^ t[1][(crc >> 8) & 0xFF] ^ t[2][(crc >> 16) & 0xFF] ^ t[3][crc >> 24];
}

}  // namespace

std::uint32_t updateCrc32(std::uint32_t crc, const unsigned char* bytes, std::size_t count) {
  crc = ~crc;
  // The register is linear in the bytes: the CRC of lanes A B is A's moved
  // past B's length, plus B's from a register of 0.
  while (count >= kLanes * kLaneBytes) {
    std::uint32_t lane[kLanes] = {crc};
    for (std::size_t at = 0; at < kLaneBytes; at += 8) {
      for (int k = 0; k < kLanes; ++k) {
        lane[k] = step(lane[k], bytes + k * kLaneBytes + at);
      }
    }
    crc = lane[0];
    for (int k = 1; k < kLanes; ++k) {
      crc = pastLane(crc) ^ lane[k];
    }
    bytes += kLanes * kLaneBytes;
    count -= kLanes * kLaneBytes;
  }
  for (; count >= 8; bytes += 8, count -= 8) {
    crc = step(crc, bytes);
  }
  for (; count > 0; ++bytes, --count) {
    crc = (crc >> 8) ^ kTables.Entry[0][(crc ^ *bytes) & 0xFF];
  }
  return ~crc;
}

}  // namespace dbfread::implode
