/*
 * Runs two independent checks on a session, SQLite's integrity check through SessionReader and the
 * file's size through SessionPages, and merges them into one verdict. The integrity check may run
 * twice, the second time with locks, if a writer disturbed the first reading. The findings go to
 * standard output as text or as one JSON object, and the exit status is 0 only when neither check
 * found anything. Damage that stops the reader arrives as an exception and is still reported as a
 * finding.
 */
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "core/json/json_writer.h"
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

// Given to both integrity passes and used again for the wording: a list that reaches it may have
// been cut short, so its count is printed as "at least 100".
constexpr int kProblemLimit = 100;

// {"session": PATH, "ok": BOOL, "rows": N or null, "problems": [TEXT, ...]}
std::string checkJson(const std::string& session, std::optional<std::int64_t> rows,
                      const std::vector<std::string>& problems) {
  JsonWriter json;
  json.beginObject();
  json.key("session").string(session);
  // The verdict is derived from the list, so "ok" and "problems" cannot disagree; the caller must
  // put the size problem into the list too.
  json.key("ok").boolean(problems.empty());
  json.key("rows");
  if (rows) {
    json.integer(*rows);
  } else {
    json.null();
  }
  json.key("problems").beginArray();
  for (const std::string& problem : problems) json.string(problem);
  json.endArray();
  json.endObject();
  return json.text() + "\n";
}

}  // namespace

int runCheckCommand(const std::vector<std::string>& args) {
  std::string sessionPath;
  bool json = false;
  CommandLine line("check", "velk-cli check SESSION [--json]", kCheckSummary);
  line.operand("SESSION", sessionPath, "a session file", "no session given",
               "more than one session given");
  line.flag("--json", json,
            "one JSON object instead of text: {\"session\", \"ok\", \"rows\" (null when "
            "damaged), \"problems\": [...]}; the exit status is the same");
  line.notes(kCheckNotes);
  if (const std::optional<int> status = line.parse(args)) return *status;

  try {
    // Held in an optional so that the reader can be replaced by a locking one below.
    std::optional<SessionReader> reader(std::in_place, sessionPath);
    std::vector<std::string> problems = reader->integrityProblems(/*quick=*/false, kProblemLimit);
    // Asked only after the check, since a writer may start at any moment during it. The second
    // result replaces the first, which may have come from pages that changed while they were read.
    if (!reader->snapshotHeld()) {
      // A writer started on the session while it was read without locks: again, with them.
      reader.emplace(sessionPath, /*forSalvage=*/false, SessionReadLocking::Locked);
      problems = reader->integrityProblems(/*quick=*/false, kProblemLimit);
    }
    std::optional<std::string> sizeProblem;
    // Looks at the file apart from the reader, because SQLite does not report a short last page or
    // surplus bytes itself. If no pages object can be opened, there is simply no size finding.
    if (std::optional<SessionPages> pages = SessionPages::open(sessionPath))
      sizeProblem = pages->sizeProblem();
    if (json) {
      std::vector<std::string> all = problems;
      // The size problem goes first, in the same order as in the text output.
      if (sizeProblem) all.insert(all.begin(), *sizeProblem);
      std::optional<std::int64_t> rows;
      // Rows are counted only in a sound session; otherwise the value stays empty and is written
      // as null.
      if (all.empty()) rows = reader->rowCount();
      std::cout << checkJson(sessionPath, rows, all);
      return all.empty() ? 0 : 1;
    }
    if (problems.empty() && !sizeProblem) {
      std::cout << sessionPath << ": ok, " << reader->rowCount() << " rows\n";
      return 0;
    }
    if (sizeProblem) std::cout << sessionPath << " is damaged: " << *sizeProblem << "\n";
    if (!problems.empty()) {
      // Continues the size line when there is one: "S is damaged: ..." is followed by "and
      // SQLite's integrity check found 3 problems:". Alone, this line names the session itself.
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
    // Damage that prevents reading is still an answer to the command, so it goes to standard
    // output in the chosen format, with null rows and the error as the one problem.
    std::cout << (json ? checkJson(sessionPath, std::nullopt, {error.what()})
                       : std::string(error.what()) + "\n");
    return 1;
  } catch (const std::exception& error) {
    // Not a session (the text names the file and why), or a file SQLite cannot open.
    std::cerr << "velk-cli check: " << error.what() << "\n";
    // Same status as for damage, but the text goes to standard error, with --json too.
    return 1;
  }
}

}  // namespace velk::cli
