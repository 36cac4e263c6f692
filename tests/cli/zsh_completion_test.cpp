// The zsh completion files, loaded by a real zsh's compinit with the built programs on its path:
// compinit takes them for velk-cli and velk, an interactive zsh on a pseudo-terminal (zsh's
// zpty) completes a line typed with tabs, and each offers the commands and options their help
// has. For the tables of cases the few completion builtins the functions call are stood in for
// by functions that print what they are given, as the builtins work only inside the line editor.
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

const std::filesystem::path kBinaries = std::filesystem::path(VELK_CLI_BINARY).parent_path();

std::string runZsh(const std::string& body) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("velk-zsh-completion-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "script.zsh");
    out << "PATH=" << kBinaries.string() << ":$PATH\n"
        << "fpath=(" VELK_SOURCE_DIR "/packaging/zsh $fpath)\n"
        << "autoload -U compinit\n"
        << "compinit -u -d " << (dir / "zcompdump").string() << "\n"
        << body;
  }
  // A completion that never comes would leave zpty waiting: the whole script has a minute.
  std::FILE* pipe =
      ::popen(("timeout 60 zsh -f " + (dir / "script.zsh").string() + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "no zsh";
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  ::pclose(pipe);
  std::filesystem::remove_all(dir);
  return out;
}

// What the completion function offers for the words given (the last one being completed), one
// a line: words offered as they are, "files" or "directories" for a file name, "value" where the
// user gives a value of their own.
std::string completions(const std::string& function, const std::string& words) {
  return runZsh(
      "_describe() { print -l -- ${${(P)${@[-1]}}%%:*} }\n"
      "compadd() { [[ $1 == -a ]] && print -l -- ${(P)2} || print -l -- \"$@\" }\n"
      "_values() { shift; print -l -- \"$@\" }\n"
      "_files() { [[ $1 == -/ ]] && print directories || print files }\n"
      "_message() { print value }\n"
      "words=(" +
      words +
      ")\n"
      "CURRENT=${#words}\n"
      "PREFIX=${words[CURRENT]}\n"
      "" +
      function + " | grep -- \"^${PREFIX}\" | sort | tr '\\n' ' '\n");
}

bool haveZsh() {
  return std::system("command -v zsh >/dev/null 2>&1") == 0;
}

TEST(ZshCompletion, CompinitTakesTheFilesForBothPrograms) {
  if (!haveZsh()) GTEST_SKIP() << "no zsh (scripts/install-deps.sh installs it)";
  EXPECT_EQ(runZsh("print -- $_comps[velk-cli] $_comps[velk]\n"), "_velk-cli _velk\n");
}

TEST(ZshCompletion, TheLineEditorCompletesATypedLine) {
  if (!haveZsh()) GTEST_SKIP() << "no zsh (scripts/install-deps.sh installs it)";
  // Each tab is waited for by what it completes to; the line is then read back from history.
  const std::string line = runZsh(
      "zmodload zsh/zpty\n"
      "zpty z 'zsh -f -i'\n"
      "zpty -w z 'PS1=\"> \"; fpath=(" VELK_SOURCE_DIR
      "/packaging/zsh $fpath); autoload -U compinit; compinit -u -D; print ready'\n"
      "zpty -r z out '*ready*'\n"
      "zpty -w -n z $'velk-cli repo\\t'\n"
      "zpty -r z out '*report*'\n"
      "zpty -w -n z $'--fra\\t'\n"
      "zpty -r z out '*frame*'\n"
      "zpty -w -n z $'su\\t'\n"
      "zpty -r z out '*survey*'\n"
      "zpty -w z $'\\C-a: '\n"
      "zpty -w z 'print -r -- \"<$history[$((HISTCMD-1))]>\"'\n"
      "zpty -r z out '*<: *>*'\n"
      "print -r -- \"${${out##*<: }%%>*}\"\n"
      "zpty -d z\n");
  EXPECT_EQ(line, "velk-cli report --frame survey\n");
}

TEST(ZshCompletion, VelkCliOffersTheCommandsAndEachCommandsOptions) {
  if (!haveZsh()) GTEST_SKIP() << "no zsh (scripts/install-deps.sh installs it)";
  EXPECT_EQ(completions("_velk-cli", "velk-cli re"), "replay report ");
  EXPECT_THAT(completions("_velk-cli", "velk-cli \"\""),
              AllOf(HasSubstr("replay"), HasSubstr("export"), HasSubstr("report"),
                    HasSubstr("events"), HasSubstr("--version")));
  EXPECT_THAT(completions("_velk-cli", "velk-cli replay x.cap -"),
              AllOf(HasSubstr("--csv"), HasSubstr("-q"), HasSubstr("--quiet"), HasSubstr("--log"),
                    HasSubstr("--verbose"), Not(HasSubstr("--positions"))));
  EXPECT_EQ(completions("_velk-cli", "velk-cli events s.velk --j"), "--json ");
  EXPECT_EQ(completions("_velk-cli", "velk-cli export s.velk --positions - --format \"\""),
            "csv jsonl ");
  EXPECT_EQ(completions("_velk-cli", "velk-cli report s.velk --frame s"), "site survey ");
  EXPECT_EQ(completions("_velk-cli", "velk-cli report s.velk --out \"\""), "directories ");
  EXPECT_EQ(completions("_velk-cli", "velk-cli export s.velk --csv \"\""), "files ");
  EXPECT_EQ(completions("_velk-cli", "velk-cli report s.velk --from \"\""), "value ");
}

TEST(ZshCompletion, VelkOffersItsOptions) {
  if (!haveZsh()) GTEST_SKIP() << "no zsh (scripts/install-deps.sh installs it)";
  if (!std::filesystem::exists(kBinaries / "velk")) GTEST_SKIP() << "the app is not built";
  EXPECT_THAT(completions("_velk", "velk --"),
              AllOf(HasSubstr("--play"), HasSubstr("--demo-anchors"), HasSubstr("--demo-tags"),
                    HasSubstr("--mqtt-ca"), HasSubstr("--version")));
  EXPECT_EQ(completions("_velk", "velk --open m"), "map matrix ");
  EXPECT_EQ(completions("_velk", "velk --log-level \"\""), "info trace ");
  EXPECT_EQ(completions("_velk", "velk \"\""), "files ");
}

}  // namespace
}  // namespace velk
