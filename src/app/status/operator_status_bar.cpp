/*
 * Samples the feeds once a second and turns the result into texts, tooltips and visibility for the
 * bar's labels. Short figures go on the bar, while whole texts wait in hidden labels, tooltips and
 * two strings, from which the details menu is built each time it opens. Messages take another
 * path: notify keeps each one in the recent list and hands it to the notice stack once there is a
 * window to show it over. The feeds are held by reference and must outlive the bar.
 */
#include "app/status/operator_status_bar.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <cstdio>

#include "app/shell/operator_feeds.h"
#include "app/shell/positioning_setting.h"
#include "core/output/not_saving_text.h"

namespace velk {

// Members are initialised in the order the header declares them, and field() adds its label to the
// bar at once, so that order also sets the order of the figures on the bar. The buttons are only
// created here; the body places them.
OperatorStatusBar::OperatorStatusBar(OperatorFeeds& feeds, QWidget* parent)
    : QStatusBar(parent),
      feeds_(feeds),
      connection_(field("statusConnection")),
      rates_(field("statusRates")),
      rows_(field("statusRows")),
      session_(detail("statusSession")),
      recording_(detail("statusRecording")),
      survey_(field("statusSurvey")),
      positioning_(detail("statusPositioning")),
      estimate_(field("statusEstimate")),
      liveOutput_(field("statusLiveOutput")),
      log_(new QToolButton),
      notSaving_(new QToolButton),
      positioningChoice_(new QToolButton),
      messages_(new QToolButton),
      details_(new QToolButton),
      modes_(nullptr),
      openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  setObjectName(QStringLiteral("statusBar"));
  // The diagnostic lines are in a file, one click away.
  log_->setObjectName(QStringLiteral("statusLog"));
  log_->setText(QStringLiteral("log"));
  log_->setAutoRaise(true);
  log_->setCursor(Qt::PointingHandCursor);
  connect(log_, &QToolButton::clicked, this, [this] {
    // The button is hidden without a log file, but the path is dereferenced below, so the click
    // checks for itself.
    if (!feeds_.logFile()) return;
    // Inside the application: a desktop without a handler for the file shows it all the same.
    if (logViewer_ == nullptr) {
      logViewer_ = new LogViewer(QString::fromStdString(*feeds_.logFile()), window());
      // The viewer is deleted when closed and the QPointer then reads null, so the next click
      // builds a new one; while it is open, a click only brings it forward.
      logViewer_->setAttribute(Qt::WA_DeleteOnClose);
      // openUrl_ is read when a file is opened, so an opener set after the viewer was made still
      // counts.
      logViewer_->setFileOpener(
          [this](const QString& file) { openUrl_(QUrl::fromLocalFile(file)); });
    }
    logViewer_->show();
    logViewer_->raise();
    logViewer_->activateWindow();
  });
  addPermanentWidget(log_);
  // The stages are chosen when the pipeline is made: another mode takes effect at the next start.
  positioningChoice_->setObjectName(QStringLiteral("statusPositioningChoice"));
  positioningChoice_->setText(QStringLiteral("mode"));
  positioningChoice_->setAutoRaise(true);
  positioningChoice_->setPopupMode(QToolButton::InstantPopup);
  modes_ = new QMenu(QStringLiteral("positioning mode of the next start"), positioningChoice_);
  for (const PositioningMode mode : {PositioningMode::Specified, PositioningMode::Robust}) {
    // The name is passed with its length, so the conversion does not depend on a terminating zero.
    const QString name = QString::fromUtf8(positioningModeName(mode).data(),
                                           static_cast<int>(positioningModeName(mode).size()));
    QAction* action = modes_->addAction(name);
    action->setObjectName(QStringLiteral("positioning-") + name);
    // Mode and name are captured by value, since the loop's variables are gone when the action is
    // triggered.
    connect(action, &QAction::triggered, this, [this, mode, name] {
      rememberPositioning(mode);
      notify(name + QStringLiteral(" positioning from the next start"));
    });
  }
  positioningChoice_->setMenu(modes_);
  positioningChoice_->setToolTip(
      QStringLiteral("positioning mode of the next start (also: velk --positioning MODE)"));
  // Chosen rarely, and under "details": the bar keeps its width for the figures.
  positioningChoice_->setParent(this);
  positioningChoice_->setVisible(false);
  // A message that went by while the operator looked away can still be read.
  messages_->setObjectName(QStringLiteral("statusMessages"));
  messages_->setText(QStringLiteral("messages"));
  messages_->setAutoRaise(true);
  messages_->setPopupMode(QToolButton::InstantPopup);
  messages_->setToolTip(QStringLiteral("the recent messages"));
  auto* recent = new QMenu(messages_);
  // Filled at each opening, so the menu needs no update when a message arrives.
  connect(recent, &QMenu::aboutToShow, this, &OperatorStatusBar::fillMessagesMenu);
  messages_->setMenu(recent);
  addPermanentWidget(messages_);
  // Everything whole, and what is not on the bar.
  details_->setObjectName(QStringLiteral("statusDetails"));
  details_->setText(QStringLiteral("details"));
  details_->setAutoRaise(true);
  details_->setPopupMode(QToolButton::InstantPopup);
  details_->setToolTip(QStringLiteral("every figure in full: session, recording, mode"));
  auto* details = new QMenu(details_);
  connect(details, &QMenu::aboutToShow, this, &OperatorStatusBar::fillDetailsMenu);
  details_->setMenu(details);
  addPermanentWidget(details_);
  notSaving_->setObjectName(QStringLiteral("statusNotSaving"));
  notSaving_->setAutoRaise(true);
  notSaving_->setStyleSheet(
      QStringLiteral("QToolButton { color: white; background: #c62828; font-weight: bold; }"));
  notSaving_->setVisible(false);
  connect(notSaving_, &QToolButton::clicked, this, [this] {
    // Without this flag the next sample, about a second later, would show the button again.
    // Nothing here resets it, so one click holds for the bar's lifetime.
    notSavingAcknowledged_ = true;
    notSaving_->setVisible(false);
  });
  // First, where the eye starts: the data is no longer being kept.
  insertPermanentWidget(0, notSaving_);
  setSizeGripEnabled(false);
  connect(&feeds_.messages(), &ScreenMessages::message, this,
          [this](const QString& text) { notify(text); });
  connect(&timer_, &QTimer::timeout, this, &OperatorStatusBar::sample);
  timer_.start(kSampleMs);
  // Fills the labels now instead of after the first interval. With no earlier sample to compare,
  // the rates start as dashes.
  sample();
}

// Runs from the initialiser list, when only the QStatusBar base is sure to be ready, so it must
// not use members that are initialised later.
ElidingLabel* OperatorStatusBar::field(const char* name) {
  auto* label = new ElidingLabel;
  label->setObjectName(QLatin1String(name));
  label->setContentsMargins(5, 0, 5, 0);
  // Permanent: a message on the left never hides the figures.
  addPermanentWidget(label);
  return label;
}

// The label is a child of the bar but is not added to its layout: it stays hidden and only stores
// a text for detailLines to read back.
ElidingLabel* OperatorStatusBar::detail(const char* name) {
  auto* label = new ElidingLabel(this);
  label->setObjectName(QLatin1String(name));
  label->setVisible(false);
  return label;
}

// Most lines repeat the last sample and may be about a second old, while the survey line is worked
// out afresh from the feeds. Optional parts are left out when empty, so the menu gets no blank
// entries.
QStringList OperatorStatusBar::detailLines() const {
  QStringList lines{connection_->text(), ratesWhole_, rows_->text()};
  if (!session_->text().isEmpty()) lines << QStringLiteral("session ") + session_->text();
  lines << recording_->text();
  lines << QString::fromStdString(surveyText(feeds_.status()));
  if (!survey_->toolTip().isEmpty()) lines << survey_->toolTip();
  lines << positioning_->text();
  if (!estimate_->toolTip().isEmpty()) lines << estimate_->toolTip();
  if (!liveOutputWhole_.isEmpty()) lines << liveOutputWhole_;
  if (feeds_.logFile()) lines << QStringLiteral("log ") + QString::fromStdString(*feeds_.logFile());
  return lines;
}

void OperatorStatusBar::fillDetailsMenu() {
  QMenu* menu = details_->menu();
  // Clearing deletes the actions this menu owns. The modes_ menu belongs to the mode button, so it
  // survives and can be added again below.
  menu->clear();
  for (const QString& line : detailLines()) {
    QAction* action = menu->addAction(line);
    action->setObjectName(QStringLiteral("statusDetail"));
    // Disabled because the line is only there to be read.
    action->setEnabled(false);
  }
  menu->addSeparator();
  if (feeds_.robustSurveyOffered()) {
    QAction* robust = menu->addAction(QStringLiteral("survey again with the robust survey"));
    robust->setObjectName(QStringLiteral("statusRobustSurvey"));
    connect(robust, &QAction::triggered, this, [this] { feeds_.surveyAgainWithRobustSurvey(); });
  }
  menu->addMenu(modes_);
  // Goes through the log button's own click, so both ways share one viewer.
  if (feeds_.logFile()) menu->addAction(QStringLiteral("show the log"), log_, &QToolButton::click);
}

NoticeStack* OperatorStatusBar::noticeStack() {
  // Over the window the bar belongs to, once it belongs to one.
  QWidget* over = parentWidget() != nullptr ? window() : nullptr;
  // A bar without a parent would get itself from window(), hence the check above. Once made, the
  // stack is kept, even if the bar later moves to another window.
  if (stack_ == nullptr && over != nullptr) stack_ = new NoticeStack(over);
  return stack_;
}

NoticeToast* OperatorStatusBar::toast() {
  NoticeStack* stack = noticeStack();
  return stack != nullptr ? stack->newest() : nullptr;
}

// The message is recorded first and regardless of the stack, so one that arrives before the bar
// has a window can still be read in the menu.
void OperatorStatusBar::notify(const QString& text) {
  notices_.add(text);
  if (NoticeStack* stack = noticeStack()) stack->show(text);
}

void OperatorStatusBar::fillMessagesMenu() {
  QMenu* menu = messages_->menu();
  menu->clear();
  const auto& all = notices_.notices();
  if (all.empty()) menu->addAction(QStringLiteral("no messages yet"))->setEnabled(false);
  // Newest first; a long message is cut in the menu and whole in its tooltip.
  const QFontMetrics metrics = menu->fontMetrics();
  for (auto notice = all.rbegin(); notice != all.rend(); ++notice) {
    const QString line = RecentNotices::line(*notice);
    // The limit is a width in pixels, 80 average characters of the menu's font, so the number of
    // characters that fit varies with the text.
    QAction* action =
        menu->addAction(metrics.elidedText(line, Qt::ElideRight, 80 * metrics.averageCharWidth()));
    action->setToolTip(line);
  }
  menu->setToolTipsVisible(true);
}

void OperatorStatusBar::sample() {
  // One status serves the pipeline figures below, so rows, rates, survey and estimates describe
  // the same moment.
  const PipelineStatus status = feeds_.status();
  const StatusSample now = StatusSample::of(status);
  connection_->setText(QString::fromStdString(
      connectionText(feeds_.connectedPort(), feeds_.lostPort(), feeds_.awaitedPort())));
  const auto rates = previous_ ? ratesBetween(*previous_, now) : std::nullopt;
  ratesWhole_ = QString::fromStdString(ratesText(rates));
  rates_->setText(QString::fromStdString(rowsRateText(rates)));
  rates_->setToolTip(ratesWhole_);
  rows_->setText(QString::fromStdString(rowsText(status.rowsStored)));
  session_->setText(QString::fromStdString(feeds_.sessionFile().value_or(std::string())));

  recording_->setText(QString::fromStdString(recordingText(feeds_.recordFile())));
  survey_->setText(QString::fromStdString(surveyShortText(status)));
  // The tooltip is filled only where it says more than the bar: "survey running" leaves it empty,
  // a failure adds its reason. A layout warning takes precedence over both.
  const std::string surveyWhole = surveyText(status);
  // A layout that fails the check names every pair that disagrees.
  survey_->setToolTip(QString::fromStdString(
      status.layoutWarning.empty()
          ? (surveyWhole == survey_->text().toStdString() ? std::string() : surveyWhole)
          : feeds_.layoutWarningText()));
  estimate_->setText(QString::fromStdString(estimateShortText(status.estimates)));
  estimate_->setToolTip(QString::fromStdString(estimateText(status.estimates)));
  estimate_->setVisible(!status.estimates.empty());
  positioning_->setText(QString::fromStdString(positioningText(status)));
  const bool waiting = feeds_.output().phase() == LiveOutput::Phase::WaitingForReceiver;
  const auto output = liveOutputText(waiting, feeds_.output().state());
  liveOutputWhole_ = QString::fromStdString(output.value_or(std::string()));
  liveOutput_->setText(
      QString::fromStdString(liveOutputShortText(waiting, feeds_.output().state()).value_or("")));
  liveOutput_->setToolTip(liveOutputWhole_);
  // Without a live output there is no text, and the label is hidden rather than left blank.
  liveOutput_->setVisible(output.has_value());
  const QString logFile = QString::fromStdString(feeds_.logFile().value_or(std::string()));
  log_->setToolTip(logFile);
  log_->setVisible(feeds_.logFile().has_value());
  if (const std::optional<std::string> notSaving = notSavingText(status)) {
    // The condition is met again at each later sample, so the flag keeps stderr to a single line
    // for the first stop seen.
    if (!notSavingSeen_) {
      notSavingSeen_ = true;
      std::fprintf(stderr, "velk: %s (%s)\n", notSaving->c_str(), status.notSavingDetail.c_str());
    }
    notSaving_->setText(QString::fromStdString(*notSaving));
    notSaving_->setToolTip(QString::fromStdString(status.notSavingDetail) +
                           QStringLiteral("\nClick to acknowledge."));
    // Text and tooltip keep following the status, but an acknowledged button stays hidden.
    notSaving_->setVisible(!notSavingAcknowledged_);
  }
  // Stored last, because the rates above need the sample before this one: 1 000 rows then and 1
  // 200 one second later read as 200 rows/s.
  previous_ = now;
}

}  // namespace velk
