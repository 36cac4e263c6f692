#pragma once

#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include "app/map/anchor_heights_box.h"
#include "app/map/map_view.h"
#include "app/map/site_frame_panel.h"
#include "app/map/track_summary_layer.h"
#include "app/shell/app_context.h"
#include "app/shell/navigator.h"
#include "app/zones/zone_editor.h"
#include "app/zones/zone_layer.h"
#include "app/zones/zones_panel.h"

class QMenu;

namespace velk {

class OperatorFeeds;

// The operator's live map: the map filling the page, the trail length, "fit", and the site frame
// panel beside the map on demand.
class MapPage final : public QWidget {
  Q_OBJECT

 public:
  // How often the notice (the survey's countdown, the connection) is brought up to date.
  static constexpr int kNoticeRefreshMs = 500;

  // `context.feeds` must be set.
  MapPage(AppContext& context, Navigator& navigator, QWidget* parent = nullptr);
  ~MapPage() override;

  MapView* view() const { return view_; }
  SiteFramePanel* siteFramePanel() const { return panel_; }
  ZoneEditor* zoneEditor() const { return zoneEditor_; }
  ZoneLayer* zoneLayer() const { return zoneLayer_; }
  ZonesPanel* zonesPanel() const { return zonesPanel_; }
  // In playback: the heatmap and the spaghetti view, and their buttons on the bar; else null.
  TrackSummaryLayer* trackSummaryLayer() const { return summaryLayer_; }
  QPushButton* heatmapButton() const { return heatmap_; }
  QPushButton* spaghettiButton() const { return spaghetti_; }
  void showZoneControls(bool shown);
  QSpinBox* trailSeconds() const { return trail_; }
  // "survey again with the robust survey", shown while it is offered.
  QPushButton* robustSurvey() const { return robustSurvey_; }
  // The anchors' heights, in the site frame panel.
  AnchorHeightsBox* anchorHeights() const { return anchorHeights_; }
  void showSiteFrameControls(bool shown);
  // Brings the notice and the panel's anchors up to date now.
  void refresh();

 private:
  // "trails": every tag's, or those ticked.
  void fillTrailsMenu(QMenu& menu);

  OperatorFeeds& feeds_;
  MapView* view_;
  SiteFramePanel* panel_;
  ZoneEditor* zoneEditor_;
  ZoneLayer* zoneLayer_;
  ZonesPanel* zonesPanel_;
  TrackSummaryLayer* summaryLayer_ = nullptr;
  QPushButton* heatmap_ = nullptr;
  QPushButton* spaghetti_ = nullptr;
  QSpinBox* trail_;
  QPushButton* robustSurvey_ = nullptr;
  AnchorHeightsBox* anchorHeights_ = nullptr;
  bool playback_ = false;
  QTimer noticeTimer_;
  Observable::ObserverId observer_ = 0;
  int shownGeneration_ = 0;
  bool noticeHadLayout_ = false;  // whether the notice shown was chosen with a layout
};

}  // namespace velk
