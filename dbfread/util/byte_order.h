// The numbers of the table and memo files read from their bytes: shifts over
// bytes, named by width, sign and byte order, whatever the machine's order.
#ifndef DBFREAD_UTIL_BYTE_ORDER_H
#define DBFREAD_UTIL_BYTE_ORDER_H

#include <cstdint>

namespace dbfread {

inline std::uint8_t readUint8(const unsigned char* p) { return p[0]; }

// The bytes promote to int before the shift, so the high byte is not lost: 34 12 gives 0x1234.
inline std::uint16_t readUint16Le(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint16_t readUint16Be(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
// Each byte is widened to unsigned first; as a promoted int, a byte of 0x80 or more shifted by 24
// would reach the sign bit.
inline std::uint32_t readUint32Le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t readUint32Be(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
// The upper half is widened before its shift, since shifting a 32-bit value by 32 is undefined.
// The caller must supply eight readable bytes; no alignment is needed.
inline std::uint64_t readUint64Le(const unsigned char* p) {
  return static_cast<std::uint64_t>(readUint32Le(p)) |
         (static_cast<std::uint64_t>(readUint32Le(p + 4)) << 32);
}
inline std::uint64_t readUint64Be(const unsigned char* p) {
  return (static_cast<std::uint64_t>(readUint32Be(p)) << 32) | readUint32Be(p + 4);
}
// The cast takes the bits as two's complement: FE FF reads as 0xFFFE and becomes -2.
inline std::int16_t readInt16Le(const unsigned char* p) {
  return static_cast<std::int16_t>(readUint16Le(p));
}
inline std::int32_t readInt32Le(const unsigned char* p) {
  return static_cast<std::int32_t>(readUint32Le(p));
}

}  // namespace dbfread

#endif
