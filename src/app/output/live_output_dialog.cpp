/*
 * Fills a form from the request in force and turns the fields back into a request on apply. The
 * apply button runs apply(), which hands the result of request() to the live output: an error line
 * is shown in the dialog and keeps it open, and success closes it. Cancel closes it without
 * configuring anything.
 */
#include "app/output/live_output_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk {
namespace {

QLineEdit* field(const char* name, const std::optional<std::string>& value, const char* hint) {
  auto* edit = new QLineEdit(QString::fromStdString(value.value_or(std::string())));
  edit->setObjectName(QLatin1String(name));
  edit->setPlaceholderText(QLatin1String(hint));
  edit->setMinimumWidth(320);
  return edit;
}

// Empty or blank text counts as not set, so the option is missing from the request instead of
// being an empty string.
std::optional<std::string> textOf(const QLineEdit* edit) {
  const QString text = edit->text().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

}  // namespace

LiveOutputDialog::LiveOutputDialog(LiveOutput& output, QWidget* parent)
    : QDialog(parent), output_(output), qos_(new QComboBox), problem_(new QLabel) {
  setObjectName(QStringLiteral("liveOutputDialog"));
  setWindowTitle(QStringLiteral("live output"));
  const LiveOutputRequest& current = output_.request();
  url_ =
      field("mqttUrl", current.text.url, "mqtt://host[:port] or mqtts://host[:port]; empty: off");
  prefix_ = field("mqttPrefix", current.text.prefix, "velk/<receiver name>");
  qos_->setObjectName(QStringLiteral("mqttQos"));
  qos_->addItem(QStringLiteral("1: at least once"), QStringLiteral("1"));
  qos_->addItem(QStringLiteral("0: at most once"), QStringLiteral("0"));
  // Only an explicit "0" selects the second row; an unset QoS shows as 1.
  qos_->setCurrentIndex(current.text.qos == std::optional<std::string>("0") ? 1 : 0);
  caFile_ = field("mqttCa", current.text.caFile, "mqtts://: the system's authorities");
  credentialsFile_ = field("mqttCredentials", current.text.credentialsFile,
                           "\"user:password\" or two lines; empty: the environment");
  user_ = field("mqttUser", std::nullopt, "or type them here");
  password_ = field("mqttPassword", std::nullopt, "");
  password_->setEchoMode(QLineEdit::Password);
  // Only the user name is put back into its field. The placeholder stands in for the password,
  // which request() fills in if the field stays empty.
  if (current.typedCredentials) {
    user_->setText(QString::fromStdString(current.typedCredentials->user));
    password_->setPlaceholderText(QStringLiteral("unchanged"));
  }

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("broker"), url_);
  form->addRow(QStringLiteral("topic prefix"), prefix_);
  form->addRow(QStringLiteral("QoS"), qos_);
  form->addRow(QStringLiteral("CA file"), caFile_);
  form->addRow(QStringLiteral("credentials file"), credentialsFile_);
  form->addRow(QStringLiteral("user"), user_);
  form->addRow(QStringLiteral("password"), password_);

  problem_->setObjectName(QStringLiteral("mqttProblem"));
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #C62828;"));
  problem_->setHidden(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Apply)->setText(QStringLiteral("apply"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("cancel"));
  // An Apply button does not make the box emit accepted(), so its click is handled directly and
  // the dialog closes only if apply() succeeds.
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] {
    if (apply()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The widgets were created without a parent; placing them in this layout makes the dialog their
  // parent, which then deletes them.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
}

LiveOutputRequest LiveOutputDialog::request() const {
  LiveOutputRequest request;
  request.text.url = textOf(url_);
  request.text.prefix = textOf(prefix_);
  // Takes the item's data, the bare "1" or "0", and not the longer label on screen.
  request.text.qos = qos_->currentData().toString().toStdString();
  request.text.caFile = textOf(caFile_);
  request.text.credentialsFile = textOf(credentialsFile_);
  if (!request.text.url) {
    // Off: the other fields mean nothing without a broker.
    request.text = MqttOptionText{};
    // Typed credentials are not set yet at this point, so turning the output off also forgets the
    // user and password in force.
    return request;
  }
  // Without a user no typed credentials are sent, and the credentials file or the environment
  // applies again. The user is trimmed, but the password is taken exactly as typed.
  if (const auto user = textOf(user_)) {
    MqttCredentials typed{*user, password_->text().toStdString()};
    const auto& kept = output_.request().typedCredentials;
    // An empty password field keeps the password in force for the same user.
    if (typed.password.empty() && kept && kept->user == typed.user) typed.password = kept->password;
    request.typedCredentials = std::move(typed);
  }
  return request;
}

bool LiveOutputDialog::apply() {
  const auto problem = output_.configure(request());
  // Runs on success too, which clears and hides the message of an earlier failed attempt.
  problem_->setText(QString::fromStdString(problem.value_or(std::string())));
  problem_->setHidden(!problem);
  return !problem;
}

}  // namespace velk
