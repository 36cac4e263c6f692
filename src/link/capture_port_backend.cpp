#include "link/capture_port_backend.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "core/capture/capture_reader.h"

namespace velk {

using SteadyClock = std::chrono::steady_clock;

namespace {

std::vector<TimedRecord> timedRecordsOf(const std::string& path) {
  Capture capture;
  try {
    capture = readCapture(path);
  } catch (const CaptureError& error) {
    throw PortError(error.what());
  }
  if (capture.kind != CaptureKind::Timed)
    throw PortError(path +
                    ": a raw capture holds no arrival times to play it by; replay it instead "
                    "(velk-cli replay " +
                    path + ")");
  return std::move(capture.records);
}

}  // namespace

// The capture's clock starts at the first open and goes on while no handle has it open, as the
// demo receiver's does: a later open picks the capture up at the current time.
class CapturePortBackend::Player {
 public:
  Player(std::vector<TimedRecord> records, std::string name, Note note)
      : records_(std::move(records)), name_(std::move(name)), note_(std::move(note)) {}

  void open() {
    std::lock_guard lock(mutex_);
    if (!origin_) origin_ = SteadyClock::now();
  }

  void closed() { changed_.notify_all(); }

  // Waits for the next record's time, the timeout or the handle's closing; then takes every record
  // that is due, as a serial port hands over all bytes waiting.
  ReadOutcome read(const bool& handleOpen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = SteadyClock::now() + timeout;
    while (handleOpen && SteadyClock::now() < deadline && !recordDue()) {
      changed_.wait_until(lock,
                          next_ < records_.size() ? std::min(deadline, dueAt(next_)) : deadline);
    }
    if (!handleOpen) return {{}, name_ + ": port closed"};
    ReadOutcome outcome;
    for (; recordDue(); ++next_) {
      const Bytes& bytes = records_[next_].bytes;
      outcome.bytes.insert(outcome.bytes.end(), bytes.begin(), bytes.end());
    }
    const bool endsNow = next_ == records_.size() && !endSaid_;
    endSaid_ = endSaid_ || endsNow;
    lock.unlock();
    if (endsNow && note_) note_(name_ + ": end of the capture; the receiver is quiet from here on");
    return outcome;
  }

  std::mutex& mutex() { return mutex_; }

 private:
  bool recordDue() const { return next_ < records_.size() && dueAt(next_) <= SteadyClock::now(); }
  SteadyClock::time_point dueAt(std::size_t index) const {
    return *origin_ + std::chrono::duration_cast<SteadyClock::duration>(records_[index].time);
  }

  const std::vector<TimedRecord> records_;
  const std::string name_;
  const Note note_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;  // the first record not handed over yet
  std::optional<SteadyClock::time_point> origin_;
  bool endSaid_ = false;
};

namespace {

class CapturePort final : public PortHandle {
 public:
  CapturePort(std::string name, std::shared_ptr<CapturePortBackend::Player> player)
      : name_(std::move(name)), player_(std::move(player)) {}
  ~CapturePort() override {
    if (isOpen()) close();
  }

  const std::string& name() const override { return name_; }
  // It plays what the receiver sent, so it is recognised as the receiver.
  std::optional<std::string> usbProduct() const override { return kReceiverProduct; }
  std::optional<std::string> usbSerial() const override { return std::nullopt; }

  void open() override {
    if (isOpen()) return;
    player_->open();
    std::lock_guard lock(player_->mutex());
    open_ = true;
  }
  // A played capture has no line settings.
  void configure() override {
    if (!isOpen()) throw PortError(name_ + ": port not open");
  }
  bool isOpen() const override {
    std::lock_guard lock(player_->mutex());
    return open_;
  }
  void close() override {
    {
      std::lock_guard lock(player_->mutex());
      if (!open_) throw PortError(name_ + ": port not open");
      open_ = false;
    }
    player_->closed();
  }
  ReadOutcome waitAndRead(std::chrono::milliseconds timeout) override {
    return player_->read(open_, timeout);
  }

 private:
  const std::string name_;
  std::shared_ptr<CapturePortBackend::Player> player_;
  bool open_ = false;  // guarded by the player's mutex
};

}  // namespace

CapturePortBackend::CapturePortBackend(const std::string& path, Note note)
    : portName_(path),
      player_(std::make_shared<Player>(timedRecordsOf(path), path, std::move(note))) {}

CapturePortBackend::~CapturePortBackend() = default;

std::shared_ptr<PortHandle> CapturePortBackend::portByName(const std::string& name) {
  if (name != portName_) throw PortError("no port named " + name);
  return std::make_shared<CapturePort>(name, player_);
}

}  // namespace velk
