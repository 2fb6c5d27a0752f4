// Compressed tables for the tests: a small encoder of PKWARE's DCL implode
// streams (literals, and greedy matches if asked), and a plain table turned
// into a compressed one.
#ifndef TESTS_IMPLODE_ENCODER_H
#define TESTS_IMPLODE_ENCODER_H

#include <cstdint>
#include <string>

struct ImplodeOptions {
  bool codedLiterals = false;  // literal mode 1: Huffman-coded literals
  int dictionaryBits = 6;      // 4, 5 or 6: 1, 2 or 4 KiB
  bool matches = false;        // lengths and distances as well as literals
};

// The stream of `data`: its two header bytes, its symbols, the end code. With
// literals only it is valid for any decoder.
std::string implodeStream(const std::string& data, const ImplodeOptions& options = {});

// The compressed table of the plain table `plain`: its header as it stands,
// the CRC-32 of all of `plain`, the stream of everything after the header.
std::string compressedTable(const std::string& plain, const ImplodeOptions& options = {});

// The CRC-32 of `bytes`, bit by bit from its definition.
std::uint32_t plainCrc32(const std::string& bytes);

#endif
