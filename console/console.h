// The text console: the screen and keyboard the programs talk to.
//
// The console is the process's controlling terminal when it has one, so that
// standard input and output stay free for a table and the fatal-stop message;
// without one it is standard input and standard output. Output collects in a
// small buffer that every line end and every flush writes out; a failed write
// ends the run with error 160, a failed read with 161. Bytes pass unchanged.
#ifndef CONSOLE_CONSOLE_H
#define CONSOLE_CONSOLE_H

#include <cstdint>
#include <string_view>

#include "dbfread/dbtypes.h"
#include "platform/console.h"

namespace dbfread::Console {

// Binds the console as described above and installs the break key: Ctrl-C
// (or SIGINT from elsewhere) shows "^C" once and a line end and ends the run
// with status 255. SIGPIPE and SIGHUP are ignored, so a closed pipe or a
// hung-up terminal shows up as a failed write. The terminal's settings are
// never changed.
void open();

// Binds the console to the given descriptors, without the break key. For
// tests and tools that drive the library directly.
void bind(platform::ConsoleHandle input, platform::ConsoleHandle output);

// Drops every byte written from now on, with no system call; for fuzzing.
void discardOutput();

// True when console input is the process's standard input; false until the
// console is bound.
bool readsStandardInput();

// Blanks the screen and homes the cursor; writes nothing when the console
// output is no terminal.
void clearScreen();

void writeText(const DbText& text);
void writeText(std::string_view text);
void writeChar(unsigned char c);

// Writes `c` and flushes: one write of one byte when nothing is pending.
void writeCharFlushed(unsigned char c);

// Writes each of the `count` bytes at `chars` as writeCharFlushed does.
void writeCharsFlushed(const unsigned char* chars, int count);

// The decimal digits of `value`, "-" first when negative, after as many
// blanks as bring it to `width`; written whole when it needs more.
void writeInteger(std::int32_t value, int width);

// `value` in fixed point with `decimals` digits after the point (at most 11),
// right-aligned in `width`; see formatReal.
void writeReal(DbReal value, int width, int decimals);

// "TRUE" or "FALSE".
void writeBool(bool value);

// CR LF, then flush.
void endLine();

// Writes out what is pending.
void flush();

// Writes out what is pending, ignoring failure; for the fatal stop.
void flushQuietly();

// Reads one line: its first 255 bytes, without the line end (LF, or CR LF);
// the rest of the line is consumed and dropped. A CR elsewhere in the line
// is a byte of it. End of input ends the line; a CR right before it is taken
// for a CR LF whose LF never came and dropped too, so "a\rb\r" and then the
// end read as "a\rb", the same as the whole line "a\rb\r\n" would.
DbText readLine();

// Reads one line and returns its first byte, or CR when the line is empty.
unsigned char readAnswer();

// a to z become A to Z; every other byte stays.
unsigned char upCase(unsigned char c);

}  // namespace dbfread::Console

#endif
