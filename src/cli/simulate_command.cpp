/*
 * Writes the byte stream of a simulated receiver to one file and its ground truth to another.
 * runSimulateCommand has the options fill a scene configuration, the building settings and the
 * output paths, then checks what no single option can judge: the two paths, the number of cycles
 * and the scene as a whole. Only then does writeSimulation open the files, pull chunks from the
 * scene stream and write each one, along with the truth that is ready by then. A stop signal or a
 * failed write removes both files, so a half result is not left behind.
 */
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/session_paths.h"
#include "cli/stop_signals.h"
#include "cli/usage_error.h"
#include "core/capture/timed_capture_writer.h"
#include "core/export/output_paths.h"
#include "sim/scene_stream.h"
#include "sim/truth_json.h"

namespace velk::cli {
namespace {

constexpr std::int64_t kDefaultCycles = 750;  // 60 s at 80 ms: the survey runs at 15 s
// Compared after the parse, because numberOption checks only that the text is a number. At the
// default 80 ms a cycle this is 8,000,000 s of scene time, about 92 days.
constexpr std::int64_t kMaxCycles = 100'000'000;

constexpr const char* kSimulateSummary =
    R"(Simulates an installation - fixed anchors and tags carried by people walking about a room -
and writes the byte stream its receiver would send, with the ground truth beside it.)";

// The figures follow from others: 9600 baud at ten bits a byte is 960 bytes a second, and 143, 130
// and 129 are 128 plus 15, 2 and 1, the numbers of SIGTERM, SIGINT and SIGHUP.
constexpr const char* kSimulateNotes =
    R"(A raw capture has no times: `velk-cli replay` feeds it at the baud's pace (9600 baud by default,
960 bytes a second), much slower than the simulated receiver delivers it. That stretches the
scene's time, so the replay's clock no longer matches the truth's, and the survey and the
smoothing see fewer cycles per second. Use the timed capture for anything compared with truth.

Neither output is ever a named pipe (FIFO), a device, a socket, a directory, a velk session or
an SQLite database another process has open: each is refused with exit 2 before anything is
written.
Exit status: 0 on success, 1 when an output cannot be written, 2 on bad options (also an output
refused as above), 128 + the signal's number (143, 130, 129) when SIGTERM, SIGINT or SIGHUP
stopped it: the two outputs, half written, are then removed.
)";

int usageError(const std::string& message) {
  return commandUsageError("simulate", message);
}

// Parses into a temporary and assigns only when the whole text was one number, so a refused value
// leaves the target's default in place. "12ms" stops before the end and is refused, as is "2.5"
// for a whole-number target, and a number too large for the type comes back as an error.
template <typename Number>
bool parseNumber(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  Number parsed{};
  const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (ec != std::errc() || ptr != end || text.empty()) return false;
  value = parsed;
  return true;
}

// Declares an option whose value is a number of the target's type.
template <typename Number>
void numberOption(CommandLine& line, const std::string& name, const std::string& valueName,
                  const std::string& help, const std::string& what, Number& target) {
  // The strings are copied because the callback runs after this function has returned. The target
  // is held by reference and must live until the parse is over. Only the form of the number is
  // checked here, not the range that `what` describes.
  line.option(name, valueName, help, what,
              [name, what, &target](const std::string& value) -> std::optional<std::string> {
                if (!parseNumber(value, target)) return notAValue(name, what, value);
                return std::nullopt;
              });
}

// Declares an option whose value is two numbers, MIN:MAX.
void rangeOption(CommandLine& line, const std::string& name, const std::string& help,
                 const std::string& what, double& low, double& high) {
  // Both halves are parsed before either is stored, so a bad MAX does not leave a new MIN behind.
  // "1:4" gives 1 and 4. "1:" fails on its empty second half, and "1:4:5" fails because everything
  // after the first colon must be one number. Which of the two is larger is not compared here.
  line.option(name, "MIN:MAX", help, what,
              [name, what, &low, &high](const std::string& value) -> std::optional<std::string> {
                const auto colon = value.find(':');
                double a = 0.0;
                double b = 0.0;
                if (colon == std::string::npos || !parseNumber(value.substr(0, colon), a) ||
                    !parseNumber(value.substr(colon + 1), b))
                  return notAValue(name, what, value);
                low = a;
                high = b;
                return std::nullopt;
              });
}

// Opens an output file, or says why it cannot.
std::optional<std::string> openOutput(std::ofstream& out, const std::string& path) {
  // Opening empties a file that already exists, so every check that can refuse the path has to
  // come earlier.
  out.open(path, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write '" + path + "': " + std::generic_category().message(errno);
  return std::nullopt;
}

// The building model's options. Scenes without them keep today's heights, so that a capture
// simulated before the model existed is simulated again byte for byte.
struct Building {
  // Set by --building alone; the options for heights switch the building on by being present,
  // which applyTo works out.
  bool on = false;
  // Optional, so that a height the user gave can be told from none, including one equal to the
  // default.
  std::optional<double> anchorHeightMm;
  std::optional<double> tagHeightMm;
  std::vector<double> tagHeightsMm;
  bool perTag = false;

  // Any one of the four settings switches on the whole building. `--tag-height-mm 1200` alone
  // gives tags at 1200 mm, anchors at 2500 mm and episodes on the links between anchors. With none
  // of them the configuration is left untouched. It must run after the parse, since the result
  // depends on several options together.
  void applyTo(sim::SceneConfig& config) const {
    if (!on && !anchorHeightMm && !tagHeightMm && !perTag) return;
    config.anchorHeightMm = anchorHeightMm.value_or(kBuildingAnchorHeightMm);
    config.tagHeightMm = tagHeightMm.value_or(kBuildingTagHeightMm);
    config.tagHeightsMm = tagHeightsMm;
    config.anchorLinkEpisodes = true;
  }
  static constexpr double kBuildingAnchorHeightMm = 2500.0;  // on the walls, above the doors
  static constexpr double kBuildingTagHeightMm = 1000.0;     // at a walker's waist
};

struct Outputs {
  std::string capturePath;
  std::string truthPath;
  bool raw = false;
};

// Half-written outputs would pass for a short simulation; better none at all.
void removeOutputs(const Outputs& outputs) {
  // Errors are ignored so that a failure on the first file does not keep the second from being
  // tried; the callers report the failure or the signal themselves.
  std::error_code ignored;
  std::filesystem::remove(outputs.capturePath, ignored);
  std::filesystem::remove(outputs.truthPath, ignored);
}

// Writes both files, chunk by chunk and cycle by cycle.
int writeSimulation(const sim::SceneConfig& config, std::int64_t cycles, const Outputs& outputs) {
  // Before the outputs exist, so that no signal can leave them half written.
  const StopSignals stopSignals;
  std::ofstream capture;
  std::ofstream truth;
  // The truth file has not been touched at this point, so there is nothing of it to take back.
  if (auto problem = openOutput(capture, outputs.capturePath)) {
    std::cerr << "velk-cli simulate: " << *problem << "\n";
    return 1;
  }
  // The capture has been created or emptied by now, so it is closed and removed instead of being
  // left as an empty result.
  if (auto problem = openOutput(truth, outputs.truthPath)) {
    std::cerr << "velk-cli simulate: " << *problem << "\n";
    capture.close();
    removeOutputs(outputs);
    return 1;
  }

  sim::SceneStream stream(config, cycles);
  // The writer takes the stream's scene, so the stream has to be built first.
  sim::TruthJsonWriter truthWriter(truth, stream.scene());
  // Stays empty for a raw capture; the loop tests it to choose between timed records and bare
  // bytes.
  std::optional<TimedCaptureWriter> timed;
  if (!outputs.raw) timed.emplace(capture);
  std::uint64_t bytes = 0;
  while (auto chunk = stream.next()) {
    // Looked at once per chunk, so a signal takes effect between two chunks and not in the middle
    // of writing one. Both files are closed before they are removed.
    if (const int signal = StopSignals::stopSignal()) {
      capture.close();
      truth.close();
      removeOutputs(outputs);
      std::cerr << "velk-cli simulate: stopped by a signal; the outputs were removed\n";
      return stoppedStatus(signal);
    }
    if (timed) {
      timed->write(chunk->time, chunk->bytes);
    } else {
      capture.write(reinterpret_cast<const char*>(chunk->bytes.data()),
                    static_cast<std::streamsize>(chunk->bytes.size()));
    }
    // Counts the bytes the receiver would send, which is not the size of a timed capture, since
    // that holds delivery times as well.
    bytes += chunk->bytes.size();
    // Taken after every chunk, so the truth is written while the simulation goes on instead of
    // being gathered until its end.
    for (const sim::CycleTruth& cycle : stream.takeTruth()) truthWriter.addCycle(cycle);
    // A failed write only ends the loop here. The streams keep their failed state through the
    // closing below, and the check after it reports the file and sets the exit status.
    if (!capture || !truth) break;
  }
  // Writes the end of the JSON, so it must come before the file is closed.
  truthWriter.finish();
  // Closing flushes what is still buffered, so a full disk may show only now. That is why the
  // streams are checked after closing and not before.
  capture.close();
  truth.close();

  // Checks the capture first and then the truth. One failed file is enough to remove both, since
  // neither is of use without the other. Inside this loop `stream` names the output file, not the
  // scene stream above.
  for (auto [stream, path] :
       {std::pair{&capture, &outputs.capturePath}, std::pair{&truth, &outputs.truthPath}}) {
    if (stream->fail()) {
      std::cerr << "velk-cli simulate: cannot write '" << *path << "': writing failed\n";
      removeOutputs(outputs);
      return 1;
    }
  }
  std::cout << "simulated " << cycles << " cycles of " << config.anchorCount << " anchors and "
            << config.tagCount << " tags: " << bytes << " bytes to '" << outputs.capturePath
            << "' (" << (outputs.raw ? "raw" : "timed") << "), truth to '" << outputs.truthPath
            << "'\n";
  return 0;
}

}  // namespace

int runSimulateCommand(const std::vector<std::string>& args) {
  // The scene's defaults come from this object, and an option that is not given leaves them as
  // they are. The help texts below repeat those defaults in words and have to be changed along
  // with them.
  sim::SceneConfig config;
  std::int64_t cycles = kDefaultCycles;
  Outputs outputs;
  // The room options write to these two locals, which are copied back after the parse. Starting
  // from the configuration's own values keeps its defaults when an option is absent.
  double roomWidth = config.roomWidthMm;
  double roomDepth = config.roomDepthMm;
  Building building;

  CommandLine line("simulate", "velk-cli simulate --out CAPTURE --truth TRUTH.json [options]",
                   kSimulateSummary);
  line.fileOption("--out", "CAPTURE", outputs.capturePath,
                  "the capture to write: timed (each chunk with its delivery time)");
  line.require("--out");
  line.fileOption("--truth", "TRUTH.json", outputs.truthPath,
                  "the ground truth: anchors as placed and in the surveyed frame, every tag's "
                  "true position at each period of each cycle (docs/truth-format.md)");
  line.require("--truth");
  // Shared by the length options, so that their help and their error messages use the same words.
  constexpr const char* kLength = "a length in millimetres";
  numberOption(line, "--anchors", "N", "anchors, 2 to 16 (default 6)",
               "a whole number from 2 to 16", config.anchorCount);
  numberOption(line, "--tags", "M", "tags, 0 to 32 (default 3)", "a whole number from 0 to 32",
               config.tagCount);
  // A count outside 0 to kMaxCycles still passes the parse and is refused further down.
  numberOption(line, "--cycles", "C", "cycles to simulate (default 750, one minute at 80 ms)",
               "a whole number of cycles", cycles);
  numberOption(line, "--cycle-ms", "T", "length of a cycle of 16 periods, in ms (default 80)",
               "a whole number of milliseconds", config.cycleMs);
  numberOption(line, "--seed", "S", "seed of every random draw (default 1); same seed, same files",
               "a whole number from 0 to 18446744073709551615", config.seed);
  numberOption(line, "--noise-mm", "SIGMA", "standard deviation of the ranging noise (default 20)",
               kLength, config.noiseMm);
  numberOption(line, "--nlos-rate", "R",
               "share of ranging values taking a longer, reflected path (default 0)",
               "a share from 0 to 1", config.nlosRate);
  numberOption(line, "--nlos-bias-mm", "B",
               "mean extra length of such a value (default 1500; spread 0.5 B to 1.5 B)", kLength,
               config.nlosBiasMm);
  numberOption(line, "--nlos-min-mm", "L",
               "with --nlos-max-mm: the extra length is drawn evenly from L to H", kLength,
               config.nlosMinMm);
  numberOption(line, "--nlos-max-mm", "H",
               "instead (a reflection round a wall or a body: 300 to 1500)", kLength,
               config.nlosMaxMm);
  numberOption(line, "--nlos-episodes-per-s", "R",
               "blockages that last: each anchor-tag link starts an episode at this rate per "
               "second (default 0); every value of the link reads long by one extra length while "
               "it lasts",
               "a rate per second", config.nlosEpisodesPerS);
  rangeOption(line, "--nlos-episode-s", "an episode's duration, drawn evenly (default 1:4)",
              "two durations MIN:MAX in s", config.nlosEpisodeMinS, config.nlosEpisodeMaxS);
  rangeOption(line, "--nlos-episode-mm",
              "an episode's extra length, drawn evenly (default 300:1500)",
              "two lengths MIN:MAX in mm", config.nlosEpisodeMinMm, config.nlosEpisodeMaxMm);
  numberOption(line, "--drop-rate", "R", "share of tag entries an anchor misses (default 0)",
               "a share from 0 to 1", config.dropRate);
  numberOption(line, "--height-spread-mm", "H",
               "spread of the anchors' mounting heights (default 0: all level)", kLength,
               config.anchorHeightSpreadMm);
  // Sets only the flag; the heights and the episodes it promises are put into the scene by
  // Building::applyTo after the parse.
  line.flag("--building", building.on,
            "a building rather than one level: anchors mounted at 2500 mm, tags carried at "
            "1000 mm, blockage episodes on the anchors' links to each other too (implied by the "
            "three options below)");
  // Not a numberOption, because the target is an optional: storing a value also records that the
  // option was given, and that alone switches the building on.
  line.option("--anchor-height-mm", "H",
              "the anchors' mounting height (default 2500 in a building; without the building "
              "1100, the tags at the same height)",
              kLength, [&building](const std::string& value) -> std::optional<std::string> {
                double height = 0.0;
                if (!parseNumber(value, height))
                  return notAValue("--anchor-height-mm", kLength, value);
                building.anchorHeightMm = height;
                return std::nullopt;
              });
  line.option("--tag-height-mm", "H", "the tags' carrying height (default 1000 in a building)",
              kLength, [&building](const std::string& value) -> std::optional<std::string> {
                double height = 0.0;
                if (!parseNumber(value, height))
                  return notAValue("--tag-height-mm", kLength, value);
                building.tagHeightMm = height;
                return std::nullopt;
              });
  line.option("--tag-heights-mm", "H1,H2,...",
              "the first tags' own carrying heights, in tag order; the others carry theirs at "
              "--tag-height-mm",
              "lengths in millimetres, separated by commas",
              [&building](const std::string& value) -> std::optional<std::string> {
                // Starts afresh, so a second --tag-heights-mm replaces the first list instead of
                // adding to it.
                building.tagHeightsMm.clear();
                std::size_t start = 0;
                for (;;) {
                  // For "1000,1200" the first comma is at 4, so the piece is "1000" and the next
                  // start is 5. No further comma is found then, the length becomes a huge number
                  // that substr cuts to the end of the text, and the piece is "1200". A trailing
                  // comma leaves an empty last piece, which parseNumber refuses.
                  const std::size_t comma = value.find(',', start);
                  double height = 0.0;
                  if (!parseNumber(value.substr(start, comma - start), height))
                    return notAValue("--tag-heights-mm",
                                     "lengths in millimetres, separated by "
                                     "commas",
                                     value);
                  building.tagHeightsMm.push_back(height);
                  if (comma == std::string::npos) break;
                  start = comma + 1;
                }
                // Set only once the whole list has been read; it makes applyTo switch the building
                // on even when no other building option is given.
                building.perTag = true;
                return std::nullopt;
              });
  numberOption(line, "--noise-per-m-mm", "K",
               "the ranging noise grows by K mm of standard deviation per metre of distance "
               "(default 0)",
               kLength, config.noisePerMetreMm);
  numberOption(line, "--range-limit-mm", "L",
               "an anchor does not hear a tag farther than L (default 0: no limit)", kLength,
               config.rangeLimitMm);
  numberOption(line, "--room-width-mm", "W", "room width (default 20000)", kLength, roomWidth);
  numberOption(line, "--room-depth-mm", "D", "room depth (default 12000)", kLength, roomDepth);
  numberOption(line, "--start-cycle-id", "N", "cycle id of the first cycle, 0 to 65535 (default 1)",
               "a whole number from 0 to 65535", config.startCycleId);
  numberOption(line, "--anchors-silent-cycles", "N",
               "the anchors are powered N cycles late: no ranging and no administration frames "
               "from them before (default 0)",
               "a whole number of cycles", config.anchorsSilentCycles);
  line.flag("--frame-variations", config.frameVariations,
            "send frames in the other forms the protocol allows, each read as the plain frame: "
            "ranging frames with 1 to 4 spare bytes after their impacts, group headers with "
            "bits 6 and 7 set, tag entries split over two groups, tag entries and impacts with "
            "zero ids (an impact behind a zero id is never read), no group but bytes behind the "
            "group count where an anchor heard no tag; inertial frames with spare bits set and "
            "more than 48 samples; administration frames longer than 62 bytes; frame lengths "
            "split differently over their two bytes. A timed capture replays to the same table as "
            "without them; a raw one, a few per cent longer, is replayed that much slower "
            "(default off)");
  line.flag("--raw", outputs.raw, "write the bytes alone, without times");
  line.notes(kSimulateNotes);
  // A status here means the command is over before any output has been touched.
  if (const std::optional<int> status = line.parse(args)) return *status;
  // The room and the building go into the configuration before checkSceneConfig, so that it judges
  // the scene that will really be simulated.
  config.roomWidthMm = roomWidth;
  config.roomDepthMm = roomDepth;
  building.applyTo(config);

  // Equal text is caught at once; samePath is asked only when the two spellings differ. Two
  // streams open on one file would write over each other.
  if (outputs.capturePath == outputs.truthPath ||
      samePath(outputs.capturePath, outputs.truthPath)) {
    return usageError("--out and --truth must be different files");
  }
  for (const auto& [name, path] :
       {std::pair{"--out", &outputs.capturePath}, std::pair{"--truth", &outputs.truthPath}}) {
    // Has to come before writeSimulation, whose opening would already have emptied the file. The
    // message names the option, the path and the reason.
    if (const auto reason = outputRefusal(*path))
      return usageError(std::string(name) + " " + *path + " " + *reason);
  }
  // Zero cycles are allowed. Negative numbers reach this test because the count is a signed type.
  if (cycles < 0 || cycles > kMaxCycles) {
    return usageError("--cycles needs a whole number from 0 to " + std::to_string(kMaxCycles));
  }
  if (auto problem = sim::checkSceneConfig(config)) return usageError(*problem);

  return writeSimulation(config, cycles, outputs);
}

}  // namespace velk::cli
