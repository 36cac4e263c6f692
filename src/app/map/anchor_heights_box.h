#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QTableWidget>
#include <string>
#include <vector>

#include "app/map/installation_heights_keeper.h"

namespace velk {

// The anchors' mounting heights in the site frame panel: one for every anchor, and each
// surveyed anchor's own where it differs (empty: not given). An edit is saved for the
// installation at once and used by the whole-layout survey from its next run.
class AnchorHeightsBox final : public QGroupBox {
  Q_OBJECT

 public:
  explicit AnchorHeightsBox(InstallationHeightsKeeper& heights, QWidget* parent = nullptr);
  ~AnchorHeightsBox() override;

  // The surveyed anchors, a row each.
  void setAnchors(const std::vector<std::string>& anchorIds);

  QLineEdit* common() const { return common_; }
  QTableWidget* table() const { return table_; }
  // The row's height cell of that anchor (tests); null when it has none.
  QTableWidgetItem* heightOf(const std::string& anchorId) const;

 private:
  void show();

  InstallationHeightsKeeper& heights_;
  std::vector<std::string> anchors_;
  QLineEdit* common_;
  QTableWidget* table_;
  bool showing_ = false;
  Observable::ObserverId observer_ = 0;
};

}  // namespace velk
