#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "app/map/site_settings.h"
#include "core/model/output_events.h"

namespace velk {

// The operator's controls for the site frame: mirror, rotation and move of the surveyed layout,
// alignment by two anchors whose site coordinates are entered, and the floor plan under the map.
// Every change is reported at once with settingsChanged.
class SiteFramePanel final : public QWidget {
  Q_OBJECT

 public:
  explicit SiteFramePanel(QWidget* parent = nullptr);

  // Shows these settings without reporting a change.
  void showSettings(const SiteSettings& settings);
  SiteSettings settings() const;
  // The surveyed anchors the two-anchor alignment chooses from, in the survey's frame.
  void setLayout(const std::vector<LocatedAnchor>& anchors);

  // Two-anchor alignment with what is entered now; false (with the reason shown) when it cannot.
  bool alignByTwoAnchors();

  // The controls (tests and scripted use).
  QCheckBox* mirror() const { return mirror_; }
  QDoubleSpinBox* rotationDegrees() const { return rotation_; }
  QDoubleSpinBox* moveX() const { return moveX_; }
  QDoubleSpinBox* moveY() const { return moveY_; }
  QComboBox* firstAnchor() const { return first_; }
  QComboBox* secondAnchor() const { return second_; }
  QDoubleSpinBox* firstX() const { return firstX_; }
  QDoubleSpinBox* firstY() const { return firstY_; }
  QDoubleSpinBox* secondX() const { return secondX_; }
  QDoubleSpinBox* secondY() const { return secondY_; }
  QLabel* alignResult() const { return alignResult_; }
  QDoubleSpinBox* mmPerPixel() const { return mmPerPixel_; }
  QDoubleSpinBox* originX() const { return originX_; }
  QDoubleSpinBox* originY() const { return originY_; }
  void setFloorPlanImage(const QString& file);
  // Another group of the installation's settings, under the panel's own.
  void addSection(QWidget* section);

 signals:
  void settingsChanged(const SiteSettings& settings);

 private:
  void report();
  void chooseFloorPlan();
  const LocatedAnchor* anchorNamed(const QString& id) const;

  std::vector<LocatedAnchor> anchors_;
  bool showing_ = false;
  QVBoxLayout* sections_ = nullptr;
  QString floorPlanFile_;

  QCheckBox* mirror_;
  QDoubleSpinBox* rotation_;
  QDoubleSpinBox* moveX_;
  QDoubleSpinBox* moveY_;
  QComboBox* first_;
  QComboBox* second_;
  QDoubleSpinBox* firstX_;
  QDoubleSpinBox* firstY_;
  QDoubleSpinBox* secondX_;
  QDoubleSpinBox* secondY_;
  QLabel* alignResult_;
  QLabel* floorPlanName_;
  QDoubleSpinBox* mmPerPixel_;
  QDoubleSpinBox* originX_;
  QDoubleSpinBox* originY_;
};

}  // namespace velk
