/*
 * Asks where a report should go and which zones it should cover, and stays open until the folder
 * passes the check. The constructor lays out the form and routes the Write button through the
 * button box to accept(), which either shows why the folder is refused or closes the dialog. The
 * caller then reads the answers from folder() and chosenZones(); the report itself is not written
 * here.
 */
#include "app/playback/report_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velk {

ReportDialog::ReportDialog(const std::filesystem::path& suggestedFolder,
                           const std::vector<Zone>& zones, Refusal refusal, QWidget* parent)
    : QDialog(parent),
      zones_(zones),
      refusal_(std::move(refusal)),
      folder_(new QLineEdit(QString::fromStdString(suggestedFolder.string()))),
      zoneList_(new QListWidget),
      problem_(new QLabel),
      write_(new QPushButton(QStringLiteral("Write"))) {
  setObjectName(QStringLiteral("reportDialog"));
  setWindowTitle(QStringLiteral("Report"));
  folder_->setObjectName(QStringLiteral("reportFolder"));
  zoneList_->setObjectName(QStringLiteral("reportZones"));
  problem_->setObjectName(QStringLiteral("reportProblem"));
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("QLabel { color: #C62828; }"));
  // Hidden explicitly, so showing the dialog does not reveal it; accept() shows it at the first
  // refusal.
  problem_->setVisible(false);
  write_->setObjectName(QStringLiteral("writeReport"));
  write_->setDefault(true);

  auto* browse = new QPushButton(QStringLiteral("Choose…"));
  browse->setObjectName(QStringLiteral("chooseReportFolder"));
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("The folder for the report"), folder_->text());
    // Closing the folder chooser without a choice gives an empty string, which must not wipe what
    // was typed.
    if (!chosen.isEmpty()) folder_->setText(chosen);
  });
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(browse);

  // One row is added for each zone, in the order of zones_; chosenZones relies on the row number
  // being the index of the zone.
  for (const Zone& zone : zones_) {
    auto* item = new QListWidgetItem(QString::fromStdString(zone.name), zoneList_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  zoneList_->setVisible(!zones_.empty());

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Folder"), folderRow);
  form->addRow(QString(), problem_);
  form->addRow(
      QStringLiteral("Time in zones"),
      zones_.empty() ? static_cast<QWidget*>(new QLabel(QStringLiteral("no zones"))) : zoneList_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  // The accept role makes a click on Write come out as the box's accepted signal, and so reach the
  // check in accept().
  buttons->addButton(write_, QDialogButtonBox::AcceptRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &ReportDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ReportDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral(
      "Writes what velk-cli report writes for this stretch of the session: tags.csv, zones.csv "
      "and occupancy.csv (with zones), report.json, and the heatmap and spaghetti diagram as SVG "
      "and PNG. Positions and zones are in the survey's frame.")));
  // Without wrapping, this long sentence would stay on one line and stretch the dialog.
  layout->itemAt(0)->widget()->setProperty("wordWrap", true);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// Trimming makes a folder of nothing but spaces count as empty, which accept() refuses.
std::filesystem::path ReportDialog::folder() const {
  return std::filesystem::path(folder_->text().trimmed().toStdString());
}

// Goes by row number and not by name, so zones that share a name stay apart. With three zones and
// the second unticked, the first and third are returned; with none ticked, the result is empty.
std::vector<Zone> ReportDialog::chosenZones() const {
  std::vector<Zone> chosen;
  for (int i = 0; i < zoneList_->count() && i < static_cast<int>(zones_.size()); ++i)
    if (zoneList_->item(i)->checkState() == Qt::Checked)
      chosen.push_back(zones_[static_cast<std::size_t>(i)]);
  return chosen;
}

// Leaving without QDialog::accept() is what keeps the dialog open. The empty folder is caught
// first, so the callback is not asked about it; when no callback was given, a non-empty folder is
// enough.
void ReportDialog::accept() {
  std::optional<std::string> problem;
  if (folder().empty()) {
    problem = "no folder given";
  } else if (refusal_) {
    problem = refusal_(folder());
  }
  if (problem) {
    problem_->setText(QString::fromStdString(*problem));
    problem_->setVisible(true);
    return;
  }
  QDialog::accept();
}

}  // namespace velk
