/* The floor of an export: a plain C program that writes the CSV dbfexport
 * writes for the benchmark's tables, and does no more work than that takes.
 * It reads each table with 1 MiB reads and writes with 64 KiB writes; it
 * knows the dBASE III+ types C, N, D and L, memos in a dBASE III .dbt or a
 * FoxPro .fpt beside the table (read with one positioned read per block), and
 * the cp1252 code page the benchmark's tables declare. No check of the format
 * beyond what those tables need: they are well formed.
 *   dbfread_export_floor TABLE... > out.csv */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
  kHeaderSize = 32,     /* the table header */
  kDescriptorSize = 32, /* one field descriptor */
  kEndOfDescriptors = 0x0D,
  kEndOfMemo = 0x1A,     /* ends a dBASE III memo's text */
  kMaxFields = 2046,     /* descriptors a 65535-byte header holds */
  kMaxRecord = 65535,    /* the format's 16-bit record length */
  kReadSize = 1 << 20,   /* bytes of each read of the table */
  kWriteSize = 64 << 10, /* bytes of each write */
  kMaxMemo = 1 << 20,    /* the longest memo read; the benchmark's are short */
  kDbtBlockSize = 512,   /* dBASE III memo blocks */
  kFptBlockHeader = 8    /* .fpt block: type and length, big-endian */
};

struct Field {
  char name[12];
  char type;
  unsigned width;
  unsigned offset;
};

static unsigned char input[kReadSize + kMaxRecord];
static size_t inputStart, inputEnd;
static int inputFile;

static char output[kWriteSize];
static size_t outputUsed;

static unsigned char memo[kMaxMemo];
static int memoFile = -1;
static int memoIsFpt;
static unsigned memoBlockSize;

static struct Field fields[kMaxFields];

/* cp1252's 0x80 to 0x9F; 0xA0 and up are Latin-1. */
static const unsigned kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static unsigned readUint16Le(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }

static unsigned long readUint32Le(const unsigned char* p) {
  return p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 | (unsigned long)p[3] << 24;
}

static unsigned long readUint32Be(const unsigned char* p) {
  return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

static void flush(void) {
  size_t done = 0;
  while (done < outputUsed) {
    ssize_t n = write(1, output + done, outputUsed - done);
    if (n < 0) fail("write");
    done += (size_t)n;
  }
  outputUsed = 0;
}

/* Makes `count` bytes available at input + inputStart; 0 at the end. */
static int fill(size_t count) {
  if (inputEnd - inputStart >= count) return 1;
  memmove(input, input + inputStart, inputEnd - inputStart);
  inputEnd -= inputStart;
  inputStart = 0;
  while (inputEnd < count) {
    ssize_t n = read(inputFile, input + inputEnd, kReadSize);
    if (n < 0) fail("read");
    if (n == 0) return 0;
    inputEnd += (size_t)n;
  }
  return 1;
}

/* Text as a CSV field: quoted when empty, when it holds a comma, a quote, CR
 * or LF, or when it begins or ends with a blank. Trailing blanks and NULs are
 * dropped first. The caller has made room for 3 bytes per byte plus 2. */
static void putText(const unsigned char* text, size_t length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  int quote = length == 0 || text[0] == ' ';
  for (size_t i = 0; i < length && !quote; ++i) {
    quote = text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
  }
  char* out = output + outputUsed;
  if (quote) *out++ = '"';
  for (size_t i = 0; i < length; ++i) {
    unsigned c = text[i];
    if (c < 0x80) {
      if (c == '"') *out++ = '"';
      *out++ = (char)c;
      continue;
    }
    if (c < 0xA0) c = kCp1252High[c - 0x80];
    if (c < 0x800) {
      *out++ = (char)(0xC0 | c >> 6);
    } else {
      *out++ = (char)(0xE0 | c >> 12);
      *out++ = (char)(0x80 | (c >> 6 & 0x3F));
    }
    *out++ = (char)(0x80 | (c & 0x3F));
  }
  if (quote) *out++ = '"';
  outputUsed = (size_t)(out - output);
}

/* Normalised the simple way: padding dropped, a 0 before a leading point. */
static void putNumber(const unsigned char* text, size_t width) {
  size_t first = 0;
  while (first < width && text[first] == ' ') ++first;
  while (width > first && (text[width - 1] == ' ' || text[width - 1] == '\0')) --width;
  if (first == width) return;
  char* out = output + outputUsed;
  if (text[first] == '-') {
    *out++ = '-';
    ++first;
  }
  if (first < width && text[first] == '.') *out++ = '0';
  memcpy(out, text + first, width - first);
  outputUsed = (size_t)(out - output) + width - first;
}

static void putDate(const unsigned char* text) {
  if (text[0] == ' ' || memcmp(text, "00000000", 8) == 0) return;
  char* out = output + outputUsed;
  memcpy(out, text, 4);
  out[4] = '-';
  memcpy(out + 5, text + 4, 2);
  out[7] = '-';
  memcpy(out + 8, text + 6, 2);
  outputUsed += 10;
}

static void putLogical(unsigned char c) {
  const char* text = NULL;
  if (c == 'T' || c == 't' || c == 'Y' || c == 'y') text = "true";
  if (c == 'F' || c == 'f' || c == 'N' || c == 'n') text = "false";
  if (!text) return;
  size_t n = strlen(text);
  memcpy(output + outputUsed, text, n);
  outputUsed += n;
}

static void readMemoAt(off_t offset, size_t count) {
  ssize_t n = pread(memoFile, memo, count, offset);
  if (n != (ssize_t)count) fail("memo read");
}

/* The memo a pointer of 10 digits names, or nothing for a blank pointer. */
static void putMemo(const unsigned char* pointer, unsigned width) {
  unsigned long block = 0;
  int digits = 0;
  for (unsigned i = 0; i < width; ++i) {
    if (pointer[i] >= '0' && pointer[i] <= '9') {
      block = block * 10 + (pointer[i] - '0');
      digits = 1;
    }
  }
  if (!digits || block == 0 || memoFile < 0) return;
  size_t length = 0;
  if (memoIsFpt) {
    off_t at = (off_t)block * memoBlockSize;
    readMemoAt(at, kFptBlockHeader);
    length = readUint32Be(memo + 4);
    if (length > kMaxMemo) length = kMaxMemo;
    readMemoAt(at + kFptBlockHeader, length);
  } else {
    /* Block by block until the 0x1A. */
    for (;;) {
      ssize_t n = pread(memoFile, memo + length, kDbtBlockSize,
                        (off_t)block * kDbtBlockSize + (off_t)length);
      if (n < 0) fail("memo read");
      unsigned char* end = memchr(memo + length, kEndOfMemo, (size_t)n);
      if (end) {
        length = (size_t)(end - memo);
        break;
      }
      length += (size_t)n;
      if (n < kDbtBlockSize || length + kDbtBlockSize > kMaxMemo) break;
    }
  }
  if (outputUsed + 3 * length + 2 > kWriteSize) flush();
  putText(memo, length);
}

static void openMemo(const char* table) {
  static const char* const kExtensions[] = {".dbt", ".DBT", ".fpt", ".FPT"};
  char path[4096];
  const char* dot = strrchr(table, '.');
  size_t stem = dot && !strchr(dot, '/') ? (size_t)(dot - table) : strlen(table);
  if (stem + 5 > sizeof path) return;
  for (int i = 0; i < 4; ++i) {
    memcpy(path, table, stem);
    strcpy(path + stem, kExtensions[i]);
    memoFile = open(path, O_RDONLY);
    if (memoFile < 0) continue;
    memoIsFpt = i >= 2;
    memoBlockSize = kDbtBlockSize;
    if (memoIsFpt) {
      unsigned char header[8];
      if (pread(memoFile, header, sizeof header, 0) != (ssize_t)sizeof header) fail(path);
      memoBlockSize = (unsigned)header[6] << 8 | header[7];
    }
    return;
  }
}

static void exportTable(const char* path) {
  inputFile = open(path, O_RDONLY);
  if (inputFile < 0) fail(path);
  inputStart = inputEnd = 0;
  if (!fill(kHeaderSize)) fail(path);
  const unsigned char* header = input;
  unsigned long records = readUint32Le(header + 4);
  unsigned headerLength = readUint16Le(header + 8);
  unsigned recordLength = readUint16Le(header + 10);
  if (!fill(headerLength)) fail(path);
  header = input;

  int count = 0;
  int hasMemo = 0;
  size_t longestRecord = 1;
  unsigned offset = 1;
  for (unsigned at = kHeaderSize;
       at + kDescriptorSize <= headerLength && header[at] != kEndOfDescriptors;
       at += kDescriptorSize) {
    struct Field* f = &fields[count++];
    memcpy(f->name, header + at, 11);
    f->name[11] = '\0';
    f->type = (char)header[at + 11];
    f->width = header[at + 16];
    if (f->type == 'C') f->width += 256u * header[at + 17];
    f->offset = offset;
    offset += f->width;
    longestRecord += 3 * f->width + 3;
    if (f->type == 'M') hasMemo = 1;
  }
  memoFile = -1;
  if (hasMemo) openMemo(path);

  if (count > 0) {
    if (outputUsed + longestRecord > kWriteSize) flush();
    for (int i = 0; i < count; ++i) {
      if (i) output[outputUsed++] = ',';
      putText((const unsigned char*)fields[i].name, strlen(fields[i].name));
    }
    output[outputUsed++] = '\n';
  }
  inputStart = headerLength;
  for (unsigned long r = 0; r < records && count > 0 && fill(recordLength); ++r) {
    const unsigned char* record = input + inputStart;
    inputStart += recordLength;
    if (record[0] == '*') continue;
    if (outputUsed + longestRecord > kWriteSize) flush();
    for (int i = 0; i < count; ++i) {
      const struct Field* f = &fields[i];
      const unsigned char* value = record + f->offset;
      if (i) output[outputUsed++] = ',';
      switch (f->type) {
        case 'N':
        case 'F':
          putNumber(value, f->width);
          break;
        case 'D':
          putDate(value);
          break;
        case 'L':
          putLogical(value[0]);
          break;
        case 'M':
          putMemo(value, f->width);
          if (outputUsed + longestRecord > kWriteSize) flush();
          break;
        default:
          putText(value, f->width);
          break;
      }
    }
    output[outputUsed++] = '\n';
  }
  close(inputFile);
  if (memoFile >= 0) close(memoFile);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s TABLE...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) exportTable(argv[i]);
  flush();
  return 0;
}
