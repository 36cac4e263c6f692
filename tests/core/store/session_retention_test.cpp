// Retention over a real folder of session files: ages set through the files' times, sizes through
// their lengths, and a session held by another process's write lock.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/session_names.h"
#include "core/store/session_retention.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::uint64_t kMB = 1000 * 1000;

class SessionRetentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velk-retention-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    for (const pid_t holder : holders) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    if (!HasFailure()) fs::remove_all(dir);
  }

  // A real session, closed, then given `bytes` and a last write `daysAgo` days ago.
  fs::path session(const std::string& name, std::uint64_t bytes, int daysAgo) {
    const fs::path path = dir / name;
    {
      CapturedDiagnostics lines;
      MeasurementStore store(lines, StoreLocation{path, SessionSync::Fast});
      store.open();
    }
    fs::resize_file(path, bytes);
    age(path, daysAgo);
    return path;
  }
  void age(const fs::path& path, int daysAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo) -
                                  std::chrono::minutes(1));
  }
  // Another process takes the session's write lock, as its writer would, and keeps it.
  void holdInAnotherProcess(const fs::path& path) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      const int descriptor = ::open(path.c_str(), O_RDWR);
      const char taken = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &taken, 1);
      ::pause();
      ::_exit(0);
    }
    holders.push_back(child);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(taken, 'y');
  }

  std::set<std::string> left() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      names.insert(entry.path().filename().string());
    return names;
  }

  RetentionPass prune(const SessionRetention& retention, const std::optional<fs::path>& current) {
    lines.clear();
    return pruneSessions(dir, retention, current,
                         [this](const std::string& line) { lines.push_back(line); });
  }

  fs::path dir;
  std::vector<pid_t> holders;
  std::vector<std::string> lines;
};

// By age first, then the oldest until the folder fits; never the current session nor a held one,
// and nothing that is not a session; one line per removal.
TEST_F(SessionRetentionTest, RemovesTheOldestFinishedSessionsOnly) {
  session("a-old.velk", 1 * kMB, 30);
  const fs::path heldOld = session("b-held-old.velk", 1 * kMB, 20);
  const fs::path middle = session("c-middle.velk", 3 * kMB, 10);
  {
    std::ofstream wal(middle.string() + "-wal", std::ios::binary);
    wal << std::string(kMB, 'w');
  }
  age(middle, 10);
  session("d-recent.velk", 2 * kMB, 5);
  session("e-new.velk", 2 * kMB, 1);
  const fs::path current = session("f-current.velk", 4 * kMB, 40);
  // Not sessions, whatever their names or ages.
  {
    std::ofstream notes(dir / "notes.velk");
    notes << "an operator's notes\n";
  }
  age(dir / "notes.velk", 100);
  {
    std::ofstream table(dir / "day.csv");
    table << "id\r\n";
  }
  age(dir / "day.csv", 100);
  holdInAnotherProcess(heldOld);

  SessionRetention retention;
  retention.maxAge = std::chrono::hours(24 * 14);
  retention.maxBytes = 8 * kMB;
  const RetentionPass pass = prune(retention, current);

  // a: too old; then 1+4+2+2+4 = 13 MB is more than 8: c (4 MB with its -wal), the oldest left,
  // goes, and d leaves 1+2+4 = 7 MB. b is older still, but held; f is the current one.
  EXPECT_EQ(left(), (std::set<std::string>{"b-held-old.velk", "day.csv", "e-new.velk",
                                           "f-current.velk", "notes.velk"}));
  EXPECT_EQ(pass.removed, 3);
  EXPECT_EQ(pass.bytesFreed, 7 * kMB);
  EXPECT_EQ(pass.bytesKept, 7 * kMB);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], HasSubstr("removed " + (dir / "a-old.velk").string() + " (1.0 MB"));
  EXPECT_THAT(lines[0], HasSubstr("older than 14 days"));
  EXPECT_THAT(lines[1], HasSubstr("c-middle.velk (4.0 MB"));
  EXPECT_THAT(lines[1], HasSubstr("more than 8.0 MB"));
  EXPECT_THAT(lines[2], HasSubstr("d-recent.velk"));

  // The same pass again has nothing to do.
  EXPECT_EQ(prune(retention, current).removed, 0);
  EXPECT_TRUE(lines.empty());
}

// A folder within bounds keeps everything; a session's journal files go with it.
TEST_F(SessionRetentionTest, KeepsAFolderWithinBoundsAndRemovesJournalsWithTheirSession) {
  session("a.velk", 1 * kMB, 3);
  session("b.velk", 1 * kMB, 2);
  SessionRetention retention;
  EXPECT_EQ(prune(retention, std::nullopt).removed, 0);
  EXPECT_EQ(left().size(), 2u);

  const fs::path old = session("old.velk", kMB, 15);
  for (const char* suffix : {"-wal", "-shm"}) std::ofstream(old.string() + suffix) << "x";
  age(old, 15);
  EXPECT_EQ(prune(retention, std::nullopt).removed, 1);
  EXPECT_EQ(left(), (std::set<std::string>{"a.velk", "b.velk"}));
}

// Names claimed with O_EXCL: one second's runs get one file each, in order.
TEST_F(SessionRetentionTest, SessionNamesOfOneSecondNeverCollide) {
  std::tm start{};
  start.tm_year = 2027 - 1900;
  start.tm_mon = 0;
  start.tm_mday = 3;
  start.tm_hour = 18;
  start.tm_min = 5;
  start.tm_sec = 9;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(createSessionFile(dir, start).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"20270103_180509.velk", "20270103_180509_2.velk",
                                             "20270103_180509_3.velk"}));
  EXPECT_THROW(createSessionFile(dir / "missing", start), std::system_error);
}

}  // namespace
}  // namespace velk
