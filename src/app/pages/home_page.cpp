#include "app/pages/home_page.h"

#include <algorithm>

#include <QAbstractScrollArea>

#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <filesystem>
#include <utility>

#include "app/export/export_panel.h"
#include "app/output/live_output_dialog.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/remembered_link.h"
#include "app/shell/route_generator.h"
#include "app/widgets/app_bar.h"
#include "core/export/csv_file_name.h"

namespace velk {
namespace {

QLabel* caption(QWidget* parent) {
  auto* label = new QLabel(parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

HomePage::HomePage(AppContext& context, Navigator& navigator, QWidget* parent)
    : QWidget(parent), context_(context), navigator_(navigator) {
  setObjectName(QStringLiteral("home"));
  bar_ = new AppBar(QStringLiteral("home"));
  QPushButton* scan = bar_->addAction(QStringLiteral("scan ports"), [this] { scanPorts(); });
  bar_->addAction(QStringLiteral("map"), [this] { openMap(); });
  if (context_.feeds != nullptr) {
    bar_->addAction(QStringLiteral("devices"),
                    [this] { navigator_.pushNamed(QLatin1String(kDevicesRoute)); });
    QPushButton* output = bar_->addAction(QStringLiteral("output"), [this] { editLiveOutput(); });
    output->setObjectName(QStringLiteral("output"));
    output->setVisible(!context_.playback);
  }
  scan->setObjectName(QStringLiteral("scan ports"));
  scan->setVisible(!context_.playback);

  // Left: ports and connection, then the two device tables.
  ports_ = new QComboBox;
  ports_->setObjectName(QStringLiteral("portDropdown"));
  ports_->setMinimumContentsLength(12);
  ports_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  connect(ports_, &QComboBox::activated, this,
          [this](int index) { selectPort(ports_->itemText(index).toStdString()); });

  auto* controls = new QHBoxLayout;
  controls->setSpacing(8);
  controls->addWidget(ports_, 1);
  QPushButton* connectButton = addButton(QStringLiteral("Connect"), &HomePage::connectSelectedPort);
  // A station left alone picks its receiver up again after a restart or a power cut.
  connectOnStart_ = new QCheckBox(QStringLiteral("connect on start"));
  connectOnStart_->setObjectName(QStringLiteral("connectOnStart"));
  connectOnStart_->setToolTip(QStringLiteral(
      "Connect to the port chosen here as soon as velk starts (and whenever it appears)"));
  connectOnStart_->setChecked(rememberedConnectOnStart());
  connect(connectOnStart_, &QCheckBox::toggled, this, [](bool on) { rememberConnectOnStart(on); });
  QPushButton* close = addButton(QStringLiteral("Close port"), &HomePage::closePort);
  QPushButton* toCsv = addButton(QStringLiteral("to CSV"), &HomePage::exportToCsv);
  controls->addWidget(connectButton);
  controls->addWidget(close);
  controls->addWidget(toCsv);
  // Played back, nothing is received: the port, the table of now and the receiver's survey
  // scores are not there to act on (the timeline's "Export range…" writes the session's rows).
  for (QWidget* live :
       std::initializer_list<QWidget*>{ports_, connectButton, close, toCsv, connectOnStart_})
    live->setVisible(!context_.playback);

  connection_ = new QLabel;
  connection_->setObjectName(QStringLiteral("connectionStatus"));
  noReceiver_ = new QLabel(QString::fromUtf8(kNoReceiverHint));
  noReceiver_->setObjectName(QStringLiteral("noReceiverHint"));
  noReceiver_->setWordWrap(true);
  noReceiver_->setStyleSheet(QStringLiteral("color: #B26A00;"));
  noReceiver_->setHidden(true);
  anchorCaption_ = caption(this);
  tagCaption_ = caption(this);
  anchorTable_ = deviceTable_.anchorTable({});
  tagTable_ = deviceTable_.tagTable({});
  connect(tagTable_, &QTableWidget::itemSelectionChanged, this, [this] {
    const auto rows = tagTable_->selectionModel()->selectedRows();
    const QTableWidgetItem* id = rows.isEmpty() ? nullptr : tagTable_->item(rows.front().row(), 0);
    emit tagSelected(id != nullptr ? id->text() : QString());
  });

  left_ = new QWidget;
  auto* leftLayout = new QVBoxLayout(left_);
  leftLayout->setContentsMargins(16, 12, 8, 12);
  leftLayout->setSpacing(8);
  leftLayout->addLayout(controls);
  exportPanel_ = new ExportPanel(ExportSource::of(context_.commands), context_.diagnostics,
                                 ExportPanel::defaultCsvDirectory(), saveDialogChooser(this));
  leftLayout->addWidget(exportPanel_);
  leftLayout->addWidget(connection_);
  leftLayout->addWidget(connectOnStart_);
  leftLayout->addWidget(noReceiver_);
  leftLayout->addSpacing(4);
  leftLayout->addWidget(anchorCaption_);
  // The tables take the height there is (up to their share, see resizeEvent).
  leftLayout->addWidget(anchorTable_, 1);
  leftLayout->addSpacing(4);
  leftLayout->addWidget(tagCaption_);
  leftLayout->addWidget(tagTable_, 1);
  leftLayout->addStretch(0);

  // Right: the way to the matrix and the plot.
  // Right: the way to the matrix above the plot, as one column centred in the free space.
  plot_ = new PositionPlot;
  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(8);
  QPushButton* getTof = addButton(QStringLiteral("GET TOF"), &HomePage::openMatrix);
  getTof->setVisible(!context_.playback);
  columnLayout->addWidget(getTof, 0, Qt::AlignLeft);
  columnLayout->addWidget(plot_);
  right_ = new QWidget;
  auto* rightLayout = new QVBoxLayout(right_);
  rightLayout->setContentsMargins(8, 12, 16, 12);
  rightLayout->addWidget(column, 0, Qt::AlignHCenter | Qt::AlignTop);
  rightLayout->addStretch(1);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(left_, 4);
  body->addWidget(right_, 6);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addLayout(body, 1);

  rebuildTimer_.setSingleShot(true);
  rebuildTimer_.setInterval(kRebuildDelayMs);
  connect(&rebuildTimer_, &QTimer::timeout, this, &HomePage::rebuild);
  viewObserver_ = context_.view.addObserver([this] {
    showConnection();
    scheduleRebuild();
  });

  showPorts();
  showConnection();
  rebuild();
}

HomePage::~HomePage() {
  // The observer captures `this`, so it has to be gone before the labels and the timer it uses are
  // destroyed.
  context_.view.removeObserver(viewObserver_);
}

QPushButton* HomePage::addButton(const QString& text, void (HomePage::*action)()) {
  auto* button = new QPushButton(text);
  // The caption doubles as the object name, so changing a button's text also changes the name by
  // which findChild() or a style sheet reaches it.
  button->setObjectName(text);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(32);
  connect(button, &QPushButton::clicked, this, action);
  return button;
}

void HomePage::scheduleRebuild() {
  // A running timer is left alone. Notifications at 0, 20 and 40 ms lead to one rebuild at about
  // 50 ms; restarting the timer each time would put the rebuild off for as long as notifications
  // kept coming.
  if (!rebuildTimer_.isActive()) rebuildTimer_.start();
}

bool HomePage::covered() const {
  return !isVisible() && window()->isVisible();
}

void HomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (std::exchange(rebuildLetGo_, false)) {
    showConnection();
    rebuild();
  }
}

void HomePage::rebuild() {
  // The tables and the plot cost the screen's thread most when many tags move: under the map
  // (which covers Home while it is open) they wait until Home is shown again.
  if (covered()) {
    rebuildLetGo_ = true;
    return;
  }
  const ScreenView& view = context_.view;
  state_.splitDevices(view.devices());
  state_.buildPlot(view.layout(), view.tagPositions());

  DeviceDataTable::fill(anchorTable_, state_.anchorDevices, view.recordsKnown());
  DeviceDataTable::fill(tagTable_, state_.tagDevices, view.recordsKnown());
  anchorCaption_->setText(QStringLiteral("Anchors (%1)").arg(state_.anchorDevices.size()));
  tagCaption_->setText(QStringLiteral("Tags (%1)").arg(state_.tagDevices.size()));
  plot_->setPlot(
      state_.plotSpots,
      [this](std::size_t index, const PlotSpot& spot) { return state_.plotLabelAt(index, spot); },
      state_.plotHalfWidthX, state_.plotHalfWidthY);
}

void HomePage::showPorts() {
  ports_->clear();
  for (const auto& name : state_.availablePorts) ports_->addItem(QString::fromStdString(name));
  // Nothing shown when the selection is empty or not one of the items.
  ports_->setCurrentIndex(ports_->findText(QString::fromStdString(state_.selectedPort),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive));
  ports_->setPlaceholderText(state_.availablePorts.empty() ? QStringLiteral("no receiver found")
                                                           : QStringLiteral("choose a port"));
}

void HomePage::showConnection() {
  const bool connected = context_.view.link().connectedPort.has_value();
  // Called with every hand-over: a style sheet set again polishes the label again.
  if (connectionShown_ && connected == shownConnected_) return;
  connectionShown_ = true;
  shownConnected_ = connected;
  connection_->setText(connected ? QStringLiteral("\u25CF connected")
                                 : QStringLiteral("\u25CB not connected"));
  connection_->setStyleSheet(connected ? QStringLiteral("color: #2E7D32;")
                                       : QStringLiteral("color: palette(mid);"));
}

void HomePage::scanPorts() {
  // The result may arrive after the page has been closed. The QPointer turns null when the page is
  // destroyed, and the late result is then dropped. showScan() changes widgets, so the callback
  // has to run on the UI thread.
  QPointer<HomePage> self(this);
  context_.commands.scanPorts([self](std::vector<std::string> receivers) {
    if (self) self->showScan(std::move(receivers));
  });
}

void HomePage::showScan(std::vector<std::string> receivers) {
  state_.showReceiverPorts(std::move(receivers));
  // The port of the last run (or --port) stays chosen when a scan finds it.
  if (std::find(state_.availablePorts.begin(), state_.availablePorts.end(), preferredPort_) !=
      state_.availablePorts.end())
    state_.selectPort(preferredPort_);
  showPorts();
  noReceiver_->setHidden(!state_.availablePorts.empty());
}

void HomePage::preferPort(const std::string& name) {
  preferredPort_ = name;
  selectPort(name);
}

void HomePage::selectPort(const std::string& name) {
  // The name is kept even when the list lacks it; the dropdown then shows no choice, but Connect
  // still uses the stored name.
  state_.selectPort(name);
  showPorts();
}

void HomePage::connectSelectedPort() {
  // The port connected last is the one the next start selects (and connects to, if asked).
  if (!state_.selectedPort.empty() && state_.selectedPort != rememberedPort())
    rememberPort(state_.selectedPort);
  context_.commands.connectPort(state_.selectedPort);
}

void HomePage::closePort() {
  context_.commands.closePort();
}

void HomePage::exportToCsv() {
  exportPanel_->startExport(currentLocalTime());
}

void HomePage::exportToCsvWithoutAsking(std::function<void()> done) {
  std::error_code error;
  // The error code overload does not throw. On failure the path is empty, and the target becomes
  // the relative path "csv".
  std::filesystem::path directory = std::filesystem::current_path(error);
  context_.commands.exportCsv(directory / "csv", currentLocalTime(), std::move(done));
}

void HomePage::openMatrix() {
  navigator_.pushNamed(QLatin1String(kMatrixRoute));
}

void HomePage::openMap() {
  navigator_.pushNamed(QLatin1String(kMapRoute));
}

LiveOutputDialog* HomePage::editLiveOutput() {
  if (context_.feeds == nullptr) return nullptr;
  auto* dialog = new LiveOutputDialog(context_.feeds->output(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

void HomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Each table gets at most about a third of the screen's height and scrolls beyond that.
  const int tableHeight =
      std::max(static_cast<int>(0.36 * event->size().height()), 3 * DeviceDataTable::kRowHeight);
  anchorTable_->setMaximumHeight(tableHeight);
  tagTable_->setMaximumHeight(tableHeight);
  // The plot is a square as large as the right part of what is in view allows, never below its
  // first side. What is in view is the page scroller's, not the page's own size: the page grows
  // with the plot, and the plot must not grow with the page.
  QSize room = event->size();
  for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (auto* scroller = qobject_cast<QAbstractScrollArea*>(up)) {
      room = scroller->maximumViewportSize();
      break;
    }
  }
  const int across = static_cast<int>(0.6 * room.width()) - 8 - 16;
  // Below the plot's top (under the bar and "GET TOF", whatever the plot's size), less the
  // margin.
  const int top = plot_->isVisible() ? plot_->mapTo(this, QPoint(0, 0)).y()
                                     : bar_->sizeHint().height() + 12 + 48;
  const int down = room.height() - top - 12;
  plot_->setSide(std::min(across, down));
}

}  // namespace velk
