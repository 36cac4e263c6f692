#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/protocol/bytes.h"
#include "core/runtime/diagnostics.h"

namespace velk {

// A failure reported by a port backend; the message is the backend's own text.
class PortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one reader step got from the port: bytes (possibly none, when the wait timed out), or the
// port's last error, after which the port cannot be read any more.
struct ReadOutcome {
  Bytes bytes;
  std::optional<std::string> error;
};

// One serial port, looked up by name. The service uses it from the main thread; the reader thread
// only calls waitAndRead, which implementations make safe against a concurrent close().
class PortHandle {
 public:
  virtual ~PortHandle() = default;

  virtual const std::string& name() const = 0;
  // USB descriptor strings; absent for ports that are not USB devices or have no such string.
  virtual std::optional<std::string> usbProduct() const = 0;
  virtual std::optional<std::string> usbSerial() const = 0;
  // The USB vendor and product ids and the manufacturer string, where the port has them: what
  // tells one receiver from another adapter when its name changes.
  struct UsbIds {
    int vendor = 0;
    int product = 0;
    bool operator==(const UsbIds&) const = default;
  };
  virtual std::optional<UsbIds> usbIds() const { return std::nullopt; }
  virtual std::optional<std::string> usbManufacturer() const { return std::nullopt; }

  // Opens for reading and writing. Throws PortError on failure.
  virtual void open() = 0;
  // Applies the receiver's fixed line settings. Throws PortError on failure.
  virtual void configure() = 0;
  virtual bool isOpen() const = 0;
  // Throws PortError on failure.
  virtual void close() = 0;

  // Waits up to `timeout` for received bytes and takes all of them without blocking.
  virtual ReadOutcome waitAndRead(std::chrono::milliseconds timeout) = 0;
};

// Where ports come from: the workstation's serial ports, a simulated receiver, or a test fake.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  // Names of every port. Throws PortError when the listing fails.
  virtual std::vector<std::string> listPortNames() = 0;
  // A handle for the named port, not yet open. Throws PortError for an unknown name.
  virtual std::shared_ptr<PortHandle> portByName(const std::string& name) = 0;
};

// The USB product string of the named port, or absent when the port has none. A port that cannot
// be looked up has none either; the failure is written to the diagnostic output.
std::optional<std::string> usbProductOf(PortBackend& backend, const std::string& name,
                                        DiagnosticOutput& diagnostics);

// The USB product string by which the positioning receiver is recognised.
inline constexpr const char* kReceiverProduct = "TAVRIN";

}  // namespace velk
