/*
 * Shows the anchors' heights held by an InstallationHeightsKeeper and passes the operator's edits
 * back to it. The box itself keeps only the anchor ids that its rows follow. An edit is parsed by
 * heightFromText and handed to the keeper, and show() then fills the widgets from the keeper's
 * heights, also when the keeper reports a change made elsewhere.
 */
#include "app/map/anchor_heights_box.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>

namespace velk {

AnchorHeightsBox::AnchorHeightsBox(InstallationHeightsKeeper& heights, QWidget* parent)
    : QGroupBox(QStringLiteral("Anchors' heights (mm)"), parent),
      heights_(heights),
      common_(new QLineEdit),
      table_(new QTableWidget(0, 2)) {
  setObjectName(QStringLiteral("anchorHeights"));
  common_->setObjectName(QStringLiteral("anchorHeightCommon"));
  common_->setPlaceholderText(QStringLiteral("not given"));
  common_->setToolTip(
      QStringLiteral("Every anchor's mounting height above the floor (velk --anchor-height)"));
  table_->setObjectName(QStringLiteral("anchorHeightTable"));
  table_->setHorizontalHeaderLabels({QStringLiteral("anchor"), QStringLiteral("own height")});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  table_->setMinimumHeight(120);
  auto* hint = new QLabel(QStringLiteral(
      "For the robust mode: its survey solves with every anchor's height, its positions with "
      "each tag's (devices). Saved for this installation; the anchors' take effect at the next "
      "survey."));
  hint->setWordWrap(true);
  auto* form = new QFormLayout(this);
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  form->addRow(QStringLiteral("Every anchor"), common_);
  form->addRow(table_);
  form->addRow(hint);

  connect(common_, &QLineEdit::editingFinished, this, [this] {
    // The outer optional tells whether the text was accepted, the inner one whether it holds a
    // height: an emptied field clears the common height, while "abc" leaves the keeper untouched.
    const auto mm = heightFromText(common_->text().toStdString());
    if (mm) heights_.setCommonAnchorHeight(*mm);
    show();  // a refused entry shows what holds
  });
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Filling a cell in show() emits itemChanged too; without this flag each refill would be taken
    // for an edit and call show() again.
    if (showing_ || item->column() != 1) return;
    const std::string id = table_->item(item->row(), 0)->text().toStdString();
    const auto mm = heightFromText(item->text().toStdString());
    if (mm) heights_.setAnchorHeight(id, *mm);
    // The keeper does not notify for refused text or an unchanged height, so the cell is refreshed
    // here: "2500.0" turns back into "2500".
    show();
  });
  observer_ = heights_.addObserver([this] { show(); });
  show();
}

AnchorHeightsBox::~AnchorHeightsBox() {
  // The observer captures this box, so it must go first; the keeper has to outlive the box.
  heights_.removeObserver(observer_);
}

void AnchorHeightsBox::setAnchors(const std::vector<std::string>& anchorIds) {
  anchors_ = anchorIds;
  show();
}

QTableWidgetItem* AnchorHeightsBox::heightOf(const std::string& anchorId) const {
  for (int row = 0; row < table_->rowCount(); ++row)
    if (table_->item(row, 0)->text().toStdString() == anchorId) return table_->item(row, 1);
  return nullptr;
}

void AnchorHeightsBox::show() {
  showing_ = true;
  const InstallationHeights& now = heights_.heights();
  // A change from elsewhere must not overwrite what is being typed.
  if (!common_->hasFocus())
    common_->setText(QString::fromStdString(heightText(now.anchorHeightMm)));
  // The rows stay while the anchors do: a cell is never replaced under its own edit.
  bool same = table_->rowCount() == static_cast<int>(anchors_.size());
  for (int row = 0; same && row < table_->rowCount(); ++row)
    same = table_->item(row, 0) != nullptr &&
           table_->item(row, 0)->text().toStdString() == anchors_[static_cast<std::size_t>(row)];
  if (!same) {
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(anchors_.size()));
    for (int row = 0; row < static_cast<int>(anchors_.size()); ++row) {
      auto* name =
          new QTableWidgetItem(QString::fromStdString(anchors_[static_cast<std::size_t>(row)]));
      // The id is read back from this cell as the key of an edit, so it must stay as written.
      name->setFlags(name->flags() & ~Qt::ItemIsEditable);
      table_->setItem(row, 0, name);
      // The loop below and heightOf() count on an item in every row, even when the anchor has no
      // own height.
      table_->setItem(row, 1, new QTableWidgetItem);
    }
  }
  for (int row = 0; row < static_cast<int>(anchors_.size()); ++row) {
    const auto own = now.anchors.find(anchors_[static_cast<std::size_t>(row)]);
    table_->item(row, 1)->setText(QString::fromStdString(
        heightText(own == now.anchors.end() ? std::nullopt : std::optional(own->second))));
  }
  showing_ = false;
}

}  // namespace velk
