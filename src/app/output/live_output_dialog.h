#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "app/output/live_output.h"

namespace velk {

// The live output's settings, as on the command line: broker URL, topic prefix, QoS, CA file and
// credentials (a file, or a user and password typed here). The password is never shown: its
// field echoes nothing of what is typed and starts empty, meaning "keep the one in force".
// "apply" hands the settings to the live output; a bad one keeps the dialog open and says why.
class LiveOutputDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit LiveOutputDialog(LiveOutput& output, QWidget* parent = nullptr);

  // Applies the fields; true when they were accepted (the dialog then closes).
  bool apply();
  // What the fields ask for.
  LiveOutputRequest request() const;

  QLineEdit* url() const { return url_; }
  QLineEdit* prefix() const { return prefix_; }
  QComboBox* qos() const { return qos_; }
  QLineEdit* caFile() const { return caFile_; }
  QLineEdit* credentialsFile() const { return credentialsFile_; }
  QLineEdit* user() const { return user_; }
  QLineEdit* password() const { return password_; }
  QLabel* problem() const { return problem_; }

 private:
  LiveOutput& output_;
  QLineEdit* url_;
  QLineEdit* prefix_;
  QComboBox* qos_;
  QLineEdit* caFile_;
  QLineEdit* credentialsFile_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLabel* problem_;
};

}  // namespace velk
