#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/capture/timed_capture_writer.h"
#include "core/protocol/encoders.h"
#include "core/replay/replay.h"

namespace velk::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSurveyStarted = "anchor survey ended: fewer than two anchors";

// A frame of a type nothing handles, exactly `length` bytes long: it only arms the timer.
Bytes fillerFrame(std::size_t length) {
  return encodeFrame(2, Bytes(length - 3, 0xEE));
}

InertialPacket accel(const std::string& device, int cycle) {
  InertialPacket data;
  data.deviceId = device;
  data.cycleId = cycle;
  for (int i = 0; i < 48; ++i) data.values.push_back(i * (i % 2 == 0 ? 1 : -1));
  return data;
}

TofFrameLayout ranging(IdBytes anchor, std::uint16_t cycle, IdBytes peer, IdBytes tag,
                       std::vector<std::uint16_t> tofs) {
  TofFrameLayout layout;
  layout.deviceId = anchor;
  layout.cycleId = cycle;
  layout.peerId = peer;
  layout.a2aSignal = 0x21;
  layout.a2aTofs = {500, 501, 502, 503};
  TofGroupLayout group;
  group.valuesPerTag = static_cast<std::uint8_t>(tofs.size());
  group.entries.push_back(TofEntryLayout{tag, 0x43, std::move(tofs)});
  layout.groups.push_back(group);
  return layout;
}

// A CSV line of the 42 columns with the given fields filled and the others empty.
std::string csvLine(const std::vector<std::pair<int, std::string>>& fields) {
  std::vector<std::string> columns(42);
  for (const auto& [index, text] : fields) columns[static_cast<std::size_t>(index)] = text;
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) line += (i ? "," : "") + columns[i];
  return line;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velk-replay-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path write(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir;
};

TEST(RawChunkTime, ComesFromTheRunningByteCount) {
  EXPECT_EQ(rawChunkTimeMicros(14'400, 9600), 15'000'000);
  EXPECT_EQ(rawChunkTimeMicros(64, 9600), 66'666);  // floor
  EXPECT_EQ(rawChunkTimeMicros(1, 115200), 86);
}

// The timer armed by the first chunk's pass is due 15 s later; the chunk that ends 14 400 bytes
// after it is handled exactly then, and a tie fires.
TEST(ReplayTimers, RawCaptureFiresTheSurveyTimerOnTheExactTie) {
  for (std::size_t chunks : {225u, 226u}) {
    Capture capture;
    capture.kind = CaptureKind::Raw;
    for (std::size_t i = 0; i < chunks; ++i) {
      const Bytes frame = fillerFrame(64);
      capture.raw.insert(capture.raw.end(), frame.begin(), frame.end());
    }
    CapturedDiagnostics diagnostics;
    ReplayOptions options;
    options.chunk = 64;
    options.baud = 9600;
    replayCapture(capture, options, diagnostics);
    EXPECT_EQ(diagnostics.contains(kSurveyStarted), chunks == 226u) << chunks << " chunks";
  }
}

TEST(ReplayTimers, TimedCaptureFiresTheSurveyTimerOnARecordExactlyFifteenSecondsLater) {
  for (std::int64_t second : {15'000'000 + 999, 15'000'000 + 1000}) {
    Capture capture;
    capture.kind = CaptureKind::Timed;
    capture.records.push_back(TimedRecord{Micros{1000}, fillerFrame(8)});
    capture.records.push_back(TimedRecord{Micros{second}, fillerFrame(8)});
    CapturedDiagnostics diagnostics;
    replayCapture(capture, ReplayOptions{}, diagnostics);
    EXPECT_EQ(diagnostics.contains(kSurveyStarted), second == 15'001'000) << second;
  }
}

// Frames built by the encoders go through the whole chain and come out as CSV rows.
TEST_F(ReplayTest, EncodedFramesBecomeTheExpectedCsvRows) {
  const IdBytes a1{0xA1, 0, 1}, a2{0xA1, 0, 2}, t1{0x7E, 0, 1};
  std::vector<TimedRecord> records;
  std::int64_t time = 0;
  auto add = [&](const Bytes& frame) {
    records.push_back(TimedRecord{Micros{time += 5000}, frame});
  };
  add(encodeImuFrame(5, accel("7E0001", 1)));
  add(encodeTofFrame(ranging(a1, 1, a2, t1, {1000, 1001, 1002, 1003})));
  add(encodeTofFrame(ranging(a2, 1, a1, t1, {2000, 2001, 2002, 2003})));
  add(encodeTofFrame(ranging(a1, 2, a2, t1, {1100, 1101, 1102, 1103})));  // commits cycle 1
  const fs::path capture = write("frames.cap", encodeTimedCapture(records));
  const fs::path csv = dir / "out.csv";

  ASSERT_EQ(runReplayCommand({capture.string(), "--csv", csv.string()}), 0);
  const std::string text = readFile(csv);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));

  ASSERT_EQ(lines.size(), 1u + 2u + 16u);  // header, two anchor-to-anchor rows, 16 period rows
  EXPECT_EQ(lines[0],
            "id,cycleId,periodId,did,ax,ay,az,gx,gy,gz,mx,my,mz,dida2a,tof1,tof2,tof3,tof4,tof5,"
            "tof6,tof7,tof8,tof9,tof10,tof11,tof12,tof13,tof14,arrsi,trssi,qf,xu,yu,zu,x,y,z,speed,"
            "spin,class_,params,misc");
  // The accelerometer frame opened the cycle, so both ranging packets took the same-cycle path:
  // each anchor-to-anchor row went to the front, the later one first.
  // An anchor-to-anchor row: the block's four values in tof1, tof2, tof7, tof8, signal 0x21.
  auto a2aLine = [](const char* id, const char* did, const char* dida2a) {
    return csvLine({{0, id},
                    {1, "1"},
                    {3, did},
                    {13, dida2a},
                    {14, "500"},
                    {15, "501"},
                    {20, "502"},
                    {21, "503"},
                    {28, "1"},
                    {29, "2"}});
  };
  EXPECT_EQ(lines[1], a2aLine("1", "A10001", "A10002"));
  EXPECT_EQ(lines[2], a2aLine("2", "A10002", "A10001"));
  EXPECT_EQ(lines[3], csvLine({{0, "3"},
                               {1, "1"},
                               {2, "0"},
                               {3, "7E0001"},
                               {4, "0"},
                               {5, "-1"},
                               {6, "2"},
                               {13, "A10001"},
                               {14, "1000"},
                               {15, "1001"},
                               {16, "1002"},
                               {17, "1003"},
                               {28, "4"},
                               {29, "3"}}));
  EXPECT_EQ(lines[4], csvLine({{0, "4"},
                               {1, "1"},
                               {2, "1"},
                               {3, "7E0001"},
                               {4, "-3"},
                               {5, "4"},
                               {6, "-5"},
                               {13, "A10002"},
                               {14, "2000"},
                               {15, "2001"},
                               {16, "2002"},
                               {17, "2003"},
                               {28, "4"},
                               {29, "3"}}));
  EXPECT_EQ(
      lines[18],
      csvLine({{0, "18"}, {1, "1"}, {2, "15"}, {3, "7E0001"}, {4, "-45"}, {5, "46"}, {6, "-47"}}));
}

TEST_F(ReplayTest, SameCaptureGivesByteIdenticalCsv) {
  std::vector<TimedRecord> records;
  const IdBytes a1{0xA1, 0, 1}, a2{0xA1, 0, 2}, t1{0x7E, 0, 1};
  for (int cycle = 1; cycle <= 30; ++cycle) {
    const auto base = static_cast<std::int64_t>(cycle) * 80'000;
    records.push_back({Micros{base}, encodeImuFrame(5, accel("7E0001", cycle))});
    records.push_back(
        {Micros{base + 5000}, encodeTofFrame(ranging(a1, static_cast<std::uint16_t>(cycle), a2, t1,
                                                     {static_cast<std::uint16_t>(1000 + cycle)}))});
  }
  const fs::path capture = write("run.cap", encodeTimedCapture(records));
  ASSERT_EQ(runReplayCommand({capture.string(), "--csv", (dir / "a.csv").string()}), 0);
  ASSERT_EQ(runReplayCommand({capture.string(), "--csv", (dir / "b.csv").string()}), 0);
  const std::string a = readFile(dir / "a.csv");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, readFile(dir / "b.csv"));
}

TEST_F(ReplayTest, ErrorsAreClearAndNonZero) {
  EXPECT_EQ(runReplayCommand({(dir / "missing.cap").string(), "--csv", (dir / "x.csv").string()}),
            1);
  // A magic cut short: meant to be timed, holding not even its header.
  const Bytes truncated(kTimedCaptureMagic.begin(), kTimedCaptureMagic.begin() + 5);
  EXPECT_EQ(
      runReplayCommand({write("cut.cap", truncated).string(), "--csv", (dir / "x.csv").string()}),
      1);
  EXPECT_EQ(runReplayCommand({"only-capture"}), 2);
  EXPECT_EQ(runReplayCommand({"c", "--csv", "o", "--chunk", "0"}), 2);

  std::vector<TimedRecord> records{{Micros{0}, encodeImuFrame(5, accel("7E0001", 1))},
                                   {Micros{10}, encodeImuFrame(5, accel("7E0001", 2))}};
  const fs::path capture = write("ok.cap", encodeTimedCapture(records));
  EXPECT_EQ(runReplayCommand({capture.string(), "--csv", (dir / "no-such-dir" / "x.csv").string()}),
            1);
}

// Record times at the very end of the clock's range: the survey timer armed 16 s before the end
// fires, the ones armed later would fall due past the end and never fire, and nothing overflows
// (the sanitizer build checks the arithmetic). Shifting every record by the same amount changes
// nothing in the table.
TEST_F(ReplayTest, RecordTimesAtTheEndOfTheClockReplayWithoutOverflow) {
  auto capture = [](std::int64_t shift) {
    std::vector<TimedRecord> records;
    const std::int64_t times[] = {0, 15'000'000, 16'000'000, 16'000'000};
    for (int i = 0; i < 4; ++i) {
      records.push_back({Micros{times[i] + shift}, encodeImuFrame(5, accel("7E0001", i + 1))});
    }
    return records;
  };
  const std::int64_t shift = Micros::max().count() - 16'000'000;
  std::string tables[2];
  for (const std::int64_t offset : {std::int64_t{0}, shift}) {
    const fs::path file = write("late.cap", encodeTimedCapture(capture(offset)));
    const fs::path csv = dir / "late.csv";
    ASSERT_EQ(runReplayCommand({file.string(), "--csv", csv.string()}), 0);
    tables[offset == 0 ? 0 : 1] = readFile(csv);
  }
  EXPECT_FALSE(tables[0].empty());
  EXPECT_EQ(tables[1], tables[0]);

  Capture late;
  late.kind = CaptureKind::Timed;
  late.records = capture(shift);
  CapturedDiagnostics diagnostics;
  replayCapture(late, ReplayOptions{}, diagnostics);
  const std::vector<std::string> lines = diagnostics.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find(kSurveyStarted) == 0; }),
            1);
}

// Chunk sizes and rates at both ends of what the options accept replay like any other; values
// outside them are refused as bad options.
TEST_F(ReplayTest, ChunkAndBaudExtremes) {
  Bytes raw;
  for (int cycle = 1; cycle <= 4; ++cycle) {
    const Bytes frame = encodeImuFrame(5, accel("7E0001", cycle));
    raw.insert(raw.end(), frame.begin(), frame.end());
  }
  const fs::path capture = write("raw.bin", raw);
  const std::string max = "9223372036854775807";
  std::string reference;
  for (const auto& [chunk, baud] : std::vector<std::pair<std::string, std::string>>{
           {"64", "9600"}, {"1", "1"}, {max, max}, {"1", max}, {max, "1"}}) {
    const fs::path csv = dir / ("c" + chunk + "b" + baud + ".csv");
    ASSERT_EQ(runReplayCommand(
                  {capture.string(), "--csv", csv.string(), "--chunk", chunk, "--baud", baud}),
              0)
        << chunk << " " << baud;
    // Without ranging the rows do not depend on the pace: every run gives the same table.
    if (reference.empty()) reference = readFile(csv);
    EXPECT_EQ(readFile(csv), reference) << chunk << " " << baud;
  }
  EXPECT_FALSE(reference.empty());
  for (const std::string bad :
       {"0", "-1", "9223372036854775808", "99999999999999999999", "1e3", " 5", "+5", ""}) {
    EXPECT_EQ(
        runReplayCommand({capture.string(), "--csv", (dir / "x.csv").string(), "--chunk", bad}), 2)
        << bad;
    EXPECT_EQ(
        runReplayCommand({capture.string(), "--csv", (dir / "x.csv").string(), "--baud", bad}), 2)
        << bad;
  }
}

TEST(RawChunkTime, ExactAtEveryRateAndSaturatesAtTheClockEnd) {
  const std::int64_t end = Micros::max().count();
  EXPECT_EQ(rawChunkTimeMicros(1, end), 0);
  EXPECT_EQ(rawChunkTimeMicros(UINT64_MAX, end), 20'000'000);
  EXPECT_EQ(rawChunkTimeMicros(UINT64_MAX, 1), end);
  EXPECT_EQ(rawChunkTimeMicros(922'337'203'685ull, 1), 9'223'372'036'850'000'000);
  EXPECT_EQ(rawChunkTimeMicros(922'337'203'686ull, 1), end);
  // A rate beyond what used to fit the per-byte product still divides exactly.
  EXPECT_EQ(rawChunkTimeMicros(3'000'000'000'000ull, 2'000'000'000'000), 15'000'000);
}

TEST_F(ReplayTest, EmptyTableWritesNoFileAndSucceeds) {
  const fs::path capture = write("empty.cap", fillerFrame(8));
  const fs::path csv = dir / "empty.csv";
  EXPECT_EQ(runReplayCommand({capture.string(), "--csv", csv.string()}), 0);
  EXPECT_FALSE(fs::exists(csv));

  // An older file at the path is left alone, and the output says so.
  std::ofstream(csv) << "an older table";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(runReplayCommand({capture.string(), "--csv", csv.string()}), 0);
  std::cout.flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Data list is empty.\nNo file was written: whatever was at " + csv.string() +
                     " was left as it was.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(readFile(csv), "an older table");
}

// The capture named as the output, however it is spelt, is refused as a bad option and left
// untouched.
TEST_F(ReplayTest, TheCaptureItselfIsNeverTheOutput) {
  const Bytes content = encodeTimedCapture({{Micros{0}, encodeImuFrame(5, accel("7E0001", 1))},
                                            {Micros{10}, encodeImuFrame(5, accel("7E0001", 2))}});
  const fs::path capture = write("run.cap", content);
  fs::create_symlink(capture, dir / "link.cap");
  fs::create_hard_link(capture, dir / "hard.cap");
  fs::create_directories(dir / "sub");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir / "sub");
  for (const std::string& out :
       {capture.string(), (dir / "link.cap").string(), (dir / "hard.cap").string(),
        std::string("../run.cap"), (dir / "sub" / ".." / "run.cap").string()}) {
    EXPECT_EQ(runReplayCommand({capture.string(), "--csv", out}), 2) << out;
    EXPECT_EQ(runReplayCommand({"../link.cap", "--csv", out}), 2) << out;
  }
  fs::current_path(cwd);
  const std::string after = readFile(capture);
  EXPECT_EQ(after, std::string(content.begin(), content.end()));
}

// An output that cannot be written is found before the replay starts: no diagnostic line of the
// replay is printed.
TEST_F(ReplayTest, AnUnwritableOutputIsFoundBeforeTheReplay) {
  std::vector<TimedRecord> records{{Micros{0}, fillerFrame(8)},
                                   {Micros{20'000'000}, fillerFrame(8)}};
  const fs::path capture = write("ok.cap", encodeTimedCapture(records));
  fs::create_directories(dir / "taken.csv");
  // A directory is no output at all (a usage error); a missing one cannot be written.
  for (const auto& [out, status] :
       {std::pair{dir / "no-such-dir" / "x.csv", 1}, std::pair{dir / "taken.csv", 2}}) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runReplayCommand({capture.string(), "--csv", out.string()}), status) << out;
    std::cout.flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << out;
  }
  // A replay that does print when the output is fine.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(runReplayCommand({capture.string(), "--csv", (dir / "fine.csv").string()}), 0);
  std::cout.flush();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(kSurveyStarted), std::string::npos);
}

}  // namespace
}  // namespace velk::cli
