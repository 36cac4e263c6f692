/*
 * Finds what to repaint by sorting both lists with one ordering over a part's place and look, then
 * uniting the boxes of parts without a match in the other list.
 */
#include "app/map/shown_parts.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace velk {
namespace {

// The tuple refers to the part's text, so it must not outlive the part.
auto key(const ShownPart& part) {
  return std::make_tuple(part.box.x(), part.box.y(), part.box.width(), part.box.height(),
                         part.colour, std::cref(part.text));
}

bool ordered(const ShownPart& a, const ShownPart& b) {
  return key(a) < key(b);
}

}  // namespace

QRegion changedParts(std::vector<ShownPart> before, std::vector<ShownPart> after) {
  std::sort(before.begin(), before.end(), ordered);
  std::sort(after.begin(), after.end(), ordered);
  std::vector<ShownPart> changed;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::back_inserter(changed), ordered);
  QRegion region;
  for (const ShownPart& part : changed) region += part.box;
  return region;
}

}  // namespace velk
