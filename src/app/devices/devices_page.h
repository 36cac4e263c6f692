#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include "app/devices/devices_model.h"
#include "app/shell/app_context.h"
#include "app/shell/navigator.h"

namespace velk {

class OperatorFeeds;

// How each tag and anchor is doing, by name: for a tag its position in the site frame, when it
// was last heard, its position rate against what its slots allow, the anchors its latest position
// used and how well their ranges agreed on it (the residual), its battery and its time in each
// zone; for an anchor when it was last heard, its ranges used per second, its
// battery and its survey state. The tables sort by any column; the selected device is highlighted
// on the map; "name…" (or a double click) gives a device a name and a colour.
class DevicesPage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRefreshMs = 1000;
  enum TagColumn {
    TagName,
    TagId,
    TagX,
    TagY,
    TagHeard,
    TagRate,
    TagAllowed,
    TagAnchors,
    TagResidual,
    TagBattery,
    TagZones,
    TagHeight,
    TagColumns
  };
  enum AnchorColumn {
    AnchorName,
    AnchorId,
    AnchorHeard,
    AnchorRanges,
    AnchorBattery,
    AnchorSurvey,
    AnchorColumns
  };

  // `context.feeds` must be set.
  DevicesPage(AppContext& context, Navigator& navigator, QWidget* parent = nullptr);
  ~DevicesPage() override;

  // Reads the figures now (the timer does this every kRefreshMs).
  void refresh();
  // Asks for the device's name and colour (the dialog deletes itself when closed).
  QDialog* editName(const std::string& id);

  QTableWidget* tagTable() const { return tags_; }
  QTableWidget* anchorTable() const { return anchors_; }
  // The tags' carrying heights: every tag's, and the selected tag's own (mm; empty: not given).
  QLineEdit* commonTagHeight() const { return commonTagHeight_; }
  QLineEdit* selectedTagHeight() const { return selectedTagHeight_; }
  // The row's text in a column, for the device with this id (tests); empty when absent.
  QString cellOf(QTableWidget* table, const std::string& id, int column) const;

 private:
  void fillTags(const DevicesSnapshot& snapshot, std::int64_t now);
  void fillAnchors(const DevicesSnapshot& snapshot, std::int64_t now);
  std::string selectedId() const;
  std::string selectedTagId() const;
  void showHeights();

  AppContext& context_;
  OperatorFeeds& feeds_;
  QLabel* tagCaption_;
  QLabel* anchorCaption_;
  QTableWidget* tags_;
  QTableWidget* anchors_;
  QLineEdit* commonTagHeight_;
  QLineEdit* selectedTagHeight_;
  QTimer timer_;
  Observable::ObserverId namesObserver_ = 0;
  Observable::ObserverId heightsObserver_ = 0;
};

}  // namespace velk
