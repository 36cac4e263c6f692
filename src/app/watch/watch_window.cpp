/*
 * Shows what the stations under a broker prefix publish: a map beside a list of stations, with a
 * status line below. One timer drains the client's messages into the feed, which updates the model
 * that the view draws. A change in the model only marks the list as due, and a second, slower
 * timer rebuilds it. The notice over the map is chosen anew after each batch of messages.
 */
#include "app/watch/watch_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/widgets/app_bar.h"

namespace velk {
namespace {

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

// With an empty state, 4 anchors, 2 tags and 1 alert this gives "no status yet · 4 anchors · 2
// tags · ⚠ 1 alerts"; without alerts the last part is left out.
QString stationSummary(const WatchedStation& station) {
  QStringList parts;
  parts << (station.state.empty() ? QStringLiteral("no status yet") : text(station.state));
  parts << QStringLiteral("%1 anchors").arg(station.anchors.size());
  parts << QStringLiteral("%1 tags").arg(station.tags.size());
  if (!station.alerts.empty()) parts << QStringLiteral("⚠ %1 alerts").arg(station.alerts.size());
  return parts.join(QStringLiteral(" · "));
}

}  // namespace

// Members are initialised in the order of their declaration, so address_ and map_ exist before
// feed_ uses them. From there on address_ is read, not the argument, which has been moved from.
WatchWindow::WatchWindow(WatchAddress address, DiagnosticOutput& log, QWidget* parent)
    : QMainWindow(parent),
      address_(std::move(address)),
      log_(log),
      feed_(address_.prefix, map_, log_),
      view_(new MapView(map_, [this] { return nowMicros(); })),
      stations_(new QTreeWidget),
      status_(new QLabel) {
  clock_.start();
  const QString watched = text(address_.text());
  setObjectName(QStringLiteral("watch"));
  setWindowTitle(QStringLiteral("velk — watching ") + watched);
  view_->setLabeller([this](const std::string& key) { return text(feed_.labelOf(key)); });

  // The map's own bar, without what belongs to a station (connect, survey, site frame): the
  // stations do that, the watch only looks.
  auto* bar = new AppBar(QStringLiteral("watching ") + watched);
  bar->addAction(QStringLiteral("fit"), [this] { view_->fit(); })
      ->setObjectName(QStringLiteral("fit"));

  stations_->setObjectName(QStringLiteral("stations"));
  stations_->setHeaderLabels({QStringLiteral("station"), QStringLiteral("state")});
  stations_->setColumnCount(2);
  stations_->header()->setStretchLastSection(true);
  stations_->setRootIsDecorated(true);
  stations_->setMinimumWidth(300);
  stations_->setMaximumWidth(420);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(view_, 1);
  body->addWidget(stations_);
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addLayout(body, 1);
  setCentralWidget(page);
  status_->setObjectName(QStringLiteral("watchStatus"));
  status_->setText(QStringLiteral("connecting to ") + text(address_.broker.brokerText()) + "…");
  statusBar()->addWidget(status_, 1);

  // The observer only raises a flag, so a burst of changes costs the timer one rebuild per kListMs
  // at most, not one each.
  map_.addObserver([this] { listDue_ = true; });
  connect(&take_, &QTimer::timeout, this, &WatchWindow::takeIncoming);
  take_.start(kTakeMs);
  connect(&list_, &QTimer::timeout, this, [this] {
    if (listDue_) refreshStations();
  });
  list_.start(kListMs);
  // client_ is still null here. showNotice() can run because lastProblem_ is empty, which ends its
  // first test before client_ is used. The timers started above fire from the event loop, so not
  // before client_ is set.
  showNotice();
  client_ = std::make_unique<MqttWatchClient>(address_);
}

WatchWindow::~WatchWindow() {
  // takeIncoming() uses client_ without a null test, so its timer stops before client_ goes.
  take_.stop();
  client_.reset();  // the subscription's thread ends before the map it feeds
  // The map's view observes the model, a member: it goes first, while the model is there.
  delete takeCentralWidget();
}

void WatchWindow::takeIncoming() {
  std::vector<MqttWatchClient::Incoming> incoming = client_->take();
  if (incoming.empty()) return;
  for (const MqttWatchClient::Incoming& item : incoming) {
    switch (item.kind) {
      case MqttWatchClient::Incoming::Kind::Message:
        // Dated when it is handled here, not when the client received it, so the messages of one
        // batch get nearly the same time.
        feed_.take(item.topic, item.payload, nowMicros());
        break;
      case MqttWatchClient::Incoming::Kind::Connected:
      case MqttWatchClient::Incoming::Kind::Line:
        log_.writeLine(item.payload);
        // A Line is kept as the problem to show while the broker is away. Connected clears it, so
        // an old problem does not come back with the next loss of connection.
        lastProblem_ =
            item.kind == MqttWatchClient::Incoming::Kind::Line ? item.payload : std::string();
        status_->setText(text(item.payload));
        listDue_ = true;
        break;
    }
  }
  showNotice();
}

// The order of the tests is the priority: a problem while disconnected comes first, even when
// stations are already on the map, then the waiting text while no station is known. Otherwise the
// notice is cleared.
void WatchWindow::showNotice() {
  if (!lastProblem_.empty() && !client_->connected()) {
    view_->setNotice(text(lastProblem_));
  } else if (feed_.site().stations().empty()) {
    view_->setNotice(QStringLiteral("waiting for the stations publishing under ") +
                     text(address_.prefix) + "/ on " + text(address_.broker.brokerText()));
  } else {
    view_->setNotice({});
  }
}

// Rebuilds the tree from nothing. clear() deletes the old rows with their children, so a pointer
// to an item must not be kept across calls.
void WatchWindow::refreshStations() {
  listDue_ = false;
  stations_->clear();
  for (const auto& [topic, station] : feed_.site().stations()) {
    auto* row = new QTreeWidgetItem({text(station.name), stationSummary(station)});
    // With the prefix "velk", the topic "hall" gives "velk/hall/#" and an empty topic gives
    // "velk/#", without a doubled slash.
    row->setToolTip(0, text(address_.prefix + (topic.empty() ? "" : "/" + topic) + "/#"));
    if (station.frame == "survey") {
      row->addChild(new QTreeWidgetItem(
          {QStringLiteral("survey frame"),
           QStringLiteral("no site frame set at this station: drawn unaligned")}));
    }
    for (const WatchedAlert& alert : station.alerts) {
      auto* line = new QTreeWidgetItem({QStringLiteral("⚠ ") + text(alert.kind), text(alert.text)});
      line->setForeground(0, QColor(0xC6, 0x28, 0x28));
      line->setToolTip(1, text(alert.text));
      row->addChild(line);
    }
    for (const auto& [id, tag] : station.tags) {
      // Tags outside all zones get no line of their own; they appear only in the summary's count.
      if (tag.zones.empty()) continue;
      QStringList zones;
      for (const std::string& zone : tag.zones) zones << text(zone);
      row->addChild(new QTreeWidgetItem(
          {text(tag.name.value_or(id)), QStringLiteral("in ") + zones.join(QStringLiteral(", "))}));
    }
    if (station.malformed > 0) {
      row->addChild(new QTreeWidgetItem(
          {QStringLiteral("unreadable"),
           QStringLiteral("%1 messages ignored (see the log)").arg(station.malformed)}));
    }
    stations_->addTopLevelItem(row);
    // An item can be expanded only once it belongs to a tree, so this has to follow
    // addTopLevelItem().
    row->setExpanded(true);
  }
  stations_->resizeColumnToContents(0);
}

}  // namespace velk
