#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/session_file.h"
#include "core/store/session_lock.h"
#include "core/store/session_reader.h"
#include "store_fixtures.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class SessionLock : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velk-lock-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir;
  CapturedDiagnostics diagnostics;
};

// A second store on the session a first store writes is refused with the file's name, while
// readers go on; once the first store is gone the session can be written again.
TEST_F(SessionLock, OneWriterAtATimeInAProcess) {
  const fs::path path = dir / "one.velk";
  {
    MeasurementStore first(diagnostics, StoreLocation{path, SessionSync::Fast});
    first.open();
    first.insertData(test::cycleRows(1, "T1"));
    first.flush();

    MeasurementStore second(diagnostics, StoreLocation{path, SessionSync::Fast});
    try {
      second.open();
      FAIL() << "a second writer was let in";
    } catch (const SessionBusyError& error) {
      EXPECT_THAT(error.what(), HasSubstr(path.string()));
    }
    EXPECT_EQ(SessionReader(path).rowCount(), 16);
    first.insertData(test::cycleRows(2, "T1"));
    first.flush();
    EXPECT_EQ(SessionReader(path).rowCount(), 32) << "the reader closing kept the writer going";
  }
  MeasurementStore again(diagnostics, StoreLocation{path, SessionSync::Fast});
  again.open();
  again.insertData(test::cycleRows(3, "T1"));
  again.flush();
  EXPECT_EQ(SessionReader(path).rowCount(), 48);
}

// Another process cannot lock a session this process writes, and can tell which process holds
// it. (A forked child shares its parent's descriptors, so it opens the file afresh, as another
// program would; tests/cli runs two real writers.)
TEST_F(SessionLock, AnotherProcessCannotLockItAndCanTellTheHolder) {
  const fs::path path = dir / "held.velk";
  MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Fast});
  store.open();
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const int descriptor = ::open(path.c_str(), O_RDWR);
    std::string message = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? "taken" : "refused";
    message += "; holder: " + sessionHolder(path);
    (void)!::write(pipeEnds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(pipeEnds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_THAT(message, HasSubstr("refused"));
  EXPECT_THAT(message, HasSubstr("process " + std::to_string(::getpid())));
}

// A lock handed over is taken by the next writer of the file and nobody else; clearing under it
// empties the session.
TEST_F(SessionLock, AClearedSessionIsHandedToTheNextWriter) {
  const fs::path path = dir / "cleared.velk";
  {
    MeasurementStore old(diagnostics, StoreLocation{path, SessionSync::Fast});
    old.insertData(test::cycleRows(1, "T1"));
  }
  SessionWriteLock lock = SessionWriteLock::acquire(path);
  lock.clearSession();
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  SessionWriteLock::handOverToNextWriter(std::move(lock));
  MeasurementStore fresh(diagnostics, StoreLocation{path, SessionSync::Fast});
  fresh.insertData(test::cycleRows(5, "T2"));
  fresh.flush();
  EXPECT_EQ(SessionReader(path).rowCount(), 16);
  EXPECT_THROW(SessionWriteLock::acquire(path), SessionBusyError);
}

// A reader leaves a session whose writer died exactly as it was: the file, its WAL and the WAL's
// index, byte for byte; and it sees every committed row.
TEST_F(SessionLock, AReaderChangesNoByteOfACrashedSession) {
  const fs::path path = dir / "crashed.velk";
  const pid_t writer = ::fork();
  if (writer == 0) {
    CapturedDiagnostics lines;
    auto* store = new MeasurementStore(lines, StoreLocation{path, SessionSync::Fast});
    for (int cycle = 1; cycle <= 40; ++cycle) store->insertData(test::cycleRows(cycle, "T1"));
    store->flush();
    ::_exit(0);  // no destructor: the connection is never closed, as in a crash
  }
  ::waitpid(writer, nullptr, 0);
  ASSERT_TRUE(fs::exists(path.string() + "-wal"));
  ASSERT_TRUE(fs::exists(path.string() + "-shm"));
  const std::string session = contents(path);
  const std::string wal = contents(path.string() + "-wal");
  const std::string index = contents(path.string() + "-shm");
  {
    SessionReader reader(path);
    EXPECT_EQ(reader.rowCount(), 40 * 16);
    EXPECT_TRUE(reader.integrityProblems(/*quick=*/false).empty());
  }
  EXPECT_EQ(contents(path), session);
  EXPECT_EQ(contents(path.string() + "-wal"), wal);
  EXPECT_EQ(contents(path.string() + "-shm"), index);
}

// A session closed cleanly is read without locks, creating nothing beside it; a writer that
// starts and writes the file meanwhile shows, and the read is done again under SQLite's locks.
TEST_F(SessionLock, AReadOfAClosedSessionCreatesNothingAndNoticesAWriter) {
  const fs::path path = dir / "closed.velk";
  {
    MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Fast});
    store.insertData(test::cycleRows(1, "T1"));
  }
  ASSERT_FALSE(fs::exists(path.string() + "-wal"));
  SessionReader reader(path);
  EXPECT_EQ(reader.rowCount(), 16);
  EXPECT_TRUE(reader.snapshotHeld());
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  EXPECT_FALSE(fs::exists(path.string() + "-shm"));
  {
    MeasurementStore writer(diagnostics, StoreLocation{path, SessionSync::Fast});
    writer.insertData(test::cycleRows(2, "T1"));
  }
  EXPECT_FALSE(reader.snapshotHeld());
  SessionReader locked(path, /*forSalvage=*/false, SessionReadLocking::Locked);
  EXPECT_EQ(locked.rowCount(), 32);
  EXPECT_TRUE(locked.snapshotHeld());
}

}  // namespace
}  // namespace velk
