/*
 * Builds the anchor and tag tables and refreshes their cells in place. Both start from
 * emptyTable(), which sets the shared look without any rows, then get their own selection
 * behaviour and end in fill(). fill() can run again on the same table to show newer records.
 * Headers and column count come from kDeviceTableColumns, so its order must match that of the
 * texts from deviceRowTexts().
 */
#include "app/widgets/device_data_table.h"

#include <QHeaderView>
#include <algorithm>

#include "app/widgets/device_row_text.h"

namespace velk {
namespace {

QTableWidget* emptyTable(QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(kDeviceTableColumns.size()), parent);
  QStringList headers;
  for (const char* header : kDeviceTableColumns) headers << QString::fromLatin1(header);
  table->setHorizontalHeaderLabels(headers);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->horizontalHeader()->setHighlightSections(false);
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont headerFont = table->horizontalHeader()->font();
  headerFont.setBold(true);
  table->horizontalHeader()->setFont(headerFont);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(DeviceDataTable::kRowHeight);
  // The cells are for display only: the next fill() would overwrite anything typed into them.
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setShowGrid(false);
  table->setAlternatingRowColors(true);
  table->setWordWrap(false);
  return table;
}

}  // namespace

QTableWidget* DeviceDataTable::anchorTable(const std::vector<AdminRecord>& records,
                                           QWidget* parent) const {
  QTableWidget* table = emptyTable(parent);
  table->setObjectName(QStringLiteral("anchorTable"));
  // No selection, no focus frame and no hover shade: anchor rows look the same whatever the
  // pointer does.
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setFocusPolicy(Qt::NoFocus);
  table->setStyleSheet(
      QStringLiteral("QTableView::item:hover, QTableView::item:selected, QTableView::item:pressed "
                     "{ background: transparent; color: palette(text); }"));
  fill(table, records);
  return table;
}

QTableWidget* DeviceDataTable::tagTable(const std::vector<AdminRecord>& records,
                                        QWidget* parent) const {
  QTableWidget* table = emptyTable(parent);
  table->setObjectName(QStringLiteral("tagTable"));
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  fill(table, records);
  return table;
}

void DeviceDataTable::fill(QTableWidget* table, const std::vector<AdminRecord>& records,
                           bool known) {
  // Going from 5 records to 3 deletes the last two rows with their items. Going from 3 to 5 adds
  // rows whose cells have no item yet, so item() returns null for them below and an item is
  // created.
  table->setRowCount(static_cast<int>(records.size()));
  for (int row = 0; row < static_cast<int>(records.size()); ++row) {
    auto texts = deviceRowTexts(records[static_cast<std::size_t>(row)]);
    // Starts at index 1 to keep the id in column 0. The blanks are written like other texts, so
    // values from an earlier fill disappear.
    if (!known) std::fill(texts.begin() + 1, texts.end(), std::string());
    for (int column = 0; column < static_cast<int>(texts.size()); ++column) {
      const QString text = QString::fromStdString(texts[static_cast<std::size_t>(column)]);
      // Reuse the cells: a rebuild many times a second must not churn items or lose selection.
      if (QTableWidgetItem* item = table->item(row, column)) {
        if (item->text() != text) item->setText(text);
      } else {
        // The table takes ownership of the new item and deletes it with its row.
        table->setItem(row, column, new QTableWidgetItem(text));
      }
    }
  }
}

}  // namespace velk
