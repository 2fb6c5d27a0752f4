// The CRC-32 that a compressed table stores of its whole uncompressed bytes:
// the reflected polynomial 0xEDB88320, started and finished inverted, as
// zlib's crc32 and PKZIP compute it.
#ifndef DBFREAD_IMPLODE_CRC32_H
#define DBFREAD_IMPLODE_CRC32_H

#include <cstddef>
#include <cstdint>

namespace dbfread::implode {

inline constexpr std::uint32_t kCrc32Start = 0;  // the CRC of no bytes

// The CRC of the bytes that `crc` was computed over followed by `bytes`.
std::uint32_t updateCrc32(std::uint32_t crc, const unsigned char* bytes, std::size_t count);

}  // namespace dbfread::implode

#endif
