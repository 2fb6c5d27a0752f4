/* The floor of a viewer's start-up: a plain C program that does the viewer's
 * work up to the structure report and no more. It reads a table name from
 * standard input, opens the table, reads its header, its field descriptors
 * and record 1, writes the title and the structure report with stdio, reads
 * the answer and ends, as dbfview does when answered N.
 *   dbfread_structure_floor < answers */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kHeaderSize = 32, kDescriptorSize = 32, kMaxFields = 50, kRecordBufferSize = 4096 };

static unsigned readUint16(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }

static long readInt32(const unsigned char* p) {
  return (long)(int)((unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 |
                     (unsigned)p[3] << 24);
}

/* clang-format off */
static const char* typeText(unsigned char type) {
  switch (type) {
    case 'C': return "Character";
    case 'N': return "Numeric  ";
    case 'D': return "Date     ";
    case 'L': return "Logical  ";
    case 'M': return "Memo     ";
    default: return "Unknown  ";
  }
}
/* clang-format on */

int main(void) {
  char name[256];
  unsigned char header[kHeaderSize];
  unsigned char descriptor[kDescriptorSize];
  unsigned char record[kRecordBufferSize];
  printf("Utility to read Dbase III+ .DBF files.         MERLAN V2.0\r\n\r\n");
  printf("Enter Dbase file to read (END to exit) ");
  fflush(stdout);
  if (!fgets(name, sizeof name, stdin)) return 1;
  name[strcspn(name, "\r\n")] = '\0';
  for (char* c = name; *c; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
  }
  int file = open(name, O_RDWR);
  if (file < 0 || pread(file, header, sizeof header, 0) != kHeaderSize) return 2;
  int fields = ((int)readUint16(header + 8) - kHeaderSize - 1) / kDescriptorSize;
  if (fields > kMaxFields) fields = kMaxFields;
  unsigned recordLength = readUint16(header + 10);
  printf("Structure for database :%s\r\n", name);
  printf("Date of last update    :%2d/%2d/%2d\r\n", header[2], header[3], header[1]);
  printf("Number of records      :%8ld\r\n", readInt32(header + 4));
  printf("Column     Type       Width  Decimals Offset\r\n");
  printf("---------- ---------- ------ -------- ------\r\n");
  printf("           Delete Flg      1               1\r\n");
  int offset = 2;
  for (int i = 0; i < fields; ++i) {
    if (pread(file, descriptor, sizeof descriptor, kHeaderSize + i * kDescriptorSize) !=
        kDescriptorSize)
      return 2;
    printf("%-10.10s %s    %4d      %3d   %4d\r\n", (const char*)descriptor,
           typeText(descriptor[11]), descriptor[16], descriptor[17], offset);
    offset += descriptor[16];
  }
  if (recordLength > sizeof record) recordLength = sizeof record;
  if (pread(file, record, recordLength, readUint16(header + 8)) < 0) return 2;
  printf("\r\n                       Record length -> %4u\r\n", readUint16(header + 10));
  printf("Read and display the data (Y/N) ");
  fflush(stdout);
  if (!fgets(name, sizeof name, stdin)) return 1;
  close(file);
  printf("End of Merlan.\r\n");
  return 0;
}
