/*
 * Creates a pseudo-terminal whose slave side can be opened by name like a serial port, while the
 * test writes to the master side. A symlink in a private temporary directory supplies the name and
 * is removed with the object.
 */
#include "link/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace velk::test {
namespace {
std::atomic<int> nextLinkId{0};
}

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("cannot create a pseudo-terminal");
  }
  const std::string slave = ptsname(master_);
  // The process id keeps parallel test processes apart, the counter objects within one process.
  linkDir_ = std::filesystem::temp_directory_path() /
             ("velk-pty-" + std::to_string(getpid()) + "-" + std::to_string(nextLinkId++));
  std::filesystem::create_directories(linkDir_);
  const auto link = linkDir_ / "port";
  std::filesystem::create_symlink(slave, link);
  // Parent steps at the root stay there, so "/dev/../../../tmp/x/port" starts with /dev/ yet
  // resolves to /tmp/x/port.
  portName_ = "/dev/../../.." + link.string();
}

PseudoTerminal::~PseudoTerminal() {
  closeMaster();
  std::error_code ignored;
  std::filesystem::remove_all(linkDir_, ignored);
}

void PseudoTerminal::write(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the next one continues from done.
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write to the pseudo-terminal");
    done += static_cast<std::size_t>(n);
  }
}

void PseudoTerminal::closeMaster() {
  if (master_ >= 0) ::close(master_);
  // Makes a second call harmless, as when the destructor follows an explicit close.
  master_ = -1;
}

}  // namespace velk::test
