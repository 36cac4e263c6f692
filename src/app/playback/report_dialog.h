#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/zones/zone_set.h"

namespace velk {

// "report…" in playback: the folder the report goes to and the zones it counts time in (those on
// the map, each ticked to begin with). "Write" is refused, with the reason under the folder, where
// `velk-cli report --out` would refuse it: the dialog stays open until a folder is accepted.
class ReportDialog final : public QDialog {
  Q_OBJECT

 public:
  // Why a folder may not take the report; nothing when it may.
  using Refusal = std::function<std::optional<std::string>(const std::filesystem::path&)>;

  ReportDialog(const std::filesystem::path& suggestedFolder, const std::vector<Zone>& zones,
               Refusal refusal, QWidget* parent = nullptr);

  std::filesystem::path folder() const;
  // The zones ticked, in the map's order.
  std::vector<Zone> chosenZones() const;

  QLineEdit* folderEdit() const { return folder_; }
  QListWidget* zoneList() const { return zoneList_; }
  QPushButton* writeButton() const { return write_; }
  QLabel* problemLabel() const { return problem_; }

  void accept() override;

 private:
  std::vector<Zone> zones_;
  Refusal refusal_;
  QLineEdit* folder_;
  QListWidget* zoneList_;
  QLabel* problem_;
  QPushButton* write_;
};

}  // namespace velk
