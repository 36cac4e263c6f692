#pragma once

// Runs the real velk-cli binary as a child process, its standard output and error kept apart in
// files, for tests that check exit statuses and the lines a user sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velk::test {

struct CliRun {
  std::vector<std::string> args;
  std::filesystem::path out;                                       // standard output goes here
  std::filesystem::path err;                                       // standard error goes here
  std::vector<std::pair<std::string, std::string>> environment{};  // set in the child
  std::optional<rlim_t> fileSizeLimit{};                           // RLIMIT_FSIZE in the child
  int standardInput = -1;  // the child's standard input when not -1 (the read end of a pipe)
};

inline pid_t startCli(const CliRun& run) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (run.standardInput >= 0) ::dup2(run.standardInput, 0);
    for (const auto& [name, value] : run.environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (run.fileSizeLimit) {
      // The default action (death by SIGXFSZ): velk-cli must ignore the signal itself.
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{*run.fileSizeLimit, *run.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::string binary = VELK_CLI_BINARY;
    std::vector<std::string> copies = run.args;
    std::vector<char*> argv{binary.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status, or minus the signal that ended the child.
inline int waitForCli(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

inline int runCli(const CliRun& run) {
  return waitForCli(startCli(run));
}

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until `path` holds `text`, for at most `timeout`; true when it does.
inline bool waitForText(const std::filesystem::path& path, const std::string& text,
                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fileText(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// What a finished run left: its exit status and what it wrote to each stream.
struct CliOutcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs velk-cli with its streams in `dir`, in files named after `name`.
inline CliOutcome runCliIn(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           const std::string& name = "run") {
  const std::filesystem::path out = dir / (name + ".out");
  const std::filesystem::path err = dir / (name + ".err");
  const int status = runCli({args, out, err});
  return {status, fileText(out), fileText(err)};
}

// Removes the directories freshTestDirectory() made once their test has passed; a failed test's
// are kept, to be looked at. Installed with the first such directory, and owned by the test
// runner from then on.
class FreshDirectoryCleaner final : public ::testing::EmptyTestEventListener {
 public:
  static void removeAfterTest(const std::filesystem::path& dir) {
    instance().directories_.push_back(dir);
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    // A skipped test has nothing to look at either.
    if (test.result() != nullptr && !test.result()->Failed()) {
      for (const std::filesystem::path& dir : directories_) {
        std::error_code ignored;  // one that is gone already is fine
        std::filesystem::remove_all(dir, ignored);
      }
    }
    directories_.clear();
  }

 private:
  static FreshDirectoryCleaner& instance() {
    static FreshDirectoryCleaner* const cleaner = [] {
      auto* made = new FreshDirectoryCleaner;
      ::testing::UnitTest::GetInstance()->listeners().Append(made);
      return made;
    }();
    return *cleaner;
  }

  std::vector<std::filesystem::path> directories_;
};

// An empty directory of the running test's own: `prefix`, the process and the test's name.
// Removed after the test when it passed.
inline std::filesystem::path freshTestDirectory(const std::string& prefix) {
  // A parameterised test's name holds a '/': one folder, not a folder left behind around it.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '-');
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    (prefix + "-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  FreshDirectoryCleaner::removeAfterTest(dir);
  return dir;
}

}  // namespace velk::test
