#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/replay.h"
#include "cli/replay_timing.h"
#include "core/capture/capture_stream.h"
#include "core/export/csv_export.h"
#include "core/export/replacing_file.h"

namespace velk::cli {
namespace {

constexpr const char* kReplayHelp =
    R"(usage: velk-cli replay CAPTURE --csv OUT [--chunk N] [--baud B] [--timing FILE]

Feeds a capture through the processor on a virtual clock and writes the whole measurement
table to OUT as CSV, exactly as the desktop export writes it.

  CAPTURE     a timed capture (as `velk --record` and `velk-cli simulate` write) or the raw
              bytes of the receiver's stream
  --csv OUT   the CSV file to write
  --chunk N   raw captures: bytes per chunk (default 64)
  --baud B    raw captures: the link's pace in baud, 10 bits per byte (default 9600)
  --timing FILE
              writes the process's CPU time to FILE each time the stream's clock passes a
              whole second, with the solver's minimisations so far and their time (benchmarks)

Timed captures are replayed at their recorded times; --chunk and --baud do not apply.
Diagnostic lines go to standard output. The same capture and options always give the same CSV.
OUT is written to a temporary file beside it and renamed into place once complete, so a
failed write leaves an older OUT as it was. OUT is checked before the replay starts.
Exit status: 0 on success (an empty table writes no file and leaves an older OUT as it was),
1 on a bad capture or an output that cannot be written, 2 on bad options (also when OUT is the
capture itself).
)";

// A whole number from 1 to the largest int64, in decimal digits only (no sign, no spaces): the
// chunk size and the baud rate accept every such value, so no range is left for surprises.
bool parsePositive(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');  // 19 digits fit in 64 bits
  }
  if (parsed == 0 || parsed > static_cast<std::uint64_t>(INT64_MAX)) return false;
  value = static_cast<std::int64_t>(parsed);
  return true;
}

constexpr const char* kPositiveRange = "a whole number from 1 to 9223372036854775807";

int usageError(const std::string& message) {
  std::cerr << "velk-cli replay: " << message << "\n(see velk-cli replay --help)\n";
  return 2;
}

// Prints a progress line on standard error once a replay has taken more than a second.
class ProgressLine {
 public:
  void update(std::uint64_t fed, std::optional<std::uint64_t> total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - started_ < std::chrono::seconds(1) ||
        now - lastPrint_ < std::chrono::milliseconds(500))
      return;
    lastPrint_ = now;
    printed_ = true;
    if (!total) {
      std::fprintf(stderr, "\rreplay: %llu bytes", static_cast<unsigned long long>(fed));
    } else {
      const double share =
          *total == 0 ? 100.0 : 100.0 * static_cast<double>(fed) / static_cast<double>(*total);
      std::fprintf(stderr, "\rreplay: %5.1f %% of %llu bytes", share,
                   static_cast<unsigned long long>(*total));
    }
    std::fflush(stderr);
  }
  ~ProgressLine() {
    if (printed_) std::fprintf(stderr, "\rreplay: 100.0 %%\n");
  }

 private:
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastPrint_{};
  bool printed_ = false;
};

}  // namespace

int runReplayCommand(const std::vector<std::string>& args) {
  std::string capturePath;
  std::string csvPath;
  std::string timingPath;
  ReplayOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      std::cout << kReplayHelp;
      return 0;
    } else if (arg == "--csv") {
      const std::string* v = value();
      if (v == nullptr) return usageError("--csv needs a file name");
      csvPath = *v;
    } else if (arg == "--chunk") {
      const std::string* v = value();
      std::int64_t chunk = 0;
      if (v == nullptr || !parsePositive(*v, chunk))
        return usageError(std::string("--chunk needs ") + kPositiveRange);
      options.chunk = static_cast<std::size_t>(chunk);
    } else if (arg == "--baud") {
      const std::string* v = value();
      if (v == nullptr || !parsePositive(*v, options.baud))
        return usageError(std::string("--baud needs ") + kPositiveRange);
    } else if (arg == "--timing") {
      const std::string* v = value();
      if (v == nullptr) return usageError("--timing needs a file name");
      timingPath = *v;
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (capturePath.empty()) {
      capturePath = arg;
    } else {
      return usageError("more than one capture given");
    }
  }
  if (capturePath.empty()) return usageError("no capture given");
  if (csvPath.empty()) return usageError("--csv OUT is required");

  {
    // Writing the table over the capture would destroy the input; compared as files, so that
    // links and other spellings of the same path are caught too.
    std::error_code ec;
    if (std::filesystem::equivalent(capturePath, csvPath, ec)) {
      return usageError("--csv " + csvPath + " is the capture itself");
    }
  }

  std::optional<CaptureStream> capture;
  try {
    capture.emplace(CaptureStream::open(capturePath));
  } catch (const std::exception& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";
    return 1;
  }

  try {
    // Found now rather than after a long replay.
    checkReplaceable(csvPath);
  } catch (const std::exception& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";  // names the path
    return 1;
  }

  std::optional<ReplayTimingFile> timing;
  if (!timingPath.empty()) {
    try {
      timing.emplace(timingPath);
    } catch (const std::exception& error) {
      std::cerr << "velk-cli replay: " << error.what() << "\n";
      return 1;
    }
    options.tick = [&timing](Micros streamTime, const SolveTally& solves, bool ended) {
      timing->tick(streamTime, solves, ended);
    };
  }

  StdoutDiagnostics diagnostics(/*flushEachLine=*/false);
  std::vector<MeasurementRow> rows;
  try {
    ProgressLine progress;
    rows = replayCapture(*capture, options, diagnostics,
                         [&](std::uint64_t fed, std::optional<std::uint64_t> total) {
                           progress.update(fed, total);
                         });
  } catch (const CaptureError& error) {
    // The input changed or broke while it was read; the checks at opening passed.
    std::cerr << "velk-cli replay: " << error.what() << "\n";
    return 1;
  }
  try {
    writeRowsToCsvFile(rows, csvPath, diagnostics);
  } catch (const std::exception& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";  // names the path
    return 1;
  }
  return 0;
}

}  // namespace velk::cli
