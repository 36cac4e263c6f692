// The bash completion file, sourced by a real bash with the built velk-cli on its path: it offers
// the commands and each command's options as velk-cli's help has them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <string>

namespace velk {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// What the completion offers for the words given (the last one being completed; "" for an
// empty word).
std::string completions(const std::string& words) {
  const std::filesystem::path binary = VELK_CLI_BINARY;
  const std::filesystem::path script = std::filesystem::temp_directory_path() /
                                       ("velk-completion-" + std::to_string(::getpid()) + ".sh");
  {
    std::ofstream out(script);
    out << "PATH=" << binary.parent_path().string() << ":$PATH\n"
        << "source " VELK_SOURCE_DIR "/packaging/velk-cli.bash-completion\n"
        << "COMP_WORDS=(" << words << ")\n"
        << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        << "_velk_cli\n"
        << "echo \"${COMPREPLY[*]}\"\n";
  }
  std::FILE* pipe = ::popen(("bash " + script.string() + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "no bash";
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  ::pclose(pipe);
  std::filesystem::remove(script);
  return out;
}

TEST(BashCompletion, OffersTheCommandsAndEachCommandsOptions) {
  if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
  EXPECT_EQ(completions("velk-cli re"), "replay report\n");
  EXPECT_THAT(completions("velk-cli \"\""),
              AllOf(HasSubstr("replay"), HasSubstr("export"), HasSubstr("report"),
                    HasSubstr("events"), HasSubstr("--version")));
  EXPECT_THAT(completions("velk-cli replay x.cap -"),
              AllOf(HasSubstr("--csv"), HasSubstr("-q"), HasSubstr("--quiet"), HasSubstr("--log"),
                    HasSubstr("--verbose"), Not(HasSubstr("--positions"))));
  EXPECT_EQ(completions("velk-cli events s.velk --j"), "--json\n");
  EXPECT_EQ(completions("velk-cli export s.velk --positions - --format \"\""), "csv jsonl\n");
  EXPECT_EQ(completions("velk-cli report s.velk --frame s"), "survey site\n");
}

}  // namespace
}  // namespace velk
