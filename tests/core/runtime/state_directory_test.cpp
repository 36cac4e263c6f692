/*
 * Checks how the state directory is chosen from two settings passed as plain strings, so the
 * process environment is not touched.
 */
#include "core/runtime/state_directory.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(StateDirectory, FollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdgStateHome;
    const char* home;
    std::optional<std::filesystem::path> expected;
  };
  // An absolute first setting wins unchanged; otherwise .local/state is added to an absolute home.
  // Empty counts as unset.
  const Case cases[] = {
      {"/var/state", "/home/ana", "/var/state"},
      {nullptr, "/home/ana", "/home/ana/.local/state"},
      {"", "/home/ana", "/home/ana/.local/state"},
      // A relative setting is ignored.
      {"state", "/home/ana", "/home/ana/.local/state"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {"relative", "also/relative", std::nullopt},
  };
  for (const Case& c : cases) {
    // Streaming a null char pointer is undefined, hence the substitute text.
    EXPECT_EQ(userStateDirectory(c.xdgStateHome, c.home), c.expected)
        << (c.xdgStateHome ? c.xdgStateHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace velk
