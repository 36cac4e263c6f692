#pragma once

#include <QRect>
#include <QRegion>
#include <QRgb>
#include <QString>
#include <vector>

namespace velk {

// A part of the map a repaint drew over the trails (a marker, a label): where, and enough of
// how it looked to tell whether it changed.
struct ShownPart {
  QRect box;
  QString text;
  QRgb colour = 0;
  bool operator==(const ShownPart&) const = default;
};

// Where the map must be painted again to go from showing `before` to showing `after`: the boxes
// of the parts that went, came or changed, both where they were and where they are. Parts
// unchanged in both need nothing, whatever their order.
QRegion changedParts(std::vector<ShownPart> before, std::vector<ShownPart> after);

}  // namespace velk
