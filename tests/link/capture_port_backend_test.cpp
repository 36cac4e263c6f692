/*
 * Plays capture files through CapturePortBackend as if they came from a serial port, and checks
 * timing, closing and refusal. Each test writes its own temporary file, builds a backend on it
 * and, where the file is playable, takes the port by the file's path and opens it before reading.
 * The timing checks run against the real steady clock, so they take real time and leave margins
 * for a slow machine.
 */
#include "link/capture_port_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/capture/timed_capture_writer.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A capture file of the test's own, removed with it.
class CaptureFile {
 public:
  // The process id and test name keep tests running in parallel apart. Two of these alive in one
  // test would share a path, and the first destroyed would remove the other's file.
  explicit CaptureFile(const Bytes& contents)
      : path_(fs::temp_directory_path() /
              ("velk-capture-port-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // The stream is local, so it is flushed and closed before anyone can ask for the path.
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(contents.data()),
              static_cast<std::streamsize>(contents.size()));
  }
  ~CaptureFile() { fs::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// Records at 0, 150 and 300 ms.
const std::vector<TimedRecord> kRecords = {
    {Micros{0}, {0x01, 0x02}}, {Micros{150'000}, {0x03}}, {Micros{300'000}, {0x04, 0x05, 0x06}}};

struct Notes {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The returned function keeps a pointer to this object, so Notes must outlive the backend; the
  // tests declare it first.
  CapturePortBackend::Note note() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
};

TEST(CapturePortBackend, DeliversEachRecordAtItsTimeThenStaysQuietAndSaysSoOnce) {
  const CaptureFile file(encodeTimedCapture(kRecords));
  Notes notes;
  CapturePortBackend backend(file.path(), notes.note());
  EXPECT_EQ(backend.listPortNames(), std::vector<std::string>{file.path()});
  EXPECT_THROW(backend.portByName("/dev/ttyUSB0"), PortError);
  auto port = backend.portByName(file.path());
  EXPECT_EQ(port->usbProduct(), std::optional<std::string>(kReceiverProduct));
  port->open();
  port->configure();
  const auto start = SteadyClock::now();
  Bytes received;
  // The last record is due at 300 ms, which leaves 200 ms for late delivery.
  while (SteadyClock::now() - start < 500ms) {
    ReadOutcome outcome = port->waitAndRead(40ms);
    ASSERT_FALSE(outcome.error);
    received.insert(received.end(), outcome.bytes.begin(), outcome.bytes.end());
    // Never a byte before its time.
    const auto elapsed = std::chrono::duration_cast<Micros>(SteadyClock::now() - start);
    // Time is taken after the read, so a record falling due during the wait counts. At 160 ms the
    // first two records are due: 2 + 1 = 3 bytes at most.
    std::size_t due = 0;
    for (const TimedRecord& record : kRecords)
      if (record.time <= elapsed) due += record.bytes.size();
    ASSERT_LE(received.size(), due);
  }
  // Every byte, in order, once its time has passed.
  EXPECT_EQ(received, (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  // Quiet from the end on, said once.
  EXPECT_TRUE(port->waitAndRead(30ms).bytes.empty());
  // A second quiet wait would show a note that is repeated on each read.
  EXPECT_TRUE(port->waitAndRead(30ms).bytes.empty());
  std::lock_guard lock(notes.mutex);
  ASSERT_EQ(notes.lines.size(), 1u);
  EXPECT_NE(notes.lines[0].find("end of the capture"), std::string::npos);
}

TEST(CapturePortBackend, ACloseDuringAWaitEndsTheWait) {
  // The only record is due after 60 s and the wait lasts 10 s, so a return within 5 s can only
  // come from the close.
  const CaptureFile file(encodeTimedCapture({{Micros{60'000'000}, {0x01}}}));
  Notes notes;
  CapturePortBackend backend(file.path(), notes.note());
  auto port = backend.portByName(file.path());
  port->open();
  std::optional<ReadOutcome> outcome;
  const auto start = SteadyClock::now();
  std::thread reader([&] { outcome = port->waitAndRead(10s); });
  // Gives the reader time to be inside the wait before the port closes.
  std::this_thread::sleep_for(50ms);
  port->close();
  // Joining first makes the reader's write to outcome visible here without a lock.
  reader.join();
  EXPECT_LT(SteadyClock::now() - start, 5s);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->error);
  EXPECT_TRUE(outcome->bytes.empty());
}

// What cannot be played is refused when the backend is made, naming the file.
TEST(CapturePortBackend, RefusesWhatItCannotPlay) {
  struct Case {
    const char* what;
    std::optional<Bytes> contents;  // absent: no file at all
    const char* says;
  };
  // Starts with the timed magic, so what is wrong lies in the bytes after it.
  Bytes damaged(kTimedCaptureMagic.begin(), kTimedCaptureMagic.end());
  damaged.insert(damaged.end(), 40, 0xff);
  const Case cases[] = {
      {"absent", std::nullopt, ""},
      {"damaged", damaged, ""},
      {"raw", Bytes{0x55, 0x01, 0x02}, "raw capture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made afresh for each case, so its file is gone before the next case writes to the same path.
    std::optional<CaptureFile> file;
    std::string path = "/nonexistent/velk-capture.cap";
    if (c.contents) {
      file.emplace(*c.contents);
      path = file->path();
    }
    try {
      // Construction alone must throw; no port is asked for.
      CapturePortBackend backend(path, {});
      ADD_FAILURE() << "played";
    } catch (const PortError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace velk
