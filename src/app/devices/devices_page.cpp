/*
 * Shows the tags and anchors in two sortable tables, with fields for the tags' heights and a
 * dialog for a device's name and colour. A timer and the observers of names and heights all lead
 * to refresh(), which takes one snapshot and refills both tables from it. Sorting moves rows, so a
 * row number does not identify a device: the first cell of each row carries the id, and selection,
 * editing and lookup go by that. The two tables share a single selection, which also drives the
 * map and the height field of the selected tag.
 */
#include "app/devices/devices_page.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <vector>

#include "app/shell/operator_feeds.h"
#include "app/widgets/app_bar.h"

namespace velk {
namespace {

// The number to sort by is kept apart from the text, because as text "10.0" would come before
// "9.0".
constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;

// A cell that sorts by the number it shows (or below every number when it shows none).
class FigureItem final : public QTableWidgetItem {
 public:
  FigureItem(const QString& text, double sortValue) : QTableWidgetItem(text) {
    setData(kSortRole, sortValue);
    setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  bool operator<(const QTableWidgetItem& other) const override {
    const QVariant mine = data(kSortRole);
    const QVariant theirs = other.data(kSortRole);
    // Both cells need a sort value; otherwise the comparison falls back to the table item's own.
    if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
    return QTableWidgetItem::operator<(other);
  }
};

// Lower than any real figure, so cells showing a dash gather at the top in ascending order.
constexpr double kNone = -1e300;

QTableWidgetItem* figure(const std::optional<double>& value, int decimals) {
  if (!value) return new FigureItem(QStringLiteral("\u2013"), kNone);
  return new FigureItem(QString::number(*value, 'f', decimals), *value);
}

// "bay 1 12.5 s, aisle 3.0 s", longest first; sorted by the total.
QTableWidgetItem* zoneTimes(const std::map<std::string, std::int64_t>& times) {
  // The map hands the zones over by name and the sort is stable, so zones with equal times stay in
  // alphabetical order and don't swap places between refreshes.
  std::vector<std::pair<std::string, std::int64_t>> longest(times.begin(), times.end());
  std::stable_sort(longest.begin(), longest.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  QStringList parts;
  double total = 0.0;
  for (const auto& [zone, micros] : longest) {
    const double seconds = static_cast<double>(micros) / 1e6;
    total += seconds;
    parts << QStringLiteral("%1 %2 s").arg(QString::fromStdString(zone)).arg(seconds, 0, 'f', 1);
  }
  if (parts.isEmpty()) return new FigureItem(QStringLiteral("\u2013"), kNone);
  // Sorts by the sum over the zones: 12.5 s and 3.0 s sort as 15.5. The alignment is set again
  // below because FigureItem aligns right, which suits numbers but not a list.
  auto* item = new FigureItem(parts.join(QStringLiteral(", ")), total);
  item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  item->setToolTip(parts.join(QLatin1Char('\n')));
  return item;
}

QTableWidgetItem* secondsAgo(const std::optional<std::int64_t>& lastHeard, std::int64_t now) {
  // Never heard sorts as the longest ago, at the opposite end from the dash of the other columns.
  if (!lastHeard) return new FigureItem(QStringLiteral("never"), 1e300);
  // A device heard just after `now` was read would have a negative age; it shows 0.0 instead.
  const double seconds = std::max<double>(0.0, static_cast<double>(now - *lastHeard) / 1e6);
  return new FigureItem(QString::number(seconds, 'f', 1), seconds);
}

QTableWidget* table(const QStringList& headers, const char* name) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
  table->setObjectName(QLatin1String(name));
  table->setHorizontalHeaderLabels(headers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);
  // By name, A to Z, until the operator chooses another column.
  table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  // Turning sorting on sorts at once by the header's indicator, so the indicator has to be set
  // before this.
  table->setSortingEnabled(true);
  return table;
}

QLabel* caption() {
  auto* label = new QLabel;
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

// The header labels are placed by position, so their order must match the columns that fillTags()
// and fillAnchors() write to; adding or moving a column means changing both places.
DevicesPage::DevicesPage(AppContext& context, Navigator& navigator, QWidget* parent)
    : QWidget(parent),
      context_(context),
      feeds_(*context.feeds),
      tagCaption_(caption()),
      anchorCaption_(caption()),
      tags_(table({"name", "id", "x (m)", "y (m)", "heard (s ago)", "rate (Hz)", "slots allow (Hz)",
                   "anchors used", "residual (mm)", "battery (%)", "time in zones", "height (mm)"},
                  "deviceTags")),
      anchors_(table({"name", "id", "heard (s ago)", "ranges used/s", "battery (%)", "survey"},
                     "deviceAnchors")),
      commonTagHeight_(new QLineEdit),
      selectedTagHeight_(new QLineEdit) {
  setObjectName(QStringLiteral("devices"));
  auto* bar = new AppBar(QStringLiteral("devices"));
  bar->setBackAction([&navigator] { navigator.pop(); });
  bar->addAction(QStringLiteral("name\u2026"),
                 [this] {
                   // Without a selected row the id is empty and the action does nothing.
                   if (const std::string id = selectedId(); !id.empty()) editName(id);
                 })
      ->setObjectName(QStringLiteral("nameDevice"));
  // In a busy scene, the trail of the tag followed alone.
  bar->addAction(QStringLiteral("its trail only"),
                 [this] {
                   if (const std::string id = selectedId(); !id.empty())
                     feeds_.map().setTrailFilter({id});
                 })
      ->setObjectName(QStringLiteral("trailOnly"));
  bar->addAction(QStringLiteral("every trail"), [this] { feeds_.map().setTrailFilter({}); })
      ->setObjectName(QStringLiteral("everyTrail"));

  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(8);
  layout->addWidget(tagCaption_);
  layout->addWidget(tags_, 3);
  // The tags' carrying heights, for the robust mode; saved for the installation.
  commonTagHeight_->setObjectName(QStringLiteral("tagHeightCommon"));
  selectedTagHeight_->setObjectName(QStringLiteral("tagHeightSelected"));
  for (QLineEdit* edit : {commonTagHeight_, selectedTagHeight_}) {
    edit->setPlaceholderText(QStringLiteral("not given"));
    edit->setMaximumWidth(110);
  }
  commonTagHeight_->setToolTip(
      QStringLiteral("Every tag's carrying height above the floor, mm (velk --tag-height); "
                     "without one the robust mode estimates each tag's from its ranges"));
  selectedTagHeight_->setToolTip(QStringLiteral("The selected tag's own carrying height, mm"));
  auto* heights = new QHBoxLayout;
  heights->addWidget(new QLabel(QStringLiteral("Tags' height (mm): every tag")));
  heights->addWidget(commonTagHeight_);
  heights->addWidget(new QLabel(QStringLiteral("the selected tag")));
  heights->addWidget(selectedTagHeight_);
  heights->addStretch(1);
  layout->addLayout(heights);
  // A session played back was positioned when it was recorded.
  for (int i = 0; i < heights->count(); ++i)
    if (QWidget* part = heights->itemAt(i)->widget()) part->setVisible(!context.playback);
  // Runs on Return and when the field loses the focus. Text that gives no height changes nothing,
  // and showHeights() puts the stored height back once the focus has left the field.
  connect(commonTagHeight_, &QLineEdit::editingFinished, this, [this] {
    if (const auto mm = heightFromText(commonTagHeight_->text().toStdString()))
      feeds_.heights().setCommonTagHeight(*mm);
    showHeights();
  });
  connect(selectedTagHeight_, &QLineEdit::editingFinished, this, [this] {
    // The tag is looked up when the editing ends, not when it began. Refreshes in between keep the
    // selection by id, so the height still goes to the same device after its row has moved.
    const std::string tag = selectedTagId();
    if (const auto mm = heightFromText(selectedTagHeight_->text().toStdString());
        mm && !tag.empty())
      feeds_.heights().setTagHeight(tag, *mm);
    showHeights();
  });
  layout->addWidget(anchorCaption_);
  layout->addWidget(anchors_, 2);
  auto* hint = new QLabel(QStringLiteral(
      "Select a row to highlight the device on the map; double-click it to give it a name and a "
      "colour. Rates are counted over the last 5 s; the residual is how far, as a root mean "
      "square, the anchors' ranges miss the tag's latest position; time in zones runs from "
      "each entry to its leave."));
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: palette(mid);"));
  layout->addWidget(hint);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(bar);
  page->addWidget(body, 1);

  for (QTableWidget* t : {tags_, anchors_}) {
    connect(t, &QTableWidget::itemSelectionChanged, this, [this, t] {
      const auto rows = t->selectionModel()->selectedRows();
      // A selection that becomes empty is ignored, so the map keeps the device it last
      // highlighted.
      if (rows.isEmpty()) return;
      QTableWidget* other = t == tags_ ? anchors_ : tags_;
      // Clearing the other table keeps to one selected device over both; its signals are held back
      // so that this does not set off the same handler for that table.
      const QSignalBlocker quiet(other);
      other->clearSelection();
      const QTableWidgetItem* id = t->item(rows.front().row(), 0);
      if (id != nullptr) feeds_.map().select(id->data(kIdRole).toString().toStdString());
      // Choosing an anchor leaves no tag selected, which disables the field for the selected tag's
      // height.
      showHeights();
    });
    connect(t, &QTableWidget::cellDoubleClicked, this, [this, t](int row, int) {
      // The device the double-click's first click selected: the rows may have moved under the
      // pointer since (a refresh sorted them anew, a name was given), the selection went with
      // its device.
      const auto selected = t->selectionModel()->selectedRows();
      // The clicked row serves only when nothing is selected.
      const QTableWidgetItem* id = t->item(selected.isEmpty() ? row : selected.front().row(), 0);
      if (id != nullptr) editName(id->data(kIdRole).toString().toStdString());
    });
  }
  // The callback captures the page, so the returned handle is kept for the destructor to remove
  // it.
  namesObserver_ = feeds_.names().addObserver([this] { refresh(); });
  heightsObserver_ = feeds_.heights().addObserver([this] { refresh(); });
  connect(&timer_, &QTimer::timeout, this, &DevicesPage::refresh);
  // Ages grow and rates fall even when no device is heard, so the tables need redrawing by time
  // and not only on changes. The direct call after this fills them without waiting for the first
  // tick.
  timer_.start(kRefreshMs);
  refresh();
}

DevicesPage::~DevicesPage() {
  // Both stores belong to the feeds, not to the page; an observer left behind would call refresh()
  // on a destroyed page.
  feeds_.names().removeObserver(namesObserver_);
  feeds_.heights().removeObserver(heightsObserver_);
}

// Looks at the tags' table alone, unlike selectedId(): heights are given to tags, so a selected
// anchor must yield an empty id here.
std::string DevicesPage::selectedTagId() const {
  const auto rows = tags_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return {};
  const QTableWidgetItem* id = tags_->item(rows.front().row(), 0);
  return id != nullptr ? id->data(kIdRole).toString().toStdString() : std::string();
}

void DevicesPage::showHeights() {
  const InstallationHeights& now = feeds_.heights().heights();
  // A field with the focus is left alone, or the periodic refresh would overwrite what the
  // operator is typing.
  if (!commonTagHeight_->hasFocus())
    commonTagHeight_->setText(QString::fromStdString(heightText(now.tagHeightMm)));
  const std::string tag = selectedTagId();
  selectedTagHeight_->setEnabled(!tag.empty());
  if (!selectedTagHeight_->hasFocus()) {
    // Only the tag's own height is shown. A tag that goes by the common height finds no entry
    // here, so the field doesn't present the common height as the tag's own.
    const auto own = now.tags.find(tag);
    selectedTagHeight_->setText(QString::fromStdString(
        heightText(own == now.tags.end() ? std::nullopt : std::optional(own->second))));
  }
}

std::string DevicesPage::selectedId() const {
  // The order of the tables doesn't matter while the constructor's handler keeps at most one of
  // them with a selection.
  for (const QTableWidget* t : {tags_, anchors_}) {
    const auto rows = t->selectionModel()->selectedRows();
    if (rows.isEmpty()) continue;
    if (const QTableWidgetItem* id = t->item(rows.front().row(), 0))
      return id->data(kIdRole).toString().toStdString();
  }
  return {};
}

void DevicesPage::refresh() {
  // The map's clock, where the context has one, takes the place of the feeds' time. Both tables
  // use the same `now`, so their ages and rates refer to one moment.
  const std::int64_t now = context_.mapClock ? context_.mapClock() : feeds_.nowMicros();
  const DevicesSnapshot snapshot = feeds_.devices().snapshot(now);
  fillTags(snapshot, now);
  fillAnchors(snapshot, now);
  tagCaption_->setText(QStringLiteral("Tags (%1)").arg(snapshot.tags.size()));
  showHeights();
  anchorCaption_->setText(QStringLiteral("Anchors (%1)").arg(snapshot.anchors.size()));
}

namespace {

// Fills a table row by row, keeping the sort order and the selected device.
class TableFill {
 public:
  // Lives as long as the filling does: the constructor prepares the table and the destructor
  // restores it. The selected id is read first, while the old cells are still in place.
  TableFill(QTableWidget* table, int rows) : table_(table) {
    const auto selected = table->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
      if (const QTableWidgetItem* id = table->item(selected.front().row(), 0))
        selectedId_ = id->data(kIdRole).toString();
    }
    // With sorting on, writing a cell of the sorted column could move its row at once, and the
    // next cell written to that row number would land on another device.
    table_->setSortingEnabled(false);
    // Keeps the refill from reaching the selection handler, which would otherwise select on the
    // map and clear the other table at every refresh.
    table_->blockSignals(true);
    table_->setRowCount(rows);
  }
  ~TableFill() {
    // The order matters: sort first, then look for the remembered device in the row where it ended
    // up, and only then let signals through, so that selecting it again passes unnoticed.
    table_->setSortingEnabled(true);
    for (int row = 0; row < table_->rowCount(); ++row) {
      const QTableWidgetItem* id = table_->item(row, 0);
      if (!selectedId_.isEmpty() && id != nullptr && id->data(kIdRole).toString() == selectedId_)
        table_->selectRow(row);
    }
    table_->blockSignals(false);
  }
  TableFill(const TableFill&) = delete;
  TableFill& operator=(const TableFill&) = delete;

 private:
  QTableWidget* table_;
  QString selectedId_;
};

// The visible text is the given name or the id, and two devices may share a name; the id stored
// beside it tells them apart. The table takes ownership of the item when it is set.
QTableWidgetItem* nameItem(const DeviceNames& names, const std::string& id) {
  auto* item = new QTableWidgetItem(names.label(id));
  item->setData(kIdRole, QString::fromStdString(id));
  const PlotColour colour = names.colour(id);
  item->setData(Qt::DecorationRole, QColor(colour.red, colour.green, colour.blue));
  return item;
}

}  // namespace

void DevicesPage::fillTags(const DevicesSnapshot& snapshot, std::int64_t now) {
  // Must stay in scope until the last cell is written, because its destructor sorts the rows and
  // brings the selection back.
  TableFill fill(tags_, static_cast<int>(snapshot.tags.size()));
  int row = 0;
  for (const TagFigures& tag : snapshot.tags) {
    std::optional<double> x;
    std::optional<double> y;
    if (tag.x && tag.y) {
      // The snapshot holds survey coordinates in millimetres. They are turned into the site frame
      // first and then into metres, so a site x of 12340 mm reads 12.34.
      const Point2 site = feeds_.map().toSite(*tag.x, *tag.y);
      x = site.x / 1000.0;
      y = site.y / 1000.0;
    }
    tags_->setItem(row, TagName, nameItem(feeds_.names(), tag.id));
    tags_->setItem(row, TagId, new QTableWidgetItem(QString::fromStdString(tag.id)));
    tags_->setItem(row, TagX, figure(x, 2));
    tags_->setItem(row, TagY, figure(y, 2));
    tags_->setItem(row, TagHeard, secondsAgo(tag.lastHeardMicros, now));
    tags_->setItem(row, TagRate, figure(tag.positionsPerSecond, 1));
    tags_->setItem(row, TagAllowed, figure(tag.allowedPerSecond, 1));
    // Before the first position, or after positions were cleared, the count is 0 without meaning
    // that no anchors were used, so the cell shows a dash. The residual follows the same rule.
    tags_->setItem(row, TagAnchors,
                   figure(tag.x ? std::optional<double>(tag.anchorsUsed) : std::nullopt, 0));
    tags_->setItem(row, TagResidual, figure(tag.x ? tag.residualMm : std::nullopt, 1));
    tags_->setItem(
        row, TagBattery,
        figure(tag.batteryPercent ? std::optional<double>(*tag.batteryPercent) : std::nullopt, 0));
    tags_->setItem(row, TagZones, zoneTimes(feeds_.zoneActivity().timeInside(tag.id, now)));
    // The height the positioning is given: the tag's own, or every tag's.
    const InstallationHeights& heights = feeds_.heights().heights();
    // Marks a height that comes from the common setting, so the operator can tell it from one
    // given to this tag. With neither, the cell stays empty. It is a plain item, so this column
    // sorts as text.
    const bool own = heights.tags.contains(tag.id);
    const std::string height = heightText(heights.tagHeight(tag.id));
    tags_->setItem(row, TagHeight,
                   new QTableWidgetItem(QString::fromStdString(
                       height.empty() || own ? height : height + " (every tag)")));
    ++row;
  }
}

void DevicesPage::fillAnchors(const DevicesSnapshot& snapshot, std::int64_t now) {
  const PipelineStatus status = feeds_.status();
  TableFill fill(anchors_, static_cast<int>(snapshot.anchors.size()));
  int row = 0;
  for (const AnchorFigures& anchor : snapshot.anchors) {
    // An anchor is in the snapshot once it has been heard, whether or not the survey placed it;
    // only the map's layout tells which ones have a place.
    const bool located = std::any_of(feeds_.map().layout().begin(), feeds_.map().layout().end(),
                                     [&](const LocatedAnchor& a) { return a.id == anchor.id; });
    QString survey = located ? QStringLiteral("located") : QStringLiteral("not located");
    // The suspect is named only while it is in the layout; otherwise "not located" stands. A worst
    // miss of 143.6 mm reads "off its ranges (144 mm)".
    if (located && anchor.id == status.layoutSuspectAnchor) {
      survey = QStringLiteral("off its ranges (%1 mm)").arg(status.layoutWorstMm, 0, 'f', 0);
    }
    anchors_->setItem(row, AnchorName, nameItem(feeds_.names(), anchor.id));
    anchors_->setItem(row, AnchorId, new QTableWidgetItem(QString::fromStdString(anchor.id)));
    anchors_->setItem(row, AnchorHeard, secondsAgo(anchor.lastHeardMicros, now));
    anchors_->setItem(row, AnchorRanges, figure(anchor.rangesPerSecond, 1));
    anchors_->setItem(
        row, AnchorBattery,
        figure(anchor.batteryPercent ? std::optional<double>(*anchor.batteryPercent) : std::nullopt,
               0));
    anchors_->setItem(row, AnchorSurvey, new QTableWidgetItem(survey));
    ++row;
  }
}

// Finds the row by the stored id, since sorting changes row numbers. The result is empty both for
// an unknown device and for a cell that was not filled.
QString DevicesPage::cellOf(QTableWidget* table, const std::string& id, int column) const {
  for (int row = 0; row < table->rowCount(); ++row) {
    const QTableWidgetItem* name = table->item(row, 0);
    if (name == nullptr || name->data(kIdRole).toString().toStdString() != id) continue;
    const QTableWidgetItem* cell = table->item(row, column);
    return cell != nullptr ? cell->text() : QString();
  }
  return {};
}

// Opens the dialog and returns at once, without waiting for an answer. The dialog deletes itself
// when closed, so the returned pointer must not be used after that.
QDialog* DevicesPage::editName(const std::string& id) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("deviceNameDialog"));
  dialog->setWindowTitle(QStringLiteral("Name ") + QString::fromStdString(id));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* name = new QLineEdit(QString::fromStdString(feeds_.names().name(id).value_or("")));
  name->setObjectName(QStringLiteral("deviceName"));
  name->setPlaceholderText(QString::fromStdString(id));
  // Shared among the button handlers, which run after this function has returned. It stays empty
  // until the device has its own colour or one is picked, so saving just a name doesn't turn the
  // map's colour into the device's own.
  auto chosen = std::make_shared<std::optional<PlotColour>>();
  if (feeds_.names().hasOwnColour(id)) *chosen = feeds_.names().colour(id);
  auto* colour = new QPushButton(QStringLiteral("colour\u2026"));
  colour->setObjectName(QStringLiteral("deviceColour"));
  auto showColour = [colour, chosen, this, id] {
    const PlotColour shown = chosen->value_or(feeds_.names().colour(id));
    colour->setStyleSheet(QStringLiteral("background: %1;").arg(colourText(shown)));
  };
  showColour();
  connect(colour, &QPushButton::clicked, dialog, [dialog, chosen, showColour, this, id] {
    const PlotColour now = chosen->value_or(feeds_.names().colour(id));
    const QColor picked = QColorDialog::getColor(QColor(now.red, now.green, now.blue), dialog,
                                                 QStringLiteral("Colour"));
    // Cancelling the colour dialog returns an invalid colour; the earlier choice then stands.
    if (!picked.isValid()) return;
    *chosen = PlotColour{static_cast<std::uint8_t>(picked.red()),
                         static_cast<std::uint8_t>(picked.green()),
                         static_cast<std::uint8_t>(picked.blue())};
    showColour();
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, name, chosen, id] {
    // The name store is written only here, on Save; a colour picked before Cancel goes away with
    // the dialog. Spaces around the name are cut, so a name of spaces alone counts as empty.
    // Storing tells the observers, and that redraws this page with the new name.
    feeds_.names().set(id, name->text().trimmed().toStdString(), *chosen);
    dialog->accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  auto* form = new QFormLayout(dialog);
  form->addRow(QStringLiteral("name"), name);
  form->addRow(QStringLiteral("colour"), colour);
  form->addRow(buttons);
  dialog->open();
  return dialog;
}

}  // namespace velk
