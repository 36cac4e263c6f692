#pragma once

#include <QTableWidget>
#include <vector>

#include "core/protocol/packets.h"

namespace velk {

// Builds the two device tables of the Home screen from administration records: six text columns
// ("ID", "vBat", "cycleID", "seat", "fwVer", "txPow"), rows 30 pixels high. Anchor rows never
// show a highlight; tag rows behave as table rows normally do.
class DeviceDataTable {
 public:
  static constexpr int kRowHeight = 30;

  QTableWidget* anchorTable(const std::vector<AdminRecord>& records,
                            QWidget* parent = nullptr) const;
  QTableWidget* tagTable(const std::vector<AdminRecord>& records, QWidget* parent = nullptr) const;

  // Puts the records into a table made by either function above, one row each, in list order.
  // Records that are not known (`known` false: only the ids are) show the id and blank cells, not
  // zeros that would read as a flat battery.
  static void fill(QTableWidget* table, const std::vector<AdminRecord>& records, bool known = true);
};

}  // namespace velk
