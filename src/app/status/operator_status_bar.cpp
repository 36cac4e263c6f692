#include "app/status/operator_status_bar.h"

#include <QDesktopServices>

#include "app/shell/operator_feeds.h"

namespace velk {

OperatorStatusBar::OperatorStatusBar(OperatorFeeds& feeds, QWidget* parent)
    : QStatusBar(parent),
      feeds_(feeds),
      connection_(field("statusConnection")),
      rates_(field("statusRates")),
      rows_(field("statusRows")),
      session_(field("statusSession")),
      recording_(field("statusRecording")),
      survey_(field("statusSurvey")),
      liveOutput_(field("statusLiveOutput")),
      log_(new QToolButton),
      openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  setObjectName(QStringLiteral("statusBar"));
  // The diagnostic lines are in a file, one click away.
  log_->setObjectName(QStringLiteral("statusLog"));
  log_->setText(QStringLiteral("log"));
  log_->setAutoRaise(true);
  log_->setCursor(Qt::PointingHandCursor);
  connect(log_, &QToolButton::clicked, this, [this] {
    if (feeds_.logFile) openUrl_(QUrl::fromLocalFile(QString::fromStdString(*feeds_.logFile)));
  });
  addPermanentWidget(log_);
  setSizeGripEnabled(false);
  connect(&feeds_.messages, &ScreenMessages::message, this,
          [this](const QString& text) { showMessage(text, kMessageMs); });
  connect(&timer_, &QTimer::timeout, this, &OperatorStatusBar::sample);
  timer_.start(kSampleMs);
  sample();
}

QLabel* OperatorStatusBar::field(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(QLatin1String(name));
  label->setContentsMargins(8, 0, 8, 0);
  // Permanent: a message on the left never hides the figures.
  addPermanentWidget(label);
  return label;
}

void OperatorStatusBar::sample() {
  const PipelineStatus status = feeds_.status();
  const StatusSample now = StatusSample::of(status);
  connection_->setText(
      QString::fromStdString(connectionText(feeds_.connectedPort(), feeds_.lostPort())));
  rates_->setText(
      QString::fromStdString(ratesText(previous_ ? ratesBetween(*previous_, now) : std::nullopt)));
  rows_->setText(QString::fromStdString(rowsText(status.rowsStored)));
  session_->setText(QString::fromStdString(feeds_.sessionFile.value_or(std::string())));
  session_->setVisible(feeds_.sessionFile.has_value());
  recording_->setText(QString::fromStdString(recordingText(feeds_.recordFile)));
  survey_->setText(QString::fromStdString(surveyText(status)));
  const auto output = liveOutputText(feeds_.output.phase() == LiveOutput::Phase::WaitingForReceiver,
                                     feeds_.output.state());
  liveOutput_->setText(QString::fromStdString(output.value_or(std::string())));
  liveOutput_->setVisible(output.has_value());
  const QString logFile = QString::fromStdString(feeds_.logFile.value_or(std::string()));
  log_->setToolTip(logFile);
  log_->setVisible(feeds_.logFile.has_value());
  previous_ = now;
}

}  // namespace velk
