/*
 * Builds the form and translates between site settings in millimetres and radians and fields in
 * metres and degrees. The fields, together with the floor plan's file name, are the state:
 * settings() reads them afresh, and report() sends the result with settingsChanged. Code that sets
 * several fields raises showing_ meanwhile, which silences report(), so that one change of many
 * fields is reported once, or not at all from showSettings(). The anchors given to setLayout()
 * fill the two lists from which alignByTwoAnchors() takes its pair.
 */
#include "app/map/site_frame_panel.h"

#include <QImageReader>
#include <QSignalBlocker>

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "core/site/two_anchor_alignment.h"

namespace velk {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
// A difference between the entered and the surveyed distance above this is worth a word: a typo,
// or anchors swapped.
constexpr double kNotableMismatchMm = 200.0;

// The box clamps a value to its range and rounds it to its decimals, so what settings() reads back
// can differ slightly from what was set.
QDoubleSpinBox* spin(double low, double high, int decimals, const QString& suffix,
                     const QString& name) {
  auto* box = new QDoubleSpinBox;
  box->setObjectName(name);
  box->setRange(low, high);
  box->setDecimals(decimals);
  box->setSuffix(suffix);
  // A typed number is reported when it is finished (Enter or leaving the field), not at every
  // digit: typing 125 does not first move the layout by 1 and then 12.
  box->setKeyboardTracking(false);
  box->setAccelerated(true);
  return box;
}

// The row's layout makes the row the parent of both widgets; the row itself has no parent until
// the form it is added to takes it.
QWidget* pair(QWidget* a, QWidget* b) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(a);
  layout->addWidget(b);
  return row;
}

}  // namespace

SiteFramePanel::SiteFramePanel(QWidget* parent)
    : QWidget(parent),
      mirror_(new QCheckBox(QStringLiteral("Mirror the layout"))),
      rotation_(spin(-180, 180, 2, QStringLiteral(" \u00B0"), QStringLiteral("rotationDegrees"))),
      moveX_(spin(-100000, 100000, 3, QStringLiteral(" m"), QStringLiteral("moveX"))),
      moveY_(spin(-100000, 100000, 3, QStringLiteral(" m"), QStringLiteral("moveY"))),
      first_(new QComboBox),
      second_(new QComboBox),
      firstX_(spin(-100000, 100000, 3, QStringLiteral(" m"), QStringLiteral("firstX"))),
      firstY_(spin(-100000, 100000, 3, QStringLiteral(" m"), QStringLiteral("firstY"))),
      secondX_(spin(-100000, 100000, 3, QStringLiteral(" m"), QStringLiteral("secondX"))),
      secondY_(spin(-100000, 100000, 3, QStringLiteral(" m"), QStringLiteral("secondY"))),
      alignResult_(new QLabel),
      floorPlanName_(new QLabel(QStringLiteral("none"))),
      mmPerPixel_(spin(0.01, 100000, 2, QStringLiteral(" mm/px"), QStringLiteral("mmPerPixel"))),
      originX_(spin(-1e6, 1e6, 1, QStringLiteral(" px"), QStringLiteral("originX"))),
      originY_(spin(-1e6, 1e6, 1, QStringLiteral(" px"), QStringLiteral("originY"))) {
  setObjectName(QStringLiteral("siteFramePanel"));
  mirror_->setObjectName(QStringLiteral("mirror"));
  // Stepping up past 180 continues from -180, so the layout can be turned on without a stop.
  rotation_->setWrapping(true);
  first_->setObjectName(QStringLiteral("firstAnchor"));
  second_->setObjectName(QStringLiteral("secondAnchor"));
  alignResult_->setObjectName(QStringLiteral("alignResult"));
  alignResult_->setWordWrap(true);
  // The range starts at 0.01, which would otherwise be the first value shown. Set before the
  // signals are connected, so it reports nothing.
  mmPerPixel_->setValue(10.0);

  auto* frame = new QGroupBox(QStringLiteral("Layout in the room"));
  auto* frameForm = new QFormLayout(frame);
  // In the panel's fixed width a label is never cut ("Origir"): a row too wide for its label and
  // its fields puts the fields under the label.
  frameForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
  frameForm->addRow(mirror_);
  frameForm->addRow(QStringLiteral("Rotate"), rotation_);
  frameForm->addRow(QStringLiteral("Move x"), moveX_);
  frameForm->addRow(QStringLiteral("Move y"), moveY_);
  auto* reset = new QPushButton(QStringLiteral("Reset"));
  reset->setObjectName(QStringLiteral("resetSiteFrame"));
  frameForm->addRow(reset);

  auto* align = new QGroupBox(QStringLiteral("Align by two anchors"));
  auto* alignForm = new QFormLayout(align);
  alignForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
  alignForm->addRow(new QLabel(QStringLiteral("Where two anchors stand in the room:")));
  alignForm->addRow(QStringLiteral("Anchor"), first_);
  alignForm->addRow(QStringLiteral("at"), pair(firstX_, firstY_));
  alignForm->addRow(QStringLiteral("Anchor"), second_);
  alignForm->addRow(QStringLiteral("at"), pair(secondX_, secondY_));
  auto* alignButton = new QPushButton(QStringLiteral("Align"));
  alignButton->setObjectName(QStringLiteral("align"));
  alignForm->addRow(alignButton);
  alignForm->addRow(alignResult_);

  auto* plan = new QGroupBox(QStringLiteral("Floor plan"));
  auto* planForm = new QFormLayout(plan);
  planForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
  auto* choose = new QPushButton(QStringLiteral("Choose image\u2026"));
  auto* remove = new QPushButton(QStringLiteral("Remove"));
  planForm->addRow(floorPlanName_);
  planForm->addRow(pair(choose, remove));
  planForm->addRow(QStringLiteral("Scale"), mmPerPixel_);
  planForm->addRow(QStringLiteral("Origin at"), pair(originX_, originY_));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(frame);
  layout->addWidget(align);
  layout->addWidget(plan);
  // Kept for addSection(), which counts on the stretch added next staying the last item.
  sections_ = layout;
  layout->addStretch(1);
  setFixedWidth(320);

  connect(mirror_, &QCheckBox::toggled, this, &SiteFramePanel::report);
  for (QDoubleSpinBox* box : {rotation_, moveX_, moveY_, mmPerPixel_, originX_, originY_}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, &SiteFramePanel::report);
  }
  // The floor plan is read from the fields before showSettings() overwrites them, so a reset
  // clears mirror, rotation and move but keeps the picture. showSettings() is silent, hence the
  // report afterwards.
  connect(reset, &QPushButton::clicked, this, [this] {
    showSettings(SiteSettings{SiteFrame{}, settings().floorPlan});
    report();
  });
  connect(alignButton, &QPushButton::clicked, this, [this] { alignByTwoAnchors(); });
  connect(choose, &QPushButton::clicked, this, &SiteFramePanel::chooseFloorPlan);
  connect(remove, &QPushButton::clicked, this, [this] { setFloorPlanImage({}); });
}

// Setting a field emits its change signal at once, so without showing_ listeners would get
// settings that mix old and new fields. With no floor plan the scale and origin fields keep their
// values; settings() leaves them out while the file name is empty.
void SiteFramePanel::showSettings(const SiteSettings& settings) {
  showing_ = true;
  mirror_->setChecked(settings.frame.mirrored);
  rotation_->setValue(settings.frame.rotationRadians * kDegreesPerRadian);
  moveX_->setValue(settings.frame.offsetX / 1000.0);
  moveY_->setValue(settings.frame.offsetY / 1000.0);
  floorPlanFile_ =
      settings.floorPlan ? QString::fromStdString(settings.floorPlan->imageFile) : QString();
  floorPlanName_->setText(floorPlanFile_.isEmpty() ? QStringLiteral("none")
                                                   : QFileInfo(floorPlanFile_).fileName());
  if (settings.floorPlan) {
    mmPerPixel_->setValue(settings.floorPlan->mmPerPixel);
    originX_->setValue(settings.floorPlan->originX);
    originY_->setValue(settings.floorPlan->originY);
  }
  showing_ = false;
}

// The inverse of showSettings(): 1.2 m in a move field becomes an offset of 1200 mm, and 90
// degrees becomes pi/2.
SiteSettings SiteFramePanel::settings() const {
  SiteSettings s;
  s.frame.mirrored = mirror_->isChecked();
  s.frame.rotationRadians = rotation_->value() / kDegreesPerRadian;
  s.frame.offsetX = moveX_->value() * 1000.0;
  s.frame.offsetY = moveY_->value() * 1000.0;
  if (!floorPlanFile_.isEmpty()) {
    s.floorPlan = FloorPlan{floorPlanFile_.toStdString(), mmPerPixel_->value(), originX_->value(),
                            originY_->value()};
  }
  return s;
}

// The panel's three groups and the stretch make a count of 4, so the first section goes in at
// index 3 and the next at 4: sections stand in the order they were added.
void SiteFramePanel::addSection(QWidget* section) {
  // Before the stretch that keeps the groups at the top.
  sections_->insertWidget(sections_->count() - 1, section);
}

// An unchanged layout returns early and leaves the lists alone. Otherwise each list is refilled
// and its choice found again by name, since an anchor's index may have moved; a name that is gone
// leaves the first anchor chosen.
void SiteFramePanel::setLayout(const std::vector<LocatedAnchor>& anchors) {
  if (anchors == anchors_) return;
  anchors_ = anchors;
  for (QComboBox* box : {first_, second_}) {
    const QString kept = box->currentText();
    box->clear();
    for (const auto& anchor : anchors_) box->addItem(QString::fromStdString(anchor.id));
    const int index = box->findText(kept);
    if (index >= 0) box->setCurrentIndex(index);
  }
  // After a first fill both lists stand at index 0, so the second moves to 1; if both stand at
  // another index, it moves to 0. With a single anchor they stay equal, and alignByTwoAnchors()
  // refuses the pair.
  if (second_->currentIndex() == first_->currentIndex() && second_->count() > 1) {
    second_->setCurrentIndex(first_->currentIndex() == 0 ? 1 : 0);
  }
}

// The pointer leads into anchors_ and holds until setLayout() replaces them. Null when nothing has
// that id, as with an empty list.
const LocatedAnchor* SiteFramePanel::anchorNamed(const QString& id) const {
  for (const auto& anchor : anchors_) {
    if (QString::fromStdString(anchor.id) == id) return &anchor;
  }
  return nullptr;
}

bool SiteFramePanel::alignByTwoAnchors() {
  const LocatedAnchor* a = anchorNamed(first_->currentText());
  const LocatedAnchor* b = anchorNamed(second_->currentText());
  // Comparing addresses is enough to tell the same anchor chosen twice, as both pointers lead into
  // anchors_.
  if (a == nullptr || b == nullptr || a == b) {
    alignResult_->setText(QStringLiteral("Choose two different surveyed anchors."));
    return false;
  }
  // The qualifier is needed: this method's own name hides the free function. Survey positions go
  // in as they are, entered ones are turned from metres into millimetres. Mirroring is an input,
  // not a result, so the box must be set before aligning.
  const auto aligned = velk::alignByTwoAnchors(
      {a->x, a->y}, {b->x, b->y}, {firstX_->value() * 1000.0, firstY_->value() * 1000.0},
      {secondX_->value() * 1000.0, secondY_->value() * 1000.0}, mirror_->isChecked());
  if (!aligned) {
    alignResult_->setText(QStringLiteral("The two positions must differ."));
    return false;
  }
  // Three fields change but one report follows, after the last of them.
  showing_ = true;
  rotation_->setValue(aligned->frame.rotationRadians * kDegreesPerRadian);
  moveX_->setValue(aligned->frame.offsetX / 1000.0);
  moveY_->setValue(aligned->frame.offsetY / 1000.0);
  showing_ = false;
  const double mismatch = aligned->siteDistance - aligned->surveyDistance;
  QString text = QStringLiteral("Aligned. Distance between them: surveyed %1 m, entered %2 m.")
                     .arg(aligned->surveyDistance / 1000.0, 0, 'f', 3)
                     .arg(aligned->siteDistance / 1000.0, 0, 'f', 3);
  // The alignment is applied either way; this only adds a note. Surveyed 5000 mm and entered 5250
  // mm differ by 250, above 200, so the text says 0.25 m; a difference of 150 mm adds nothing.
  if (std::abs(mismatch) > kNotableMismatchMm) {
    text += QStringLiteral(" Check the coordinates: they differ by %1 m.")
                .arg(std::abs(mismatch) / 1000.0, 0, 'f', 2);
  }
  alignResult_->setText(text);
  report();
  return true;
}

// An empty name removes the plan. Replacing one picture by another keeps the origin, since the
// default below is for a panel that had no picture.
void SiteFramePanel::setFloorPlanImage(const QString& file) {
  // A new picture whose origin was never typed: the site's origin at its bottom-left corner, so
  // that it lies under the layout (x right, y up) rather than below it.
  if (floorPlanFile_.isEmpty() && !file.isEmpty() && originX_->value() == 0 &&
      originY_->value() == 0) {
    // Asks for the picture's size without loading it here. If that cannot be told the origin stays
    // at 0, 0, and the file is still taken.
    const QSize picture = QImageReader(file).size();
    if (picture.isValid()) {
      // Without the blocker this change would be reported while floorPlanFile_ is still empty, as
      // settings without a plan. For a picture 800 pixels high the origin becomes 0, 800: pixels
      // count down from the top, so that is the bottom edge.
      const QSignalBlocker quiet(originY_);
      originY_->setValue(picture.height());
    }
  }
  floorPlanFile_ = file;
  floorPlanName_->setText(file.isEmpty() ? QStringLiteral("none") : QFileInfo(file).fileName());
  report();
}

void SiteFramePanel::chooseFloorPlan() {
  const QString file =
      QFileDialog::getOpenFileName(this, QStringLiteral("Floor plan"), QString(),
                                   QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.svg)"));
  // A cancelled dialog gives an empty name, which setFloorPlanImage() would take as removing the
  // plan.
  if (!file.isEmpty()) setFloorPlanImage(file);
}

void SiteFramePanel::report() {
  if (showing_) return;
  emit settingsChanged(settings());
}

}  // namespace velk
