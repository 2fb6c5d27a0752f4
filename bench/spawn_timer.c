/* Whole-process time of programs run in turns: each run starts the program
 * with standard input from a file and standard output to /dev/null and waits
 * for its end; the programs take turns, so both see the same machine. Prints
 * each program's median and the ratio of the first median to the second.
 *   dbfread_spawn_timer RUNS INPUT PROGRAM... */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxPrograms = 4, kWarmupRuns = 100 };

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* One run of `program`: the seconds from the spawn to the end. */
static double runOnce(const char* program, const char* input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {(char*)program, NULL};
  double start = now();
  pid_t child;
  if (posix_spawn(&child, program, &actions, NULL, argv, environ) != 0) {
    perror(program);
    exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  double seconds = now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s ended with status %d\n", program, status);
    exit(1);
  }
  return seconds;
}

int main(int argc, char** argv) {
  if (argc < 4 || argc - 3 > kMaxPrograms) {
    fprintf(stderr, "usage: %s RUNS INPUT PROGRAM...\n", argv[0]);
    return 64;
  }
  int runs = atoi(argv[1]);
  int programs = argc - 3;
  double* times[kMaxPrograms];
  for (int p = 0; p < programs; ++p) {
    times[p] = malloc(sizeof(double) * (size_t)runs);
    for (int i = 0; i < kWarmupRuns; ++i) runOnce(argv[3 + p], argv[2]);
  }
  for (int i = 0; i < runs; ++i) {
    for (int p = 0; p < programs; ++p) times[p][i] = runOnce(argv[3 + p], argv[2]);
  }
  double median[kMaxPrograms];
  for (int p = 0; p < programs; ++p) {
    qsort(times[p], (size_t)runs, sizeof(double), compare);
    median[p] = times[p][runs / 2];
    printf("%-40s median %.3f ms  (10%% %.3f, 90%% %.3f)\n", argv[3 + p], median[p] * 1e3,
           times[p][runs / 10] * 1e3, times[p][runs * 9 / 10] * 1e3);
  }
  if (programs >= 2) printf("ratio of the medians: %.3f\n", median[0] / median[1]);
  return 0;
}
