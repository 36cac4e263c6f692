// `velk-cli run` reading a pseudo-terminal that stands in for the receiver: the test writes a
// capture's records to the terminal's far side at their times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "cli/csv_table.h"
#include "cli/simulated_session.h"
#include "core/capture/capture_reader.h"
#include "core/store/session_context.h"
#include "core/store/session_reader.h"
#include "core/store/sqlite_handle.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_subscriber.h"
#include "support/pseudo_terminal_receiver.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using test::columnOf;
using test::expectColumnsFixedAtInsertEqual;
using test::fileText;
using test::readCsv;
using test::runCliIn;
using test::startCli;
using test::waitForCli;
using test::waitForText;

using test::FarSide;

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

// Waits until `path` holds `part` after the first `mark`.
bool waitForTextAfter(const fs::path& path, const std::string& mark, const std::string& part,
                      std::chrono::seconds timeout) {
  const auto giveUp = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < giveUp) {
    const std::string text = fileText(path);
    const std::size_t at = text.find(mark);
    if (at != std::string::npos && text.find(part, at) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::freshTestDirectory("velk-run");
    capture = dir / "scene.cap";
    const auto simulated =
        runCliIn(dir,
                 {"simulate", "--out", capture.string(), "--truth", (dir / "truth.json").string(),
                  "--anchors", "4", "--tags", "2", "--cycles", "260", "--seed", "5"},
                 "simulate");
    ASSERT_EQ(simulated.status, 0) << simulated.err;
    records = readCapture(capture.string()).records;
    ASSERT_GT(records.size(), 100u);
    port = dir / "receiver";
  }

  // Starts the run on the port, once its far side is there; returns when the port is read.
  pid_t startRun(const fs::path& session) {
    const pid_t pid = startCli({{"run", "--port", port.string(), "--session", session.string()},
                                dir / "run.out",
                                dir / "run.err"});
    running.push_back(pid);
    EXPECT_TRUE(waitForText(dir / "run.err", "connected;", std::chrono::seconds(20)))
        << fileText(dir / "run.err");
    return pid;
  }

  // A run a failed check left running is ended with the test.
  void TearDown() override {
    for (const pid_t pid : running) {
      ::kill(pid, SIGKILL);
      waitForCli(pid);
    }
  }

  // A stop by SIGTERM: exit 0, a session that passes the check, and nothing left beside it.
  void stopAndCheck(pid_t run, const fs::path& session) {
    ASSERT_EQ(::kill(run, SIGTERM), 0);
    std::erase(running, run);
    ASSERT_EQ(waitForCli(run), 0) << fileText(dir / "run.err");
    EXPECT_FALSE(fs::exists(session.string() + "-wal"));
    EXPECT_FALSE(fs::exists(session.string() + "-shm"));
    const auto checked = runCliIn(dir, {"check", session.string()}, "check");
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  }

  fs::path dir;
  fs::path capture;
  fs::path port;
  std::vector<TimedRecord> records;
  std::vector<pid_t> running;  // started by startRun, not yet waited for
};

// Waits until the run has stored what it was sent: the session's rows stop growing for two
// seconds (a run on a busy machine reads and commits late), at most a minute.
void waitUntilStored(const fs::path& session) {
  std::int64_t rows = -1;
  auto steadySince = std::chrono::steady_clock::now();
  const auto giveUp = steadySince + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp) {
    std::int64_t now = rows;
    try {
      now = SessionReader(session).rowCount();
    } catch (const std::exception&) {
      // Not readable this instant (the writer is between two commits): ask again.
    }
    if (now != rows) {
      rows = now;
      steadySince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - steadySince > std::chrono::seconds(2)) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// The live run stores, row for row, what a replay of the same capture stores (the columns a
// survey or the smoothing fill in later aside), up to the cycle open when it was stopped.
TEST_F(RunCommand, StoresTheRowsAReplayOfTheSameCaptureStores) {
  const auto replayed =
      runCliIn(dir, {"replay", capture.string(), "--csv", (dir / "replay.csv").string()}, "replay");
  ASSERT_EQ(replayed.status, 0) << replayed.err;

  FarSide receiver(port);
  const fs::path session = dir / "live.velk";
  const pid_t run = startRun(session);
  receiver.play(records, 0, records.size());
  // Every byte read and stored before the stop.
  waitUntilStored(session);
  stopAndCheck(run, session);
  ASSERT_EQ(
      runCliIn(dir, {"export", session.string(), "--csv", (dir / "live.csv").string()}, "export")
          .status,
      0);

  const auto live = readCsv(dir / "live.csv");
  const auto replay = readCsv(dir / "replay.csv");
  const auto& header = replay[0];
  ASSERT_EQ(live[0], header);
  const std::size_t cycle = columnOf(header, "cycleId");
  // Every cycle is there; the capture's last only when it was complete before the stop (which
  // drops an open cycle).
  std::size_t lastCycleRows = 0;
  for (std::size_t line = replay.size() - 1; replay[line][cycle] == replay.back()[cycle]; --line)
    ++lastCycleRows;
  ASSERT_TRUE(live.size() == replay.size() || live.size() == replay.size() - lastCycleRows)
      << live.size() << " lines of " << replay.size() << "\n"
      << fileText(dir / "run.err");
  expectColumnsFixedAtInsertEqual(live, replay);
}

// The receiver goes away and comes back behind the same name: the run says so, reads it again,
// and its session holds the cycles of both streams.
TEST_F(RunCommand, ReadsThePortAgainWhenItComesBack) {
  FarSide receiver(port);
  const fs::path session = dir / "replugged.velk";
  const pid_t run = startRun(session);
  const std::size_t half = records.size() / 3;
  receiver.play(records, 0, half);
  waitUntilStored(session);
  receiver.close();
  // Generous: on a machine busy with other tests the run may read its port late.
  ASSERT_TRUE(waitForText(dir / "run.err", "lost, waiting", std::chrono::seconds(30)))
      << fileText(dir / "run.err");
  receiver.open();
  // Connected again: a status line after the one that told the loss (bytes written before the
  // port is opened and set raw would pass the terminal's line editing).
  ASSERT_TRUE(
      waitForTextAfter(dir / "run.err", "lost, waiting", "connected;", std::chrono::seconds(30)))
      << fileText(dir / "run.err");
  receiver.play(records, half, 2 * half);
  waitUntilStored(session);
  stopAndCheck(run, session);

  const fs::path exported = dir / "replugged.csv";
  ASSERT_EQ(
      runCliIn(dir, {"export", session.string(), "--csv", exported.string()}, "export").status, 0);
  const auto rows = readCsv(exported);
  const std::size_t cycle = columnOf(rows[0], "cycleId");
  std::set<std::int64_t> cycles;
  for (std::size_t line = 1; line < rows.size(); ++line)
    cycles.insert(std::stoll(rows[line][cycle]));
  // The cycles of each stream (80 ms a cycle; the receiver numbers them), less the one open when
  // it ended and the one the new stream's first bytes cut into.
  const auto span = [&](std::size_t from, std::size_t to) {
    return (records[to - 1].time - records[from].time) / std::chrono::milliseconds(80);
  };
  const std::int64_t firstStreamEnd = span(0, half);
  const auto before = static_cast<std::int64_t>(
      std::distance(cycles.begin(), cycles.upper_bound(firstStreamEnd + 1)));
  EXPECT_GE(before, firstStreamEnd - 2);
  EXPECT_GE(static_cast<std::int64_t>(cycles.size()) - before, span(half, 2 * half) - 2);
  EXPECT_NE(fileText(dir / "run.out").find("port lost: open cycle"), std::string::npos);
}

// Two runs started in the same second into one folder write two sessions, and neither waits.
TEST_F(RunCommand, TwoRunsInOneSecondWriteTwoSessions) {
  const fs::path sessions = dir / "sessions";
  std::vector<pid_t> runs;
  for (int i = 0; i < 2; ++i) {
    runs.push_back(startCli({{"run", "--demo", "--sessions", sessions.string(), "--for", "1"},
                             dir / ("demo" + std::to_string(i) + ".out"),
                             dir / ("demo" + std::to_string(i) + ".err")}));
  }
  for (const pid_t run : runs) EXPECT_EQ(waitForCli(run), 0);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(sessions))
    names.insert(entry.path().filename().string());
  ASSERT_EQ(names.size(), 2u) << fileText(dir / "demo0.err") << fileText(dir / "demo1.err");
  for (const std::string& name : names) {
    const auto checked = runCliIn(dir, {"check", (sessions / name).string()}, "check");
    EXPECT_EQ(checked.status, 0) << name << checked.out << checked.err;
  }
}

// The devices' heights are taken as replay takes them, the command line's common heights before
// the file's, and the session's run records them; a file that is no heights file is refused.
TEST_F(RunCommand, RecordsTheHeightsItIsGivenInItsSession) {
  const fs::path heights = dir / "heights.json";
  std::ofstream(heights) << R"({"anchor_height_mm": 2400, "tags": {"B70001": 1400}})";
  const fs::path session = dir / "heights.velk";
  const auto run = runCliIn(
      dir,
      {"run", "--demo", "--session", session.string(), "--positioning", "robust", "--heights",
       heights.string(), "--anchor-height", "2500", "--tag-height", "1000", "--for", "1"},
      "run");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto info = runCliIn(dir, {"info", session.string(), "--json"}, "info");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find(R"({\"anchor_height_mm\": 2500, \"tag_height_mm\": 1000, )"
                          R"(\"tags\": {\"B70001\": 1400}})"),
            std::string::npos)
      << info.out;

  std::ofstream(dir / "bad.json") << R"({"anchor_height_mm": "high"})";
  const auto refused = runCliIn(dir,
                                {"run", "--demo", "--session", (dir / "bad.velk").string(),
                                 "--heights", (dir / "bad.json").string(), "--for", "1"},
                                "refused");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--heights"), std::string::npos) << refused.err;
}

// A run into a folder prunes it first: sessions older than --keep-days go, one line each on
// standard error; the new session and the recent one stay.
TEST_F(RunCommand, PrunesItsSessionsFolderAtTheStart) {
  const fs::path sessions = dir / "sessions";
  for (int i = 0; i < 3; ++i) {
    const auto earlier = runCliIn(
        dir, {"run", "--demo", "--sessions", sessions.string(), "--for", "0.3"}, "earlier");
    ASSERT_EQ(earlier.status, 0) << earlier.err;
  }
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(sessions)) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 3u);
  std::sort(made.begin(), made.end());
  for (std::size_t i = 0; i < 2; ++i)
    fs::last_write_time(made[i], fs::file_time_type::clock::now() - std::chrono::hours(24 * 20));

  const auto pruning = runCliIn(
      dir, {"run", "--demo", "--sessions", sessions.string(), "--keep-days", "14", "--for", "0.3"},
      "pruning");
  ASSERT_EQ(pruning.status, 0) << pruning.err;
  EXPECT_EQ(count(pruning.err, "velk-cli run: removed "), 2u) << pruning.err;
  EXPECT_NE(pruning.err.find(made[0].string()), std::string::npos);
  EXPECT_NE(pruning.err.find("older than 14 days"), std::string::npos);
  std::set<fs::path> left;
  for (const auto& entry : fs::directory_iterator(sessions)) left.insert(entry.path());
  EXPECT_EQ(left.size(), 2u);
  EXPECT_TRUE(left.contains(made[2]));
}

// The live output of a run: the devices as they report, the status online, then offline once
// the run is stopped, all under the prefix given.
TEST_F(RunCommand, PublishesItsLiveOutputAndGoesOfflineWhenStopped) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  test::TestSubscriber subscriber(broker.port(), "station-a/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  const auto run = runCliIn(dir,
                            {"run", "--demo", "--demo-anchors", "4", "--demo-tags", "2",
                             "--session", (dir / "demo.velk").string(), "--mqtt", broker.url(),
                             "--mqtt-prefix", "station-a", "--for", "2"},
                            "demo");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("live output connected to " + broker.url()), std::string::npos) << run.err;
  ASSERT_TRUE(subscriber.waitFor([](const std::vector<test::ReceivedMessage>& messages) {
    return !messages.empty() && messages.back().payload.find("\"offline\"") != std::string::npos;
  })) << run.err;
  std::set<std::string> devices;
  for (const auto& message : subscriber.messages())
    if (message.topic.rfind("station-a/devices/", 0) == 0) {
      devices.insert(message.topic);
      // A live run's events are dated on the wall clock.
      EXPECT_NE(message.payload.find("\"ts\":\"20"), std::string::npos) << message.payload;
    }
  EXPECT_EQ(devices.size(), 6u);
  const auto status = subscriber.on("station-a/status");
  ASSERT_GE(status.size(), 2u);
  EXPECT_NE(status.front().payload.find("\"online\""), std::string::npos);
}

// Three stations on one broker, each named: every message says which station sent it, under
// that station's own topics.
TEST_F(RunCommand, StationsOnOneBrokerNameThemselvesInTopicsAndPayloads) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  test::TestSubscriber subscriber(broker.port(), "velk/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  const std::vector<std::string> stations = {"north", "south", "dock"};
  std::vector<pid_t> runs;
  for (const std::string& station : stations) {
    runs.push_back(startCli({{"run", "--demo", "--demo-anchors", "3", "--demo-tags", "1",
                              "--session", (dir / (station + ".velk")).string(), "--mqtt",
                              broker.url(), "--station", station, "--for", "2"},
                             dir / (station + ".out"),
                             dir / (station + ".err")}));
  }
  for (const pid_t run : runs) EXPECT_EQ(waitForCli(run), 0);
  ASSERT_TRUE(subscriber.waitFor([&](const std::vector<test::ReceivedMessage>& messages) {
    std::size_t offline = 0;
    for (const auto& message : messages)
      offline += message.payload.find("\"offline\"") != std::string::npos ? 1 : 0;
    return offline == stations.size();
  }));
  std::map<std::string, std::set<std::string>> devicesOf;
  for (const auto& message : subscriber.messages()) {
    const std::size_t end = message.topic.find('/', 5);
    ASSERT_NE(end, std::string::npos) << message.topic;
    const std::string station = message.topic.substr(5, end - 5);
    EXPECT_NE(message.payload.find(",\"station\":\"" + station + "\"}"), std::string::npos)
        << message.topic << ": " << message.payload;
    if (message.topic.find("/devices/") != std::string::npos)
      devicesOf[station].insert(message.topic);
  }
  for (const std::string& station : stations)
    EXPECT_EQ(devicesOf[station].size(), 4u) << station;  // three anchors and a tag
}

// A run that goes on writes a new session at each rotation and prunes the folder then, so that
// the folder stays within its size while the run never ends; every session left is whole.
TEST_F(RunCommand, RotatesItsSessionAndKeepsTheFolderWithinItsSize) {
  const fs::path sessions = dir / "sessions";
  const auto run = runCliIn(dir,
                            {"run", "--demo", "--sessions", sessions.string(), "--rotate-hours",
                             "0.0004", "--keep-gb", "0.0004", "--for", "7"},
                            "rotating");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GE(count(run.err, "velk-cli run: session "), 4u) << run.err;
  EXPECT_GE(count(run.err, "velk-cli run: removed "), 1u) << run.err;
  std::uintmax_t bytes = 0;
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(sessions)) {
    ++left;
    bytes += entry.file_size();
    EXPECT_EQ(entry.path().extension(), ".velk") << entry.path();
    const auto checked = runCliIn(dir, {"check", entry.path().string()}, "check");
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  }
  EXPECT_GE(left, 1u);
  // What is left after the last prune, plus the last session written since.
  EXPECT_LE(bytes, 2 * 400'000u) << run.err;
}

// A station names every session it writes, without a broker: each position of the session says
// which station recorded it. The demo's survey takes 15 s, so the run goes on for 18.
TEST_F(RunCommand, NamesItsStationOnEveryPositionOfItsSession) {
  const fs::path session = dir / "hall.velk";
  const std::string station = "hall 2, \"north\"";
  const auto run = runCliIn(
      dir, {"run", "--demo", "--station", station, "--session", session.string(), "--for", "18"},
      "station");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto exported =
      runCliIn(dir, {"export", session.string(), "--positions", "-"}, "positions");
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto lines = test::parseCsv(exported.out);
  // Three tags, 12.5 cycles of 16 periods a second, for the 3 s after the survey.
  ASSERT_GT(lines.size(), 500u) << run.err;
  ASSERT_EQ(lines[0][2], "station");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), lines[0].size()) << i;
    ASSERT_EQ(lines[i][2], station) << "line " << i;
    ASSERT_FALSE(lines[i][0].empty()) << "a live run has the wall clock";
  }
}

// A rotated session is a session of its own: each one the run writes says its station.
TEST_F(RunCommand, EachRotatedSessionSaysItsStation) {
  const fs::path sessions = dir / "sessions";
  const auto run = runCliIn(dir,
                            {"run", "--demo", "--station", "dock", "--sessions", sessions.string(),
                             "--rotate-hours", "0.0004", "--for", "4"},
                            "rotating");
  ASSERT_EQ(run.status, 0) << run.err;
  std::size_t written = 0;
  for (const auto& entry : fs::directory_iterator(sessions)) {
    ++written;
    SqliteConnection connection;
    connection.open(entry.path().c_str(), SQLITE_OPEN_READONLY);
    const SessionContext context = readSessionContext(connection);
    ASSERT_EQ(context.runs.size(), 1u) << entry.path();
    EXPECT_EQ(context.runs.begin()->second, (RunContext{"dock", std::nullopt})) << entry.path();
  }
  EXPECT_GE(written, 2u) << run.err;
}

}  // namespace
}  // namespace velk
