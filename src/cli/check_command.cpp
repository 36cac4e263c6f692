#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "core/store/session_file.h"
#include "core/store/session_pages.h"
#include "core/store/session_reader.h"

namespace velk::cli {
namespace {

constexpr const char* kCheckSummary =
    R"(Checks a session file: its size against the pages its header counts (the page size at byte 16,
the page count at byte 28, or the last commit of its -wal), and SQLite's integrity check (every
page, every b-tree, every index entry against its row); reports what it finds. The session is
only read, as `velk-cli export` reads it: neither it nor its -wal file is written, and a writer
may keep running meanwhile.)";

constexpr const char* kCheckNotes =
    R"(A file cut short (even by a byte), cut inside a page or longer than its pages is damaged:
SQLite itself reads the missing end of a page as zeros and ignores what lies past its pages.
Prints "SESSION: ok, N rows" for a sound session; for a damaged one, "SESSION is damaged"
and the problems found (at most 100), each on a line of its own.
Exit status: 0 when the session is sound, 1 when it is damaged or is not a velk session, 2 on
bad options.
)";

constexpr int kProblemLimit = 100;

}  // namespace

int runCheckCommand(const std::vector<std::string>& args) {
  std::string sessionPath;
  CommandLine line("check", "velk-cli check SESSION", kCheckSummary);
  line.operand("SESSION", sessionPath, "a session file", "no session given",
               "more than one session given");
  line.notes(kCheckNotes);
  if (const std::optional<int> status = line.parse(args)) return *status;

  try {
    std::optional<SessionReader> reader(std::in_place, sessionPath);
    std::vector<std::string> problems = reader->integrityProblems(/*quick=*/false, kProblemLimit);
    if (!reader->snapshotHeld()) {
      // A writer started on the session while it was read without locks: again, with them.
      reader.emplace(sessionPath, /*forSalvage=*/false, SessionReadLocking::Locked);
      problems = reader->integrityProblems(/*quick=*/false, kProblemLimit);
    }
    std::optional<std::string> sizeProblem;
    if (std::optional<SessionPages> pages = SessionPages::open(sessionPath))
      sizeProblem = pages->sizeProblem();
    if (problems.empty() && !sizeProblem) {
      std::cout << sessionPath << ": ok, " << reader->rowCount() << " rows\n";
      return 0;
    }
    if (sizeProblem) std::cout << sessionPath << " is damaged: " << *sizeProblem << "\n";
    if (!problems.empty()) {
      std::cout << (sizeProblem ? "and " : sessionPath + " is damaged: ")
                << "SQLite's integrity check found "
                << (problems.size() >= static_cast<std::size_t>(kProblemLimit) ? "at least " : "")
                << problems.size() << (problems.size() == 1 ? " problem" : " problems") << ":\n";
      for (const std::string& problem : problems) std::cout << "  " << problem << "\n";
    }
    std::cout << "`velk-cli export " << sessionPath
              << " --csv OUT --salvage` writes the rows that can still be read.\n";
    return 1;
  } catch (const DamagedSessionError& error) {
    std::cout << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    // Not a session (the text names the file and why), or a file SQLite cannot open.
    std::cerr << "velk-cli check: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace velk::cli
