// What the live output costs the pipeline's thread: the time of one onRawPosition call on the
// MQTT publisher while a broker takes everything and while the broker never answers (the queue
// fills and drops), beside the time of formatting the same message's JSON, which the publisher
// does on its own thread. The ratios at the end are measured in one run. A stalled broker must
// cost the caller no more than a live one (goal: under 1.5). The publisher's thread is never woken
// for a single message (it sends batches on its own timer), so against a live broker too a call
// is a copy into the queue: the second ratio shows it against the formatting the caller is spared.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/output/live_payloads.h"
#include "core/output/mqtt_publisher.h"
#include "support/mosquitto_broker.h"

namespace {

using namespace std::chrono_literals;

velk::RawPositionEvent sampleEvent(std::int64_t cycle) {
  velk::RawPositionEvent event;
  event.timeMicros = cycle * 80000;
  event.tagId = "7B10";
  event.cycleId = cycle;
  event.periodId = static_cast<int>(cycle % 16);
  event.x = 4210 + cycle % 100;
  event.y = 2875;
  event.anchorsUsed = {"5A01", "5A02", "5A03", "5A04"};
  return event;
}

velk::MqttPublisherOptions optionsFor(int port, std::size_t capacity) {
  velk::MqttPublisherOptions options;
  options.settings.host = "127.0.0.1";
  options.settings.port = port;
  options.prefix = "bench";
  options.queueCapacity = capacity;
  return options;
}

void BM_FormatRawPosition(benchmark::State& state) {
  std::int64_t cycle = 0;
  for (auto _ : state) benchmark::DoNotOptimize(velk::rawPositionPayload(sampleEvent(cycle++), {}));
}
BENCHMARK(BM_FormatRawPosition);

// Builds the same event as the formatting benchmark, so the two differ only in what is done with
// it.
void handOver(benchmark::State& state, velk::MqttPublisher& publisher) {
  std::int64_t cycle = 0;
  for (auto _ : state) publisher.onRawPosition(sampleEvent(cycle++));
  state.counters["dropped"] = static_cast<double>(publisher.state().dropped);
}

void BM_HandOverLiveBroker(benchmark::State& state) {
  if (!velk::test::MosquittoBroker::program()) {
    state.SkipWithError("mosquitto is not installed");
    return;
  }
  velk::test::MosquittoBroker broker;
  velk::MqttPublisher publisher(optionsFor(broker.port(), 1u << 20));
  for (int i = 0; i < 500 && !publisher.state().connected; ++i) std::this_thread::sleep_for(10ms);
  handOver(state, publisher);
  publisher.drain(30s);
}
BENCHMARK(BM_HandOverLiveBroker)->Iterations(200000);

void BM_HandOverStalledBroker(benchmark::State& state) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd, 4);  // takes the connection, never answers
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  {
    velk::MqttPublisher publisher(optionsFor(ntohs(address.sin_port), 20000));
    handOver(state, publisher);
  }
  close(fd);
}
BENCHMARK(BM_HandOverStalledBroker)->Iterations(200000);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) nanos_[run.benchmark_name()] = run.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [&](const char* a, const char* b, const char* goal) {
      if (!nanos_.count(a) || !nanos_.count(b)) return;
      std::printf("%s / %s CPU time ratio: %.2f (%s)\n", a, b, nanos_[a] / nanos_[b], goal);
    };
    ratio("BM_HandOverStalledBroker/iterations:200000", "BM_HandOverLiveBroker/iterations:200000",
          "goal: under 1.5");
    ratio("BM_HandOverLiveBroker/iterations:200000", "BM_FormatRawPosition",
          "back-to-back hand-over against formatting the JSON");
  }

 private:
  std::map<std::string, double> nanos_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
