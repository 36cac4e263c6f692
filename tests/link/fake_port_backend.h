/*
 * Replaces serial ports with scripted ones, so that tests decide what each read returns and which
 * calls fail. A test adds a port to the backend, keeps the returned FakePort and queues steps on
 * it, while the code under test reaches the same object by name. Queueing and closing both wake a
 * waiting reader; the mutex covers the open flag and the queue, not the public settings and
 * counters.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "link/port_backend.h"

namespace velk::test {

// A scriptable port: the test queues what each read step returns; an open port with nothing queued
// waits like a quiet line.
class FakePort final : public PortHandle {
 public:
  explicit FakePort(std::string name) : name_(std::move(name)) {}

  std::optional<std::string> product = std::string(kReceiverProduct);
  std::optional<std::string> serial = std::string("SN0001");
  bool opens = true;                          // open() leaves the port open
  std::optional<std::string> configureError;  // configure() throws this
  std::optional<std::string> closeError;      // close() throws this
  int openCalls = 0;
  int configureCalls = 0;

  const std::string& name() const override { return name_; }
  std::optional<std::string> usbProduct() const override { return product; }
  std::optional<std::string> usbSerial() const override { return serial; }
  // With opens false this fails silently: nothing is thrown and isOpen() stays false. The queue is
  // left alone, so steps queued before opening are still delivered.
  void open() override {
    ++openCalls;
    std::lock_guard lock(mutex_);
    open_ = opens;
  }
  void configure() override {
    ++configureCalls;
    if (configureError) throw PortError(*configureError);
  }
  bool isOpen() const override {
    std::lock_guard lock(mutex_);
    return open_;
  }
  void close() override {
    // Thrown before any change, so after a failed close the port is still open and its reader
    // still waiting.
    if (closeError) throw PortError(*closeError);
    {
      std::lock_guard lock(mutex_);
      open_ = false;
    }
    changed_.notify_all();
  }
  ReadOutcome waitAndRead(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock, so a step queued before the wait began is seen at
    // once.
    changed_.wait_for(lock, timeout, [this] { return !script_.empty() || !open_; });
    // Queued steps go before the closed check: a port closed with two steps left returns both, one
    // per call, and only then reports that it is closed.
    if (!script_.empty()) {
      ReadOutcome next = std::move(script_.front());
      script_.pop_front();
      return next;
    }
    if (!open_) return {{}, name_ + ": port closed"};
    return {};
  }

  void queueBytes(Bytes bytes) { queue({std::move(bytes), std::nullopt}); }
  // Read steps queued and not yet taken by a reader.
  std::size_t queued() const {
    std::lock_guard lock(mutex_);
    return script_.size();
  }
  // A queued error does not close the port; the next read waits as usual.
  void queueError(std::string error) { queue({{}, std::move(error)}); }

 private:
  void queue(ReadOutcome outcome) {
    {
      std::lock_guard lock(mutex_);
      script_.push_back(std::move(outcome));
    }
    changed_.notify_all();
  }

  const std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::deque<ReadOutcome> script_;
};

// Ports by name; every lookup of a name hands out the same FakePort.
class FakePortBackend final : public PortBackend {
 public:
  std::vector<std::string> names;
  std::optional<std::string> listError;
  int listCalls = 0;

  // Adding a name again lists it twice, and lookups then find the newer port.
  std::shared_ptr<FakePort> add(const std::string& name) {
    auto port = std::make_shared<FakePort>(name);
    ports_[name] = port;
    names.push_back(name);
    return port;
  }

  std::vector<std::string> listPortNames() override {
    // Counted before the throw, so failed listings count too.
    ++listCalls;
    if (listError) throw PortError(*listError);
    return names;
  }
  std::shared_ptr<PortHandle> portByName(const std::string& name) override {
    auto it = ports_.find(name);
    if (it == ports_.end()) throw PortError("no port named " + name);
    return it->second;
  }

 private:
  std::map<std::string, std::shared_ptr<FakePort>> ports_;
};

}  // namespace velk::test
