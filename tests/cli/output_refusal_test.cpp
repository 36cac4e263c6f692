#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "core/export/output_paths.h"
#include "core/export/replacing_file.h"
#include "core/store/session_reader.h"

// Outputs that never destroy: every output path of the real velk-cli that names a pipe, a
// socket, a directory, a session or a database another process holds is refused with exit 2
// before anything is written, and what it names stays as it was; --session takes over nothing
// without --overwrite, which replaces only a session or an empty file.
namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using Outcome = test::CliOutcome;

// What a path is, to tell that a refused output left it alone: its kind and, for a regular file,
// its bytes.
std::string stateOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "missing";
  switch (status.st_mode & S_IFMT) {
    case S_IFIFO:
      return "fifo";
    case S_IFSOCK:
      return "socket";
    case S_IFDIR:
      return "directory";
    case S_IFREG:
      return "file:" + test::fileText(path);
    default:
      return "other";
  }
}

// A listening Unix socket at `path`, closed with the object.
class SocketFile {
 public:
  explicit SocketFile(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ =
        fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocketFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// An SQLite database of another program, held open by this test process (another process than
// the velk-cli it runs) in the middle of a read.
class HeldDatabase {
 public:
  explicit HeldDatabase(const fs::path& path) {
    sqlite3_open(path.c_str(), &db_);
    sqlite3_exec(db_,
                 "CREATE TABLE notes(text); INSERT INTO notes VALUES ('kept'); BEGIN; "
                 "SELECT * FROM notes;",
                 nullptr, nullptr, nullptr);
  }
  ~HeldDatabase() { sqlite3_close(db_); }

 private:
  sqlite3* db_ = nullptr;
};

class OutputRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::freshTestDirectory("velk-outputs");
    capture = dir / "scene.cap";
    ASSERT_EQ(run({"simulate", "--out", capture.string(), "--truth", (dir / "t.json").string(),
                   "--anchors", "4", "--tags", "2", "--cycles", "300", "--seed", "7"})
                  .status,
              0);
    session = dir / "kept.velk";
    ASSERT_EQ(run({"replay", capture.string(), "--csv", (dir / "kept.csv").string(), "--session",
                   session.string()})
                  .status,
              0);
  }
  Outcome run(const std::vector<std::string>& args, const std::string& name = "run") {
    return test::runCliIn(dir, args, name);
  }

  fs::path dir;
  fs::path capture;
  fs::path session;
};

TEST_F(OutputRefusal, EveryOutputPathRefusesWhatItWouldDestroy) {
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path folder = dir / "folder";
  fs::create_directories(folder);
  const fs::path socketPath = dir / "sock";
  SocketFile socket(socketPath);
  ASSERT_TRUE(socket.bound());
  const fs::path held = dir / "other.db";
  HeldDatabase holder(held);
  const fs::path text = dir / "notes.txt";
  std::ofstream(text) << "my notes\n";
  const fs::path empty = dir / "empty.velk";
  std::ofstream{empty};
  const fs::path otherDb = dir / "idle.db";
  { HeldDatabase once(otherDb); }
  fs::create_symlink(fifo, dir / "link-to-pipe");

  const std::string fifoSays = "is a named pipe (FIFO), not a file";
  const std::string csv = (dir / "out.csv").string();
  struct Case {
    std::vector<std::string> args;
    fs::path target;
    std::string says;
  };
  const std::string cap = capture.string();
  const std::string ses = session.string();
  const std::vector<Case> cases = {
      {{"replay", cap, "--csv", fifo.string()}, fifo, "--csv " + fifo.string() + " " + fifoSays},
      {{"replay", cap, "--csv", (dir / "link-to-pipe").string()}, fifo, fifoSays},
      {{"replay", cap, "--csv", folder.string()}, folder, "is a directory, not a file"},
      {{"replay", cap, "--csv", socketPath.string()}, socketPath, "is a socket, not a file"},
      {{"replay", cap, "--csv", held.string()},
       held,
       "is an SQLite database that another process has open"},
      {{"replay", cap, "--csv", ses}, session, "is a velk session file"},
      {{"replay", cap, "--csv", csv, "--timing", fifo.string()},
       fifo,
       "--timing " + fifo.string() + " " + fifoSays},
      {{"replay", cap, "--csv", csv, "--timing", ses}, session, "is a velk session file"},
      {{"replay", cap, "--csv", csv, "--session", fifo.string()},
       fifo,
       "is a named pipe (FIFO), not a session file"},
      {{"replay", cap, "--csv", csv, "--session", folder.string(), "--overwrite"},
       folder,
       "is a directory, not a session file"},
      {{"replay", cap, "--csv", csv, "--session", empty.string()},
       empty,
       "already exists (give --overwrite to replace it)"},
      {{"replay", cap, "--csv", csv, "--session", text.string(), "--overwrite"},
       text,
       "is not a velk session: --overwrite replaces only a velk session or an empty file"},
      {{"replay", cap, "--csv", csv, "--session", otherDb.string(), "--overwrite"},
       otherDb,
       "is an SQLite database of another program, not a velk session"},
      {{"export", ses, "--csv", fifo.string()}, fifo, "--csv " + fifo.string() + " " + fifoSays},
      {{"export", ses, "--csv", folder.string()}, folder, "is a directory, not a file"},
      {{"export", ses, "--csv", held.string()}, held, "another process has open"},
      {{"export", ses, "--csv", (dir / "copy.velk").string()},
       dir / "copy.velk",
       "is a velk session file"},
      {{"events", ses, "--csv", fifo.string()}, fifo, fifoSays},
      {{"events", ses, "--csv", ses}, session, "is the session file itself"},
      {{"simulate", "--out", fifo.string(), "--truth", (dir / "t2.json").string()},
       fifo,
       "--out " + fifo.string() + " " + fifoSays},
      {{"simulate", "--out", (dir / "s2.cap").string(), "--truth", socketPath.string()},
       socketPath,
       "--truth " + socketPath.string() + " is a socket"},
      {{"simulate", "--out", held.string(), "--truth", (dir / "t3.json").string()},
       held,
       "another process has open"},
  };
  fs::copy_file(session, dir / "copy.velk");
  for (const Case& c : cases) {
    const std::string before = stateOf(c.target);
    const std::string sessionBefore = stateOf(session);
    const Outcome outcome = run(c.args);
    const std::string line = c.args[0] + " " + c.args[c.args.size() - 1];
    EXPECT_EQ(outcome.status, 2) << line << ": " << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("velk-cli " + c.args[0] + ": ")) << line;
    EXPECT_THAT(outcome.err, HasSubstr(c.says)) << line;
    EXPECT_EQ(stateOf(c.target), before) << line;
    EXPECT_EQ(stateOf(session), sessionBefore) << line;
    EXPECT_FALSE(fs::exists(csv)) << line;
    EXPECT_EQ(outcome.out, "") << line << ": nothing ran";
  }
  EXPECT_FALSE(fs::exists(dir / "t2.json"));
  EXPECT_FALSE(fs::exists(dir / "s2.cap"));
  EXPECT_EQ(run({"check", ses}).status, 0);
}

// What may be written is: a regular file nobody holds (even another program's idle database,
// which --csv names knowingly), an empty FILE with --overwrite, a session with --overwrite.
TEST_F(OutputRefusal, WhatMayBeReplacedIsReplaced) {
  const fs::path idle = dir / "idle.db";
  { HeldDatabase once(idle); }
  const Outcome overIdle = run({"export", session.string(), "--csv", idle.string()});
  EXPECT_EQ(overIdle.status, 0) << overIdle.err;
  EXPECT_EQ(test::fileText(idle), test::fileText(dir / "kept.csv"));

  const fs::path empty = dir / "empty.velk";
  std::ofstream{empty};
  const Outcome taken = run({"replay", capture.string(), "--csv", (dir / "a.csv").string(),
                             "--session", empty.string(), "--overwrite"});
  EXPECT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(test::fileText(dir / "a.csv"), test::fileText(dir / "kept.csv"));
  const Outcome again = run({"replay", capture.string(), "--csv", (dir / "b.csv").string(),
                             "--session", empty.string(), "--overwrite"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(test::fileText(dir / "b.csv"), test::fileText(dir / "kept.csv"));
}

// The fault that was found: --csv naming another process's live session destroyed it. Now it is
// refused, and the writer finishes with every row.
TEST_F(OutputRefusal, ACsvOverALiveSessionIsRefusedAndTheWriterGoesOn) {
  const fs::path long_ = dir / "long.cap";
  ASSERT_EQ(run({"simulate", "--out", long_.string(), "--truth", (dir / "l.json").string(),
                 "--anchors", "4", "--tags", "2", "--cycles", "3000", "--seed", "5"})
                .status,
            0);
  const fs::path live = dir / "live.velk";
  const pid_t writer = test::startCli(
      {{"replay", long_.string(), "--csv", (dir / "live.csv").string(), "--session", live.string()},
       dir / "writer.out",
       dir / "writer.err"});
  bool started = false;
  for (int i = 0; i < 3000 && !started; ++i) {
    try {
      started = SessionReader(live).rowCount() > 500;
    } catch (const std::exception&) {
    }
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started);
  const Outcome refused = run({"export", session.string(), "--csv", live.string()});
  const Outcome refusedReplay = run({"replay", capture.string(), "--csv", live.string()});
  ASSERT_EQ(test::waitForCli(writer), 0) << test::fileText(dir / "writer.err");
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("is a velk session file"));
  EXPECT_EQ(refusedReplay.status, 2) << refusedReplay.err;
  const Outcome exported = run({"export", live.string(), "--csv", (dir / "again.csv").string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(test::fileText(dir / "again.csv"), test::fileText(dir / "live.csv"));
}

// A device is refused by the look at the path alone, before anything is opened for writing; the
// same look guards the file writer every export goes through. Tried on /dev/null without writing
// it, and on a pipe of the test's own.
TEST_F(OutputRefusal, TheLookAtThePathComesBeforeAnyWrite) {
  EXPECT_EQ(notAFileKind("/dev/null"), std::optional<std::string>("a device"));
  ASSERT_TRUE(outputRefusal("/dev/null"));
  EXPECT_THAT(*outputRefusal("/dev/null"), HasSubstr("is a device, not a file"));
  EXPECT_FALSE(outputRefusal(dir / "none.csv"));
  EXPECT_FALSE(outputRefusal(dir / "kept.csv"));

  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_THROW(ReplacingFile{fifo}, std::system_error);
  EXPECT_THROW(checkReplaceable(fifo), std::system_error);
  EXPECT_EQ(stateOf(fifo), "fifo");
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().rfind(".pipe", 0), std::string::npos) << entry;
}

}  // namespace
}  // namespace velk
