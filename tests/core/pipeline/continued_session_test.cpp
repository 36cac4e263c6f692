// A session file continued by a second process: the second survey's parameter lines go to the
// first rows of the second process, and the first process's rows keep theirs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pipeline/pipeline.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/manual_loop.h"
#include "core/store/measurement_store.h"
#include "core/store/store_readback.h"
#include "sim/scene_stream.h"
#include "support/scene_feed.h"

namespace velk::testing {
namespace {

namespace fs = std::filesystem;

// One process's run: a simulated installation fed to a pipeline on the session file.
void runScene(const fs::path& session, int seed) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Pipeline pipeline{loop, diagnostics, nullptr, SolverMode::Inline,
                    StoreLocation{session, SessionSync::Fast}};
  sim::SceneConfig config;
  config.anchorCount = 4;
  config.tagCount = 1;
  config.seed = seed;
  sim::SceneStream stream(config, 240);  // the survey runs 15 s (about 190 cycles) in
  loop.runUntilIdle();
  testing::feedScene(loop, pipeline, stream);
  loop.runUntilIdle();
  ASSERT_TRUE(pipeline.status().survey == PipelineStatus::Survey::Located);
}

// The ids of the rows with a parameter line.
std::vector<std::int64_t> rowsWithParameters(const fs::path& session) {
  CapturedDiagnostics diagnostics;
  MeasurementStore store(diagnostics, StoreLocation{session, SessionSync::Fast});
  std::vector<std::int64_t> ids;
  for (const MeasurementRow& row : StoreReadback::allRows(store))
    if (row.params && row.params->rfind("DID:", 0) == 0) ids.push_back(row.id);
  return ids;
}

TEST(ContinuedSession, EachProcessWritesItsSurveyToItsOwnFirstRows) {
  const fs::path session =
      fs::temp_directory_path() / ("velk-continued-" + std::to_string(::getpid()) + ".velk");
  fs::remove(session);
  runScene(session, 3);
  const std::vector<std::int64_t> first = rowsWithParameters(session);
  ASSERT_EQ(first, (std::vector<std::int64_t>{1, 2, 3, 4}));
  std::int64_t firstOfSecond = 0;
  {
    CapturedDiagnostics diagnostics;
    MeasurementStore store(diagnostics, StoreLocation{session, SessionSync::Fast});
    firstOfSecond = store.firstIdOfThisProcess();
  }
  runScene(session, 4);
  EXPECT_EQ(rowsWithParameters(session),
            (std::vector<std::int64_t>{1, 2, 3, 4, firstOfSecond, firstOfSecond + 1,
                                       firstOfSecond + 2, firstOfSecond + 3}));
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(session.string() + suffix);
}

}  // namespace
}  // namespace velk::testing
