// Per-cycle cost of the measurement store at 10 thousand and at 1 million rows. A run of several
// hours reaches a million rows; the per-cycle lookups and updates must cost about the same then as
// at the start, so the ratio of the two sizes is printed for each operation.

#include <benchmark/benchmark.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/store_readback.h"

namespace {

using velk::MeasurementStore;
using velk::RowValues;

constexpr int kTags = 4;
constexpr int kAnchors = 6;
constexpr std::int64_t kSmall = 10'000;
constexpr std::int64_t kLarge = 1'000'000;
// Queries and updates address one of the most recent cycles, as the smoother and solver do.
constexpr std::int64_t kRecentCycles = 50;

std::string deviceId(int kind, int index) {
  char text[7];
  std::snprintf(text, sizeof text, "%02X%04X", kind, index);
  return text;
}

// One cycle as the processor commits it: 16 period rows per tag with inertial samples and the
// ranges the anchors measured, then one anchor-to-anchor row per ordered anchor pair.
std::vector<RowValues> realisticCycle(std::int64_t cycle) {
  std::vector<RowValues> rows;
  for (int t = 0; t < kTags; ++t) {
    for (std::int64_t p = 0; p < 16; ++p) {
      RowValues row;
      row.cycleId = cycle;
      row.periodId = p;
      row.did = deviceId(0x0B, t);
      row.ax = 10 + p;
      row.ay = -20 - p;
      row.az = 1000;
      row.gx = 3;
      row.gy = -4;
      row.gz = 5;
      row.mx = 300;
      row.my = 200;
      row.mz = -100;
      row.dida2a = deviceId(0x0A, static_cast<int>(p % kAnchors));
      row.tof1 = 1500 + t * 10 + p;
      row.tof2 = 1600 + t * 10 + p;
      row.tof3 = 1700 + t * 10 + p;
      row.tof4 = 1800 + t * 10 + p;
      row.tof5 = 1900 + t * 10 + p;
      row.tof6 = 2000 + t * 10 + p;
      row.arrsi = 9;
      row.trssi = 11;
      rows.push_back(row);
    }
  }
  for (int measuring = 0; measuring < kAnchors; ++measuring) {
    for (int other = 0; other < kAnchors; ++other) {
      if (other == measuring) continue;
      RowValues row;
      row.cycleId = cycle;
      row.did = deviceId(0x0A, other);
      row.dida2a = deviceId(0x0A, measuring);
      row.tof1 = 900 + other;
      row.tof2 = 901 + other;
      row.tof7 = 902 + other;
      row.tof8 = 903 + other;
      row.arrsi = 8;
      row.trssi = 7;
      rows.push_back(row);
    }
  }
  return rows;
}

struct FilledStore {
  velk::NullDiagnostics diagnostics;
  MeasurementStore db{diagnostics};
  std::int64_t lastCycle = 0;

  explicit FilledStore(std::int64_t rows) {
    while (velk::StoreReadback::rowCount(db) < rows) db.insertData(realisticCycle(++lastCycle));
  }
};

// Filled once per size and shared by the benchmarks that do not grow the table.
FilledStore& sharedStore(std::int64_t rows) {
  static std::map<std::int64_t, std::unique_ptr<FilledStore>> stores;
  auto& store = stores[rows];
  if (!store) store = std::make_unique<FilledStore>(rows);
  return *store;
}

void BM_Get16Rows2(benchmark::State& state) {
  FilledStore& store = sharedStore(state.range(0));
  std::int64_t i = 0;
  for (auto _ : state) {
    const std::int64_t cycle = store.lastCycle - i % kRecentCycles;
    auto rows = store.db.windowRows(cycle, deviceId(0x0B, static_cast<int>(i % kTags)));
    benchmark::DoNotOptimize(rows);
    ++i;
  }
}

void BM_UpdateXYSpeedEstimation(benchmark::State& state) {
  FilledStore& store = sharedStore(state.range(0));
  std::vector<double> xs(16);
  std::vector<double> ys(16);
  std::int64_t i = 0;
  for (auto _ : state) {
    for (int p = 0; p < 16; ++p) {
      xs[p] = 100.5 + p + static_cast<double>(i % 7);
      ys[p] = -200.5 - p;
    }
    const std::int64_t cycle = store.lastCycle - i % kRecentCycles;
    store.db.writeSmoothedPositions(cycle, deviceId(0x0B, static_cast<int>(i % kTags)), xs, ys);
    ++i;
  }
}

void BM_GetAnchorsWithTofs(benchmark::State& state) {
  FilledStore& store = sharedStore(state.range(0));
  std::int64_t i = 0;
  for (auto _ : state) {
    const int measuring = static_cast<int>(i % kAnchors);
    const int other = (measuring + 1 + static_cast<int>(i / kAnchors % (kAnchors - 1))) % kAnchors;
    auto tofs = store.db.recentAnchorRanges(deviceId(0x0A, other), deviceId(0x0A, measuring));
    benchmark::DoNotOptimize(tofs);
    ++i;
  }
}

// Inserting grows the table, so it gets its own store; a fixed number of cycles keeps the size
// close to the nominal one.
void BM_InsertCycle(benchmark::State& state) {
  FilledStore store(state.range(0));
  std::vector<std::vector<RowValues>> cycles;
  for (int c = 0; c < 200; ++c) cycles.push_back(realisticCycle(store.lastCycle + 1 + c));
  std::size_t next = 0;
  for (auto _ : state) store.db.insertData(cycles[next++ % cycles.size()]);
  state.counters["rows_per_cycle"] = static_cast<double>(cycles.front().size());
}

BENCHMARK(BM_Get16Rows2)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateXYSpeedEstimation)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetAnchorsWithTofs)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertCycle)->Arg(kSmall)->Arg(kLarge)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Console output plus the CPU time of every run by name, for the ratio lines. CPU time rather than
// wall time: the build machines are shared, and waiting for a core is not the store's cost.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string key = run.run_name.function_name + "/" + run.run_name.args;
      const double time = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Iteration) {
        // With --benchmark_repetitions the fastest repetition counts: on a busy machine the
        // slower ones measure the neighbours.
        auto [entry, added] = fastest_.emplace(key, time);
        if (!added && time < entry->second) entry->second = time;
      } else if (run.aggregate_name == "median") {
        medians_[key] = time;  // all there is with --benchmark_report_aggregates_only
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    for (const char* name : {"BM_Get16Rows2", "BM_UpdateXYSpeedEstimation", "BM_GetAnchorsWithTofs",
                             "BM_InsertCycle"}) {
      const auto small = timeOf(std::string(name) + "/" + std::to_string(kSmall));
      const auto large = timeOf(std::string(name) + "/" + std::to_string(kLarge));
      if (!small || !large || *small <= 0) continue;
      std::printf("%-28s 1M/10k CPU time ratio: %.2f (goal: under 2)\n", name, *large / *small);
    }
  }

 private:
  std::optional<double> timeOf(const std::string& key) const {
    if (auto found = fastest_.find(key); found != fastest_.end()) return found->second;
    if (auto found = medians_.find(key); found != medians_.end()) return found->second;
    return std::nullopt;
  }

  std::map<std::string, double> fastest_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // A read returns a few hundred kilobytes of rows that are freed right after. Left alone, glibc
  // hands that memory back to the kernel on every call or not depending on what else sits on the
  // heap, which swings the smaller store's timings by half. Keeping freed memory makes both sizes
  // measure the store.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
