#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "core/capture/capture.h"

namespace velk::test {

// The far side of a pseudo-terminal standing in for the receiver, reached by the program under
// test through a link of the test's (as a receiver is through /dev/serial/by-id): a new terminal
// behind the same link is the receiver plugged in again.
class FarSide {
 public:
  explicit FarSide(const std::filesystem::path& link) : link_(link) { open(); }
  ~FarSide() { close(); }

  void open() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // Not inherited by the program under test, or the terminal would outlive the test's close().
    ASSERT_EQ(::fcntl(master_, F_SETFD, FD_CLOEXEC), 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    std::filesystem::create_symlink(::ptsname(master_), link_);
  }
  // The receiver goes away: the terminal's other side reads an error, and its link goes too, as
  // a device's link does when it is unplugged. A dangling link would name whichever terminal
  // another process opens next under that number, and the program would read that one.
  void close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
  }

  // Writes the records from `first` up to `end` (exclusive) at their times, counted from `first`.
  void play(const std::vector<TimedRecord>& records, std::size_t first, std::size_t end) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = first; i < end; ++i) {
      std::this_thread::sleep_until(start + (records[i].time - records[first].time));
      std::size_t done = 0;
      while (done < records[i].bytes.size()) {
        const ssize_t n =
            ::write(master_, records[i].bytes.data() + done, records[i].bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
      }
    }
  }

 private:
  std::filesystem::path link_;
  int master_ = -1;
};

}  // namespace velk::test
