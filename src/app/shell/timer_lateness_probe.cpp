#include "app/shell/timer_lateness_probe.h"

#include <algorithm>

namespace velk {
namespace {

constexpr qint64 kPeriodNs = 1'000'000'000 / 60;
constexpr qint64 kFlushNs = 1'000'000'000;

}  // namespace

TimerLatenessProbe::TimerLatenessProbe(const std::string& file, QObject* parent)
    : QObject(parent), out_(std::fopen(file.c_str(), "w")) {
  if (out_ == nullptr) return;
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  clock_.start();
  nextDueNs_ = kPeriodNs;
  armNext();
}

TimerLatenessProbe::~TimerLatenessProbe() {
  if (out_ != nullptr) std::fclose(out_);
}

void TimerLatenessProbe::armNext() {
  const qint64 waitNs = std::max<qint64>(nextDueNs_ - clock_.nsecsElapsed(), 0);
  timer_.start(static_cast<int>((waitNs + 999'999) / 1'000'000));
}

void TimerLatenessProbe::tick() {
  const qint64 now = clock_.nsecsElapsed();
  // Armed for whole milliseconds rounded up, a tick is not early by more than the clock's jitter;
  // one that is early by more waits on.
  if (nextDueNs_ - now > 500'000) return armNext();
  const qint64 fired = now;
  std::fprintf(out_, "%.3f %.3f\n", static_cast<double>(fired) / 1e6,
               static_cast<double>(std::max<qint64>(fired - nextDueNs_, 0)) / 1e6);
  // A tick that came a whole period late does not make the next ones late as well.
  nextDueNs_ += kPeriodNs;
  if (nextDueNs_ <= fired) nextDueNs_ = (fired / kPeriodNs + 1) * kPeriodNs;
  if (fired - lastFlushNs_ >= kFlushNs) {
    std::fflush(out_);
    lastFlushNs_ = fired;
  }
  armNext();
}

}  // namespace velk
