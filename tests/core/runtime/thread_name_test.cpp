/*
 * Checks that nameThisThread names the thread that calls it, by reading the name back through
 * pthread_getname_np.
 */
#include "core/runtime/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace velk {
namespace {

std::string nameOfThisThread() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(ThreadName, NamesTheCallingThreadAndCutsALongNameToWhatTheSystemKeeps) {
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"solver", "solver"},
      {"port reader", "port reader"},
      {"a name far longer than fifteen", "a name far long"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Each name is given inside a fresh thread, so the test's own thread stays unnamed for the
    // last check. The join comes before shown is compared, so the write has finished by then.
    std::thread([&] {
      nameThisThread(c.given);
      shown = nameOfThisThread();
    }).join();
    EXPECT_EQ(shown, c.shown) << c.given;
  }
  // The thread that named others keeps its own name.
  EXPECT_NE(nameOfThisThread(), "solver");
}

}  // namespace
}  // namespace velk
