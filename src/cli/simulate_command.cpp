#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/usage_error.h"
#include "core/capture/timed_capture_writer.h"
#include "sim/scene_stream.h"
#include "sim/truth_json.h"

namespace velk::cli {
namespace {

constexpr std::int64_t kDefaultCycles = 750;  // 60 s at 80 ms: the survey runs at 15 s
constexpr std::int64_t kMaxCycles = 100'000'000;

constexpr const char* kSimulateHelp =
    R"(usage: velk-cli simulate --out CAPTURE --truth TRUTH.json [options]

Simulates an installation - fixed anchors and tags carried by people walking about a room -
and writes the byte stream its receiver would send, with the ground truth beside it.

  --out CAPTURE          the capture to write: timed (each chunk with its delivery time)
  --truth TRUTH.json     the ground truth: anchors as placed and in the surveyed frame, every
                         tag's true position at each period of each cycle (docs/truth-format.md)
  --anchors N            anchors, 2 to 16 (default 6)
  --tags M               tags, 0 to 32 (default 3)
  --cycles C             cycles to simulate (default 750, one minute at 80 ms)
  --cycle-ms T           length of a cycle of 16 periods, in ms (default 80)
  --seed S               seed of every random draw (default 1); same seed, same files
  --noise-mm SIGMA       standard deviation of the ranging noise (default 20)
  --nlos-rate R          share of ranging values taking a longer, reflected path (default 0)
  --nlos-bias-mm B       mean extra length of such a value (default 1500; spread 0.5 B to 1.5 B)
  --nlos-min-mm L        with --nlos-max-mm: the extra length is drawn evenly from L to H
  --nlos-max-mm H        instead (a reflection round a wall or a body: 300 to 1500)
  --nlos-episodes-per-s R
                         blockages that last: each anchor-tag link starts an episode at this
                         rate per second (default 0); every value of the link reads long by
                         one extra length while it lasts
  --nlos-episode-s MIN:MAX
                         an episode's duration, drawn evenly (default 1:4)
  --nlos-episode-mm MIN:MAX
                         an episode's extra length, drawn evenly (default 300:1500)
  --drop-rate R          share of tag entries an anchor misses (default 0)
  --height-spread-mm H   spread of the anchors' mounting heights (default 0: all level)
  --room-width-mm W      room size (default 20000 x 12000)
  --room-depth-mm D
  --start-cycle-id N     cycle id of the first cycle, 0 to 65535 (default 1)
  --anchors-silent-cycles N
                         the anchors are powered N cycles late: no ranging and no
                         administration frames from them before (default 0)
  --raw                  write the bytes alone, without times

A raw capture has no times: `velk-cli replay` feeds it at the baud's pace (9600 baud by default,
960 bytes a second), much slower than the simulated receiver delivers it. That stretches the
scene's time, so the replay's clock no longer matches the truth's, and the survey and the
smoothing see fewer cycles per second. Use the timed capture for anything compared with truth.

Exit status: 0 on success, 1 when an output cannot be written, 2 on bad options.
)";

int usageError(const std::string& message) {
  return commandUsageError("simulate", message);
}

template <typename Number>
bool parseNumber(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  Number parsed{};
  const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (ec != std::errc() || ptr != end || text.empty()) return false;
  value = parsed;
  return true;
}

// One option that takes a value: how to store it, and what a good value looks like.
struct ValueOption {
  const char* expected;
  std::function<bool(const std::string&)> store;
};

template <typename Number>
ValueOption number(Number& target, const char* expected) {
  return {expected, [&target](const std::string& text) { return parseNumber(text, target); }};
}

// MIN:MAX, two numbers.
ValueOption numberPair(double& low, double& high, const char* expected) {
  return {expected, [&low, &high](const std::string& text) {
            const auto colon = text.find(':');
            if (colon == std::string::npos) return false;
            double a = 0.0;
            double b = 0.0;
            if (!parseNumber(text.substr(0, colon), a) || !parseNumber(text.substr(colon + 1), b))
              return false;
            low = a;
            high = b;
            return true;
          }};
}

ValueOption text(std::string& target) {
  return {"a file name", [&target](const std::string& value) {
            target = value;
            return !value.empty();
          }};
}

// Opens an output file, or says why it cannot.
std::optional<std::string> openOutput(std::ofstream& out, const std::string& path) {
  out.open(path, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write '" + path + "': " + std::generic_category().message(errno);
  return std::nullopt;
}

struct Outputs {
  std::string capturePath;
  std::string truthPath;
  bool raw = false;
};

// Half-written outputs would pass for a short simulation; better none at all.
void removeOutputs(const Outputs& outputs) {
  std::error_code ignored;
  std::filesystem::remove(outputs.capturePath, ignored);
  std::filesystem::remove(outputs.truthPath, ignored);
}

// Writes both files, chunk by chunk and cycle by cycle.
int writeSimulation(const sim::SceneConfig& config, std::int64_t cycles, const Outputs& outputs) {
  std::ofstream capture;
  std::ofstream truth;
  if (auto problem = openOutput(capture, outputs.capturePath)) {
    std::cerr << "velk-cli simulate: " << *problem << "\n";
    return 1;
  }
  if (auto problem = openOutput(truth, outputs.truthPath)) {
    std::cerr << "velk-cli simulate: " << *problem << "\n";
    capture.close();
    removeOutputs(outputs);
    return 1;
  }

  sim::SceneStream stream(config, cycles);
  sim::TruthJsonWriter truthWriter(truth, stream.scene());
  std::optional<TimedCaptureWriter> timed;
  if (!outputs.raw) timed.emplace(capture);
  std::uint64_t bytes = 0;
  while (auto chunk = stream.next()) {
    if (timed) {
      timed->write(chunk->time, chunk->bytes);
    } else {
      capture.write(reinterpret_cast<const char*>(chunk->bytes.data()),
                    static_cast<std::streamsize>(chunk->bytes.size()));
    }
    bytes += chunk->bytes.size();
    for (const sim::CycleTruth& cycle : stream.takeTruth()) truthWriter.addCycle(cycle);
    if (!capture || !truth) break;
  }
  truthWriter.finish();
  capture.close();
  truth.close();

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
  sim::SceneConfig config;
  std::int64_t cycles = kDefaultCycles;
  Outputs outputs;
  double roomWidth = config.roomWidthMm;
  double roomDepth = config.roomDepthMm;

  const std::map<std::string, ValueOption> options = {
      {"--out", text(outputs.capturePath)},
      {"--truth", text(outputs.truthPath)},
      {"--anchors", number(config.anchorCount, "a whole number from 2 to 16")},
      {"--tags", number(config.tagCount, "a whole number from 0 to 32")},
      {"--cycles", number(cycles, "a whole number of cycles")},
      {"--cycle-ms", number(config.cycleMs, "a whole number of milliseconds")},
      {"--seed", number(config.seed, "a whole number from 0 to 18446744073709551615")},
      {"--noise-mm", number(config.noiseMm, "a length in millimetres")},
      {"--nlos-rate", number(config.nlosRate, "a share from 0 to 1")},
      {"--nlos-bias-mm", number(config.nlosBiasMm, "a length in millimetres")},
      {"--nlos-min-mm", number(config.nlosMinMm, "a length in millimetres")},
      {"--nlos-max-mm", number(config.nlosMaxMm, "a length in millimetres")},
      {"--nlos-episodes-per-s", number(config.nlosEpisodesPerS, "a rate per second")},
      {"--nlos-episode-s",
       numberPair(config.nlosEpisodeMinS, config.nlosEpisodeMaxS, "two durations MIN:MAX in s")},
      {"--nlos-episode-mm",
       numberPair(config.nlosEpisodeMinMm, config.nlosEpisodeMaxMm, "two lengths MIN:MAX in mm")},
      {"--drop-rate", number(config.dropRate, "a share from 0 to 1")},
      {"--height-spread-mm", number(config.anchorHeightSpreadMm, "a length in millimetres")},
      {"--room-width-mm", number(roomWidth, "a length in millimetres")},
      {"--room-depth-mm", number(roomDepth, "a length in millimetres")},
      {"--start-cycle-id", number(config.startCycleId, "a whole number from 0 to 65535")},
      {"--anchors-silent-cycles", number(config.anchorsSilentCycles, "a whole number of cycles")},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const auto equals = name.find('=');
        name.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name == "--help" || name == "-h") {
      std::cout << kSimulateHelp;
      return 0;
    }
    if (name == "--raw" && !inlineValue) {
      outputs.raw = true;
      continue;
    }
    const auto option = options.find(name);
    if (option == options.end()) {
      if (name.rfind("-", 0) == 0) return usageError("unknown option " + name);
      return usageError("unexpected argument '" + name + "'");
    }
    if (!inlineValue && i + 1 >= args.size()) {
      return usageError(name + " needs " + option->second.expected);
    }
    const std::string value = inlineValue ? *inlineValue : args[++i];
    if (!option->second.store(value)) {
      return usageError(name + " needs " + option->second.expected + ", not '" + value + "'");
    }
  }
  config.roomWidthMm = roomWidth;
  config.roomDepthMm = roomDepth;

  if (outputs.capturePath.empty()) return usageError("--out CAPTURE is required");
  if (outputs.truthPath.empty()) return usageError("--truth TRUTH.json is required");
  if (outputs.capturePath == outputs.truthPath) {
    return usageError("--out and --truth must be different files");
  }
  if (cycles < 0 || cycles > kMaxCycles) {
    return usageError("--cycles needs a whole number from 0 to " + std::to_string(kMaxCycles));
  }
  if (auto problem = sim::checkSceneConfig(config)) return usageError(*problem);

  return writeSimulation(config, cycles, outputs);
}

}  // namespace velk::cli
