#include "link/demo/demo_receiver_backend.h"

#include <utility>

namespace velk {

using SteadyClock = std::chrono::steady_clock;

// The stream starts when the port is first opened. While no handle has it open, the receiver keeps
// sending into the void: a later open picks the stream up at the current time, as a real receiver
// that never stopped would.
class DemoReceiverBackend::Device {
 public:
  explicit Device(const sim::SceneConfig& scene) : stream_(scene) { advance(); }

  void open() {
    std::lock_guard lock(mutex_);
    if (!origin_) {
      origin_ = SteadyClock::now();
    } else {
      while (chunkDue()) advance();
    }
    ++openHandles_;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      --openHandles_;
    }
    changed_.notify_all();
  }

  // Waits for the next chunk's delivery time, or the timeout, or the handle's closing; then takes
  // every chunk that is due, as a serial port hands over all bytes waiting.
  ReadOutcome read(const bool& handleOpen, std::chrono::milliseconds timeout,
                   const std::string& name) {
    std::unique_lock lock(mutex_);
    const auto deadline = SteadyClock::now() + timeout;
    while (handleOpen && SteadyClock::now() < deadline && !chunkDue()) {
      changed_.wait_until(lock, next_ ? std::min(deadline, dueAt(*next_)) : deadline);
    }
    if (!handleOpen) return {{}, name + ": port closed"};
    ReadOutcome outcome;
    while (chunkDue()) {
      outcome.bytes.insert(outcome.bytes.end(), next_->bytes.begin(), next_->bytes.end());
      advance();
    }
    return outcome;
  }

  std::mutex& mutex() { return mutex_; }
  std::condition_variable& changed() { return changed_; }

 private:
  bool chunkDue() const { return next_ && dueAt(*next_) <= SteadyClock::now(); }
  SteadyClock::time_point dueAt(const sim::TimedChunk& chunk) const {
    return *origin_ + std::chrono::duration_cast<SteadyClock::duration>(chunk.time);
  }

  void advance() {
    next_ = stream_.next();
    // Nobody checks the demo against its ground truth; dropping it keeps memory flat.
    stream_.takeTruth();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  sim::SceneStream stream_;
  std::optional<sim::TimedChunk> next_;
  std::optional<SteadyClock::time_point> origin_;
  int openHandles_ = 0;
};

namespace {

class DemoPort final : public PortHandle {
 public:
  DemoPort(std::string name, std::shared_ptr<DemoReceiverBackend::Device> device)
      : name_(std::move(name)), device_(std::move(device)) {}
  ~DemoPort() override {
    if (isOpen()) close();
  }

  const std::string& name() const override { return name_; }
  std::optional<std::string> usbProduct() const override { return kReceiverProduct; }
  std::optional<std::string> usbSerial() const override { return DemoReceiverBackend::kUsbSerial; }

  void open() override {
    if (isOpen()) return;
    device_->open();
    std::lock_guard lock(device_->mutex());
    open_ = true;
  }
  // The simulated line has no settings to get wrong.
  void configure() override {
    if (!isOpen()) throw PortError(name_ + ": port not open");
  }
  bool isOpen() const override {
    std::lock_guard lock(device_->mutex());
    return open_;
  }
  void close() override {
    {
      std::lock_guard lock(device_->mutex());
      if (!open_) throw PortError(name_ + ": port not open");
      open_ = false;
    }
    device_->close();
  }
  ReadOutcome waitAndRead(std::chrono::milliseconds timeout) override {
    return device_->read(open_, timeout, name_);
  }

 private:
  const std::string name_;
  std::shared_ptr<DemoReceiverBackend::Device> device_;
  bool open_ = false;  // guarded by the device's mutex
};

}  // namespace

DemoReceiverBackend::DemoReceiverBackend(sim::SceneConfig scene, std::string portName)
    : portName_(std::move(portName)), device_(std::make_shared<Device>(scene)) {}

DemoReceiverBackend::~DemoReceiverBackend() = default;

std::shared_ptr<PortHandle> DemoReceiverBackend::portByName(const std::string& name) {
  if (name != portName_) throw PortError("no port named " + name);
  return std::make_shared<DemoPort>(name, device_);
}

}  // namespace velk
