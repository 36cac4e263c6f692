#pragma once

// A simulated walk replayed into a session file by the real velk-cli, with its ground truth at
// hand, for the tests of what velk-cli reads out of sessions (positions, reports).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_process.h"
#include "cli/csv_table.h"

namespace velk::test {

// Where a tag truly was at one period, in the survey's frame (`normalised`).
struct TruePoint {
  double x = 0.0;
  double y = 0.0;
};

// The truth of a simulated scene, by tag, cycle index and period.
struct SceneTruth {
  std::int64_t cycleMicros = 80'000;
  std::int64_t startCycleId = 1;
  // tag -> per cycle index -> 16 points
  std::map<std::string, std::vector<std::vector<TruePoint>>> tracks;
  std::vector<std::vector<std::int64_t>> periodMicros;  // per cycle index, 16 times

  const TruePoint* at(const std::string& tag, std::size_t index, int period) const {
    const auto found = tracks.find(tag);
    if (found == tracks.end() || index >= found->second.size()) return nullptr;
    return &found->second[index][static_cast<std::size_t>(period)];
  }
};

inline SceneTruth readTruth(const std::filesystem::path& path) {
  std::ifstream in(path);
  const nlohmann::json json = nlohmann::json::parse(in);
  SceneTruth truth;
  truth.cycleMicros = json["cycleUs"].get<std::int64_t>();
  truth.startCycleId = json["startCycleId"].get<std::int64_t>();
  for (const auto& cycle : json["cycles"]) {
    truth.periodMicros.push_back(cycle["periodUs"].get<std::vector<std::int64_t>>());
    for (const auto& tag : cycle["tags"]) {
      std::vector<TruePoint> points;
      for (int p = 0; p < 16; ++p)
        points.push_back(
            {tag["normalised"]["x"][p].get<double>(), tag["normalised"]["y"][p].get<double>()});
      truth.tracks[tag["id"].get<std::string>()].push_back(std::move(points));
    }
  }
  return truth;
}

// A simulated capture replayed into `session` (kept), with its table's CSV and its truth.
struct SimulatedSession {
  std::filesystem::path dir;
  std::filesystem::path session;
  std::filesystem::path tableCsv;
  std::filesystem::path truthFile;
};

// Simulates and replays; `replayOptions` are added to the replay (e.g. --zones FILE). Fails the
// test and returns nothing when a step fails.
inline std::optional<SimulatedSession> simulateIntoSession(
    const std::filesystem::path& dir, const std::vector<std::string>& simulateOptions,
    const std::vector<std::string>& replayOptions = {}) {
  SimulatedSession made{dir, dir / "walk.session", dir / "walk.csv", dir / "truth.json"};
  std::vector<std::string> simulate{"simulate", "--out", (dir / "walk.cap").string(), "--truth",
                                    made.truthFile.string()};
  simulate.insert(simulate.end(), simulateOptions.begin(), simulateOptions.end());
  const CliOutcome simulated = runCliIn(dir, simulate, "simulate");
  if (simulated.status != 0) {
    ADD_FAILURE() << simulated.err;
    return std::nullopt;
  }
  std::vector<std::string> replay{"replay",    (dir / "walk.cap").string(),
                                  "--csv",     made.tableCsv.string(),
                                  "--session", made.session.string()};
  replay.insert(replay.end(), replayOptions.begin(), replayOptions.end());
  const CliOutcome replayed = runCliIn(dir, replay, "replay");
  if (replayed.status != 0) {
    ADD_FAILURE() << replayed.err;
    return std::nullopt;
  }
  return made;
}

}  // namespace velk::test
