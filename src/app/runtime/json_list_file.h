#pragma once

#include <QJsonArray>
#include <QString>
#include <string>

#include "core/runtime/diagnostics.h"

namespace velk {

// A settings file that holds one JSON list under a key, as {"sites": [...]}: read whole, and
// written whole through a temporary file, so that a crash never leaves half a file. A file that
// cannot be read is said once and set aside as FILE.bad at the next write, for the operator to
// look at, rather than overwritten.
class JsonListFile {
 public:
  // `what` names the file in diagnostic lines ("site frames"); `key` is the list's.
  JsonListFile(QString file, std::string what, QString key, DiagnosticOutput& diagnostics);

  // The list; empty when there is no file or it cannot be read.
  QJsonArray read();
  // Replaces the file's list; false (and a diagnostic line) when it cannot be written.
  bool write(const QJsonArray& list);

  const QString& path() const { return file_; }

 private:
  QString file_;
  std::string what_;
  QString key_;
  DiagnosticOutput& diagnostics_;
  bool unreadable_ = false;
};

}  // namespace velk
