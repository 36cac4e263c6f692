/*
 * Carries chosen diagnostic lines to the operator's screen: writeLine() passes each line to the
 * log, then posts whatever text pick_ returns for it.
 */
#include "app/status/screen_messages.h"

#include <QMetaObject>

namespace velk {

void ScreenMessages::post(const std::string& text) {
  const QString message = QString::fromStdString(text);
  // Queued even when the caller is on this object's own thread, so post() returns before any slot
  // runs; the message is captured by value to last until then.
  QMetaObject::invokeMethod(
      this, [this, message] { emit this->message(message); }, Qt::QueuedConnection);
}

void ScreenDiagnostics::writeLine(std::string_view line) {
  log_.writeLine(line);
  if (auto shown = pick_(line)) screen_.post(*shown);
}

// Whole lines must match exactly, including case; only the CSV lines are matched by their
// beginning and shown unchanged.
std::optional<std::string> operatorActionMessage(std::string_view line) {
  auto startsWith = [line](std::string_view prefix) { return line.starts_with(prefix); };
  if (line == "ELSEE") {
    return "Cannot connect (ELSEE): choose a receiver port that is not already connected.";
  }
  if (line == "close") return "Port closed.";
  if (line == "Data list is empty.") return "Nothing to export: the table is empty.";
  if (startsWith("CSV file saved: ") || startsWith("Error writing CSV file: ") ||
      startsWith("CSV export failed: ")) {
    return std::string(line);
  }
  return std::nullopt;
}

std::optional<std::string> everyLine(std::string_view line) {
  return std::string(line);
}

}  // namespace velk
