// The real velk-cli replaying with live output that cannot deliver everything: the CSV is written
// as without live output, standard error says how many messages were lost, and the exit status is
// 3 so that a script can tell; a failure (1) wins over it. VELK_MQTT_DRAIN_SECONDS keeps the
// wait for the broker short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "cli/cli_process.h"
#include "support/mosquitto_broker.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CliRun;
using test::fileText;
using test::runCli;

class ReplayLiveOutputLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::freshTestDirectory("velk-live-loss");
    capture = dir / "hall.cap";
    ASSERT_EQ(runCli({{"simulate", "--out", capture.string(), "--truth", (dir / "t.json").string(),
                       "--anchors", "4", "--tags", "2", "--cycles", "300", "--seed", "8"},
                      dir / "simulate.out",
                      dir / "simulate.err"}),
              0);
    ASSERT_EQ(runCli({{"replay", capture.string(), "--csv", (dir / "reference.csv").string()},
                      dir / "reference.out",
                      dir / "reference.err"}),
              0);
    ASSERT_FALSE(fileText(dir / "reference.csv").empty());
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }

  // A replay of `input` with live output to `url`, waiting `drainSeconds` for the broker.
  CliRun liveReplay(const fs::path& input, const std::string& url, const std::string& name) {
    return {{"replay", input.string(), "--csv", (dir / (name + ".csv")).string(), "--mqtt", url},
            dir / (name + ".out"),
            dir / (name + ".err"),
            {{"VELK_MQTT_DRAIN_SECONDS", "1"}}};
  }

  // The count in the closing line "live output to URL: N messages lost (...)"; -1 without one.
  static long long lostCount(const std::string& err, const std::string& url) {
    std::smatch match;
    const std::regex line("velk-cli replay: live output to " + url +
                          ": ([0-9]+) messages? lost \\(([0-9]+) not delivered within 1 s\\)");
    if (!std::regex_search(err, match, line)) return -1;
    EXPECT_EQ(match[1].str(), match[2].str()) << "nothing was dropped, so all lost were held";
    return std::stoll(match[1].str());
  }

  fs::path dir;
  fs::path capture;
};

// No broker on the port (one was there and stopped before the replay): every message is lost.
TEST_F(ReplayLiveOutputLoss, ABrokerThatIsNotThereGivesExitThreeAfterTheCsv) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  broker.stop();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runCli(liveReplay(capture, broker.url(), "absent")), 3) << fileText(dir / "absent.err");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the drain time was not kept";
  EXPECT_EQ(fileText(dir / "absent.csv"), fileText(dir / "reference.csv"));
  EXPECT_GT(lostCount(fileText(dir / "absent.err"), broker.url()), 100)
      << fileText(dir / "absent.err");
}

// The broker takes the first half of the replay's messages and then goes away: the rest is lost.
// The capture comes through a pipe, so that the broker stops at a known point of the replay.
TEST_F(ReplayLiveOutputLoss, ABrokerThatGoesAwayGivesExitThree) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  const fs::path fifo = dir / "hall.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = fileText(capture);
  const pid_t replay = test::startCli(liveReplay(fifo, broker.url(), "gone"));
  {
    std::ofstream pipe(fifo, std::ios::binary);
    pipe.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    pipe.flush();
    EXPECT_TRUE(test::waitForText(dir / "gone.err", "live output: connected to", 10s))
        << fileText(dir / "gone.err");
    broker.stop();
    pipe.write(bytes.data() + bytes.size() / 2,
               static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
  }
  EXPECT_EQ(test::waitForCli(replay), 3) << fileText(dir / "gone.err");
  EXPECT_EQ(fileText(dir / "gone.csv"), fileText(dir / "reference.csv"));
  EXPECT_GT(lostCount(fileText(dir / "gone.err"), broker.url()), 0) << fileText(dir / "gone.err");
}

// A broker that takes everything: exit 0 and no closing line about the live output.
TEST_F(ReplayLiveOutputLoss, EverythingDeliveredGivesExitZero) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  CliRun run = liveReplay(capture, broker.url(), "taken");
  run.environment = {{"VELK_MQTT_DRAIN_SECONDS", "30"}};
  EXPECT_EQ(runCli(run), 0) << fileText(dir / "taken.err");
  EXPECT_EQ(fileText(dir / "taken.csv"), fileText(dir / "reference.csv"));
  EXPECT_EQ(fileText(dir / "taken.err").find("lost"), std::string::npos)
      << fileText(dir / "taken.err");
}

// The CSV cannot be written (a file-size limit), and the live output has no broker: 1 wins.
TEST_F(ReplayLiveOutputLoss, AFailureWinsOverUndeliveredOutput) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  broker.stop();
  CliRun run = liveReplay(capture, broker.url(), "limited");
  run.fileSizeLimit = 32 * 1024;
  EXPECT_EQ(runCli(run), 1) << fileText(dir / "limited.err");
}

// A wait that is not a whole number of seconds is said, and the default kept (here cut short
// by a broker that takes everything at once).
TEST_F(ReplayLiveOutputLoss, ABadDrainTimeIsSaid) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  CliRun run = liveReplay(capture, broker.url(), "bad-wait");
  run.environment = {{"VELK_MQTT_DRAIN_SECONDS", "1.5"}};
  EXPECT_EQ(runCli(run), 0) << fileText(dir / "bad-wait.err");
  EXPECT_NE(fileText(dir / "bad-wait.err")
                .find("VELK_MQTT_DRAIN_SECONDS=1.5 is not a whole number of seconds from 0 to "
                      "86400; waiting 30 s"),
            std::string::npos)
      << fileText(dir / "bad-wait.err");
}

}  // namespace
}  // namespace velk
