// The value reader on standard input: a table read from a pipe in one pass,
// its count's defects known only at its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "dbfread/values.h"
#include "tests/support/test_support.h"
#include "tests/support/value_fixture.h"

using namespace dbfread;

namespace {

// Standard input bound to a pipe that a thread fills with `bytes`, for the
// life of the object. `nonBlocking` leaves the reading end non-blocking, as
// a careless parent may, and paces the writer so that the reader finds the
// pipe empty again and again.
class PipedInput {
 public:
  explicit PipedInput(std::string bytes, bool nonBlocking = false) : bytes_(std::move(bytes)) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    if (nonBlocking) {
      EXPECT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    }
    saved_ = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    writer_ = std::thread([this, out = ends[1], nonBlocking] {
      // A reader that stopped early closes its end: the write fails, and
      // the test with it, rather than the process.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      std::size_t at = 0;
      while (at < bytes_.size()) {
        // Small, uneven writes: the reader gets short reads.
        std::size_t chunk = bytes_.size() - at < 7919 ? bytes_.size() - at : 7919;
        ssize_t n = write(out, bytes_.data() + at, chunk);
        if (n <= 0) {
          break;
        }
        at += static_cast<std::size_t>(n);
        if (nonBlocking) {
          usleep(500);
        }
      }
      if (nonBlocking) {
        usleep(100000);  // all is in the pipe, its end not yet
      }
      close(out);
    });
  }
  ~PipedInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    writer_.join();
  }

 private:
  std::string bytes_;
  int saved_;
  std::thread writer_;
};

FixtureTable numbered(int records, std::uint32_t count) {
  FixtureTable table;
  table.fields = {{"N", 'N', 6}, {"C", 'C', 600}};
  for (int record = 1; record <= records; ++record) {
    std::string number = std::to_string(record);
    table.records.push_back(" " + std::string(6 - number.size(), ' ') + number +
                            std::string(599, '-') + "|");
  }
  table.recordCount = count;
  return table;
}

TEST(ValuePipeTest, StandardInputReadsLikeTheFile) {
  FixtureTable table = numbered(5000, 5000);  // three blocks and more
  std::string bytes = fixtureBytes(table) + "\x1A";
  TempDir dir;
  FixtureReader fromFile;
  ASSERT_EQ(fromFile.open(dir.write("t.dbf", bytes)), Status::Ok);
  std::vector<std::string> expected = fromFile.readAll();
  ASSERT_EQ(expected.size(), 5000u);

  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    PipedInput input(bytes, nonBlocking);
    FixtureReader fromPipe;
    ASSERT_EQ(fromPipe.open("-"), Status::Ok);
    EXPECT_EQ(describeTable(fromPipe.table()).FileRecordCount, -1);
    EXPECT_EQ(fromPipe.readAll(), expected);
    EXPECT_EQ(describeTable(fromPipe.table()).FileRecordCount, 5000);
    EXPECT_EQ(fromPipe.defectNames(), "");
  }
}

TEST(ValuePipeTest, CountDefectsComeAtTheEnd) {
  struct Case {
    const char* name;
    int records;
    std::uint32_t count;
    std::string tail;
    std::size_t delivered;
    std::int64_t fileRecords;
    std::string defects;
  };
  const Case cases[] = {
      {"count too large", 3, 9, "", 3, 3, "record_count_too_large"},
      {"count too large, a record cut", 3, 9, "  4", 3, 3,
       "record_count_too_large truncated_record"},
      {"count too small", 2000, 1000, "\x1A", 1000, 2000, "record_count_too_small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTable table = numbered(c.records, c.count);
    table.tail = c.tail;
    PipedInput input(fixtureBytes(table));
    FixtureReader reader;
    ASSERT_EQ(reader.open("-"), Status::Ok);
    EXPECT_EQ(reader.readAll().size(), c.delivered);
    EXPECT_EQ(describeTable(reader.table()).FileRecordCount, c.fileRecords);
    EXPECT_EQ(reader.defectNames(), c.defects);
  }
}

// RecordsFrom::File on a stream: every whole record, the defect of the count
// at the end, at the first byte past the counted records.
TEST(ValuePipeTest, EveryWholeRecordOnRequest) {
  FixtureTable table = numbered(2000, 1000);
  table.tail = "\x1A";
  PipedInput input(fixtureBytes(table));
  OpenOptions options;
  options.Records = RecordsFrom::File;
  FixtureReader reader;
  ASSERT_EQ(reader.open("-", options), Status::Ok);
  EXPECT_EQ(reader.readAll().size(), 2000u);
  EXPECT_EQ(describeTable(reader.table()).FileRecordCount, 2000);
  EXPECT_EQ(reader.defectNames(), "record_count_too_small");
  const TableDescription& d = describeTable(reader.table());
  ASSERT_EQ(reader.defects().size(), 1u);
  EXPECT_EQ(reader.defects()[0].offset, d.HeaderLength + 1000u * d.RecordLength);
}

// SIGALRM every 20 ms for the life of the object, with a handler that does
// nothing and without SA_RESTART, as Python installs its own: a blocking
// call ends with EINTR.
class Ticking {
 public:
  Ticking() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigaction(SIGALRM, &action, &saved_);
    itimerval every{{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~Ticking() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved_, nullptr);
  }
  Ticking(const Ticking&) = delete;
  Ticking& operator=(const Ticking&) = delete;

 private:
  struct sigaction saved_ {};
};

TEST(ValuePipeTest, InterruptedWaitsAskTheInterruptCheckBeforeWaitingAgain) {
  // A FIFO that no one writes waits at its open; standard input bound to a
  // pipe that no one writes waits at its first read, and in poll when it is
  // non-blocking. Each is made again twice, then stopped.
  TempDir dir;
  std::string fifo = dir.path() + "/fifo.dbf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* wait : {"open", "read", "poll"}) {
    SCOPED_TRACE(wait);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    if (std::string(wait) == "poll") {
      ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    }
    int saved = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    Interruption interruption;
    interruption.stopAt = 3;
    FixtureReader reader;
    Status status;
    {
      Ticking ticking;
      status = reader.open(std::string(wait) == "open" ? fifo : "-", interruption.options());
    }
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(status, Status::SystemError);
    EXPECT_EQ(reader.error().SystemError, EINTR);
    EXPECT_EQ(interruption.asked, 3);
  }
}

}  // namespace
