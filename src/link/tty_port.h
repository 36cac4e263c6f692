#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "link/port_backend.h"

namespace velk {

// A terminal device opened by its path with termios: the way to read a port that libserialport
// cannot look up (a pseudo-terminal, a device without an entry under /sys/class/tty). The
// receiver's line settings (9600 baud, 8 data bits, no parity, 1 stop bit, RTS/CTS flow
// control, raw bytes) are applied, and a setting the device does not keep is told to `note`,
// once per configure, instead of failing: a pseudo-terminal has no line to pace.
class TtyPort final : public PortHandle {
 public:
  using Note = std::function<void(const std::string& line)>;

  TtyPort(std::string path, Note note);
  ~TtyPort() override;
  TtyPort(const TtyPort&) = delete;
  TtyPort& operator=(const TtyPort&) = delete;

  const std::string& name() const override { return path_; }
  std::optional<std::string> usbProduct() const override { return std::nullopt; }
  std::optional<std::string> usbSerial() const override { return std::nullopt; }

  // Throws PortError naming the path; "Permission denied" says what to do about it.
  void open() override;
  void configure() override;
  bool isOpen() const override;
  // Wakes a reader waiting on the port and closes it once the reader has let go.
  void close() override;

  // Waits on the device and a wake pipe, so that close() never waits out the timeout.
  ReadOutcome waitAndRead(std::chrono::milliseconds timeout) override;

 private:
  const std::string path_;
  const Note note_;
  mutable std::mutex mutex_;
  std::condition_variable readerLeft_;
  int descriptor_ = -1;
  int wake_[2] = {-1, -1};
  bool waiting_ = false;  // a reader is in poll() on descriptor_
};

// Said after "Permission denied" on a port: what to do about it.
inline constexpr const char* kDialoutHint =
    " (serial ports belong to the dialout group: `sudo adduser $USER dialout`, then log out and "
    "in again for it to take effect)";

// The text for a port that cannot be opened: the system's reason, and for "Permission denied"
// what to do (the dialout group, then a new login).
std::string portOpenFailureText(const std::string& path, int error);

}  // namespace velk
