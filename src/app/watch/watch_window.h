#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "app/map/map_model.h"
#include "app/map/map_view.h"
#include "app/watch/watch_map_feed.h"
#include "core/runtime/diagnostics.h"
#include "core/watch/mqtt_watch_client.h"
#include "core/watch/watch_address.h"

namespace velk {

// `velk --watch`: a live view of a broker. Every station publishing under the watched prefix
// appears on one map (its anchors and tags, in the site frame it publishes in), with the
// devices' names, the zones its tags are in and the alerts it holds, read from the broker alone.
// It has nothing to connect or survey: the stations do that. While the broker is away the view
// says so and keeps what it showed; when it comes back the retained messages bring it up to date.
class WatchWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // How often the subscription's messages are taken and shown.
  static constexpr int kTakeMs = 50;
  // How often the stations' list is brought up to date.
  static constexpr int kListMs = 1000;

  WatchWindow(WatchAddress address, DiagnosticOutput& log, QWidget* parent = nullptr);
  ~WatchWindow() override;

  // ---- for tests ----
  MapModel& map() { return map_; }
  MapView& view() { return *view_; }
  const SiteWatch& site() const { return feed_.site(); }
  bool connected() const { return client_->connected(); }
  QString statusText() const { return status_->text(); }
  QTreeWidget& stationList() { return *stations_; }
  // Takes what came now, rather than at the next turn of the timer.
  void takeIncoming();
  void refreshStations();

 private:
  std::int64_t nowMicros() const { return clock_.nsecsElapsed() / 1000; }
  void showNotice();

  const WatchAddress address_;
  DiagnosticOutput& log_;
  QElapsedTimer clock_;
  MapModel map_;
  WatchMapFeed feed_;
  MapView* view_;
  QTreeWidget* stations_;
  QLabel* status_;
  QTimer take_;
  QTimer list_;
  bool listDue_ = true;
  std::string lastProblem_;
  std::unique_ptr<MqttWatchClient> client_;
};

}  // namespace velk
