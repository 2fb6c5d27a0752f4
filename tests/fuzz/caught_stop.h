// The fatal stop made survivable for in-process fuzz targets, and a scratch
// tree of folders and files for them to name.
#ifndef TESTS_FUZZ_CAUGHT_STOP_H
#define TESTS_FUZZ_CAUGHT_STOP_H

#include <string>

// Makes the scratch tree and moves into it (so corpus and artifact paths
// given to the fuzzer must be absolute), puts /dev/null on standard input
// and an in-memory file on standard output, and checks that the process has
// no controlling terminal (giving it up when it has one). Once per process.
void prepareFuzzProcess();

// Runs `body`. Returns -1 when it returned, else the error number of the
// fatal stop that ended it; the link turns the stop's end of the process into
// a return here (see CMakeLists.txt). Then closes the table when the stop or
// the body left it open, checks that no descriptor leaked and that whatever
// was opened lay inside the scratch tree, and aborts otherwise.
int runCatchingStop(void (*body)());

// What standard output received during the last runCatchingStop.
std::string standardOutputOfLastRun();

// Aborts unless `output` ends with the fatal stop's line for `errorNumber`.
void checkStopLine(const std::string& output, int errorNumber);

// Aborts unless `errorNumber` is what a name in the scratch tree may stop
// with (a missing file or path, a denied access, a FIFO that cannot be
// positioned) and `output` ends with its line.
void checkNameStop(const std::string& output, int errorNumber);

// Puts /dev/null back on standard input.
void restoreStandardInput();

// A name that could leave the scratch tree: absolute. Relative names cannot
// climb out, for the tree lies deeper than a name can climb.
bool leavesScratchTree(const unsigned char* name, int length);

#endif
