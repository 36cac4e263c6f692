/*
 * Checks the simulated receiver's port against the wall clock, and then the backend that joins
 * several port sources. The timing test compares what waitAndRead returns with the chunks of a
 * second SceneStream built from the same config. The closing test ends a read from another thread,
 * and the last test puts a scripted FakePortBackend beside the demo one.
 */
#include "link/demo/demo_receiver_backend.h"

#include <gtest/gtest.h>

#include <thread>

#include "link/combined_port_backend.h"
#include "link/fake_port_backend.h"

namespace velk {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST(DemoReceiverBackend, LooksLikeTheReceiver) {
  DemoReceiverBackend backend;
  EXPECT_EQ(backend.listPortNames(), std::vector<std::string>{"velk-demo"});
  auto port = backend.portByName("velk-demo");
  EXPECT_EQ(port->usbProduct(), std::optional<std::string>("TAVRIN"));
  EXPECT_TRUE(port->usbSerial());
  EXPECT_THROW(backend.portByName("/dev/ttyUSB0"), PortError);
}

TEST(DemoReceiverBackend, PlaysTheSceneInRealTimeNeverAhead) {
  const sim::SceneConfig scene;
  // The stream a replay of the same scene would see, with each chunk's delivery time.
  sim::SceneStream expected(scene);
  // Goes on to the first chunk at or after 600 ms, well past the 400 ms of reading below, so the
  // expected bytes do not run out first.
  std::vector<sim::TimedChunk> chunks;
  while (chunks.empty() || chunks.back().time < 600ms) chunks.push_back(*expected.next());

  DemoReceiverBackend backend(scene);
  auto port = backend.portByName("velk-demo");
  port->open();
  port->configure();
  const auto start = SteadyClock::now();
  Bytes received;
  while (SteadyClock::now() - start < 400ms) {
    ReadOutcome outcome = port->waitAndRead(50ms);
    ASSERT_FALSE(outcome.error);
    received.insert(received.end(), outcome.bytes.begin(), outcome.bytes.end());
    // Everything handed over so far was due by now.
    const auto elapsed = std::chrono::duration_cast<Micros>(SteadyClock::now() - start);
    // The clock is read after waitAndRead returns, so a slow test thread only raises the
    // allowance. A chunk stamped 200 ms but handed over at 190 ms would make received larger than
    // dueBytes.
    std::size_t dueBytes = 0;
    for (const auto& chunk : chunks) {
      if (chunk.time <= elapsed) dueBytes += chunk.bytes.size();
    }
    ASSERT_LE(received.size(), dueBytes);
  }
  Bytes stream;
  for (const auto& chunk : chunks)
    stream.insert(stream.end(), chunk.bytes.begin(), chunk.bytes.end());
  ASSERT_GT(received.size(), 0u);
  // Several cycles of 80 ms have come through, byte for byte as the simulator made them.
  std::size_t cycleTwoBytes = 0;
  for (const auto& chunk : chunks) {
    if (chunk.time < 160ms) cycleTwoBytes += chunk.bytes.size();
  }
  EXPECT_GE(received.size(), cycleTwoBytes);
  // This form of std::equal needs stream to be at least as long as received; the dueBytes
  // assertion in the loop has ensured that.
  EXPECT_TRUE(std::equal(received.begin(), received.end(), stream.begin()));
}

TEST(DemoReceiverBackend, AClosedPortEndsTheReader) {
  DemoReceiverBackend backend;
  auto port = backend.portByName("velk-demo");
  port->open();
  std::thread closer([&] {
    std::this_thread::sleep_for(30ms);
    port->close();
  });
  std::optional<std::string> error;
  // Scene data may arrive before the close, so reads repeat until one reports an error; the 5 s
  // limit ends the loop if none does.
  const auto start = SteadyClock::now();
  while (!error && SteadyClock::now() - start < 5s) error = port->waitAndRead(1s).error;
  // Joined before the first ASSERT, because returning early with a joinable thread would end the
  // process.
  closer.join();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "velk-demo: port closed");
  EXPECT_FALSE(port->isOpen());
  EXPECT_THROW(port->configure(), PortError);
}

TEST(CombinedPortBackend, ListsInBackendOrderAndRoutesNames) {
  test::FakePortBackend real;
  real.add("/dev/ttyUSB0");
  DemoReceiverBackend demo;
  CombinedPortBackend both({&real, &demo});
  EXPECT_EQ(both.listPortNames(), (std::vector<std::string>{"/dev/ttyUSB0", "velk-demo"}));
  EXPECT_EQ(both.portByName("/dev/ttyUSB0")->usbSerial(), std::optional<std::string>("SN0001"));
  EXPECT_EQ(both.portByName("velk-demo")->usbSerial(),
            std::optional<std::string>(DemoReceiverBackend::kUsbSerial));
  try {
    both.portByName("/dev/ttyUSB7");
    FAIL() << "an unknown name was found";
  } catch (const PortError& error) {
    EXPECT_STREQ(error.what(), "no port named /dev/ttyUSB7");
  }
  // The combined backend was given a pointer to real, so an error set now shows in its next
  // listing. One failing source fails the whole listing, even though demo could still answer.
  real.listError = "sp_list_ports: failed";
  EXPECT_THROW(both.listPortNames(), PortError);
}

}  // namespace
}  // namespace velk
