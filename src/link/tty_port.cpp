/*
 * Reads a terminal device directly through termios and poll. The expected order is open,
 * configure, then waitAndRead from a reader thread; configure and waitAndRead fail while
 * descriptor_ is negative. waitAndRead polls the device and a wake pipe with mutex_ released, and
 * close writes to that pipe, waits until waiting_ is false and only then closes the descriptor.
 */
#include "link/tty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velk {
namespace {

std::string systemText(int error) {
  return std::strerror(error);
}

}  // namespace

std::string portOpenFailureText(const std::string& path, int error) {
  std::string text = "cannot open " + path + ": " + systemText(error);
  if (error == EACCES || error == EPERM) text += kDialoutHint;
  return text;
}

TtyPort::TtyPort(std::string path, Note note) : path_(std::move(path)), note_(std::move(note)) {}

TtyPort::~TtyPort() {
  if (descriptor_ >= 0) ::close(descriptor_);
  for (const int end : wake_)
    if (end >= 0) ::close(end);
}

void TtyPort::open() {
  std::lock_guard lock(mutex_);
  if (descriptor_ >= 0) return;
  // O_NOCTTY keeps the device from becoming the process's controlling terminal; O_NONBLOCK lets
  // the open return without waiting for a carrier and keeps reads from blocking.
  const int descriptor = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) throw PortError(portOpenFailureText(path_, errno));
  if (::isatty(descriptor) == 0) {
    ::close(descriptor);
    throw PortError(path_ + " is not a terminal device (a serial port or a pseudo-terminal)");
  }
  // The pipe is made at the first open and kept for later ones; close empties it but leaves it
  // open.
  if (wake_[0] < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(descriptor);
    throw PortError("cannot open " + path_ + ": " + systemText(error));
  }
  descriptor_ = descriptor;
}

void TtyPort::configure() {
  std::lock_guard lock(mutex_);
  if (descriptor_ < 0) throw PortError(path_ + ": not open");
  termios wanted{};
  if (::tcgetattr(descriptor_, &wanted) != 0)
    throw PortError(path_ + ": cannot read the line settings: " + systemText(errno));
  ::cfmakeraw(&wanted);
  ::cfsetispeed(&wanted, B9600);
  ::cfsetospeed(&wanted, B9600);
  wanted.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  wanted.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
  wanted.c_cc[VMIN] = 0;
  wanted.c_cc[VTIME] = 0;
  if (::tcsetattr(descriptor_, TCSANOW, &wanted) != 0)
    throw PortError(path_ + ": cannot apply the line settings: " + systemText(errno));
  // tcsetattr succeeds when any one setting took: what the device kept is read back.
  termios kept{};
  if (::tcgetattr(descriptor_, &kept) != 0) return;
  // For a device that keeps neither the speed nor RTS/CTS, this becomes "9600 baud, RTS/CTS flow
  // control".
  std::string unmet;
  const auto miss = [&unmet](const char* what) {
    unmet += (unmet.empty() ? "" : ", ") + std::string(what);
  };
  if (::cfgetispeed(&kept) != B9600 || ::cfgetospeed(&kept) != B9600) miss("9600 baud");
  if ((kept.c_cflag & CSIZE) != CS8 || (kept.c_cflag & (PARENB | CSTOPB)) != 0) miss("8N1");
  if ((kept.c_cflag & CRTSCTS) == 0) miss("RTS/CTS flow control");
  if ((kept.c_lflag & (ICANON | ECHO)) != 0) miss("raw bytes");
  if (!unmet.empty() && note_)
    note_(path_ + ": the device does not keep " + unmet + "; reading it as it is");
}

bool TtyPort::isOpen() const {
  std::lock_guard lock(mutex_);
  return descriptor_ >= 0;
}

void TtyPort::close() {
  std::unique_lock lock(mutex_);
  if (descriptor_ < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t woken = ::write(wake_[1], &byte, 1);
  // The wait releases mutex_, which the reader needs to clear waiting_. Closing earlier could
  // leave poll on a descriptor number that another open has since been given.
  readerLeft_.wait(lock, [this] { return !waiting_; });
  ::close(descriptor_);
  descriptor_ = -1;
  // A wake byte left in the pipe would make the first wait after a reopen report the port as
  // closed.
  char drain[16];
  while (::read(wake_[0], drain, sizeof drain) > 0) {
  }
}

ReadOutcome TtyPort::waitAndRead(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (descriptor_ < 0) return {{}, path_ + ": the port is closed"};
  pollfd waits[2] = {{descriptor_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  waiting_ = true;
  lock.unlock();
  // poll takes a negative timeout as no limit, so such a value becomes 0.
  const int ready = ::poll(waits, 2, static_cast<int>(std::max<std::int64_t>(timeout.count(), 0)));
  // Saved before the lock calls, which may change errno.
  const int pollError = errno;
  lock.lock();
  waiting_ = false;
  readerLeft_.notify_all();
  if (descriptor_ < 0 || (waits[1].revents & POLLIN) != 0)
    return {{}, path_ + ": the port is closed"};
  if (ready < 0) {
    // A signal is no failure: the empty outcome sends PortReader into another wait.
    if (pollError == EINTR) return {};
    return {{}, path_ + ": cannot wait for bytes: " + systemText(pollError)};
  }
  ReadOutcome outcome;
  if (ready == 0) return outcome;
  Bytes buffer(4096);
  for (;;) {
    const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
    if (got > 0) {
      outcome.bytes.insert(outcome.bytes.end(), buffer.begin(), buffer.begin() + got);
      // A short read means the queue is drained; a full buffer may have more behind it. Reads of
      // 4096 and 904 bytes give 5000 and end the loop.
      if (static_cast<std::size_t>(got) < buffer.size()) break;
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
    // End of file or an error (EIO when the far side of a pseudo-terminal closed, or a USB
    // adapter was pulled out): the device is gone. Bytes read before it are still handed on
    // only when there are any; the error then comes at the next wait.
    if (!outcome.bytes.empty()) break;
    return {{}, path_ + ": the device went away" + (got < 0 ? " (" + systemText(errno) + ")" : "")};
  }
  if (outcome.bytes.empty() && (waits[0].revents & (POLLHUP | POLLERR)) != 0)
    return {{}, path_ + ": the device went away"};
  return outcome;
}

}  // namespace velk
