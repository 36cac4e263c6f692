#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/diagnostics.h"

namespace velk {

// Short messages for the operator's screen. post() may be called from any thread; the message
// signal is emitted on the thread this object lives on.
class ScreenMessages final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  void post(const std::string& text);

 signals:
  void message(const QString& text);
};

// A diagnostic output that writes every line to another output, as before, and also shows the
// lines `pick` chooses on screen, in the words `pick` gives them.
class ScreenDiagnostics final : public DiagnosticOutput {
 public:
  using Pick = std::function<std::optional<std::string>(std::string_view line)>;
  ScreenDiagnostics(DiagnosticOutput& log, ScreenMessages& screen, Pick pick)
      : log_(log), screen_(screen), pick_(std::move(pick)) {}
  void writeLine(std::string_view line) override;

 private:
  DiagnosticOutput& log_;
  ScreenMessages& screen_;
  Pick pick_;
};

// The lines of the operator's own actions that deserve a message on screen: export results,
// "ELSEE", "close". Other lines stay in the log only.
std::optional<std::string> operatorActionMessage(std::string_view line);
// Every line of the port service and the recorder is about the link or the capture file, and
// the operator should see it.
std::optional<std::string> everyLine(std::string_view line);

}  // namespace velk
