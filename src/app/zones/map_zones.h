#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/observable.h"
#include "core/site/site_frame.h"
#include "core/zones/site_zones.h"
#include "core/zones/zone_set.h"

namespace velk {

// The zones of the installation shown, as the operator edits them on the map. They are kept in
// the frame they were given in: drawn zones and saved ones in the site frame, a zone file's in its
// own. They belong to the layout, as the tracks do: when the layout is aligned anew in the room,
// they go with it (see OperatorFeeds::applySiteSettings), so aligning is never a crossing. An
// edit on the map is made in the site frame, so the first edit of survey-frame zones takes the
// whole set into the site frame. Every zone has an id (given, or its name for zones that came
// without one) that stays through rename, reshape and move. Observers hear of every change;
// `edited()` tells the operator's changes (to be saved) from zones merely shown.
class MapZones final : public Observable {
 public:
  // Shows these zones (restored for an installation, read from a file); not an edit. A zone
  // without an id takes its name as its id.
  void show(ZoneSet zones);
  const ZoneSet& zones() const { return zones_; }
  bool empty() const { return zones_.zones.empty(); }

  // The zones in the site frame, or in the survey's, given how the layout sits in the room.
  std::vector<Zone> inSite(const SiteFrame& frame) const;
  std::vector<Zone> inSurvey(const SiteFrame& frame) const;

  // ---- the operator's edits, in the site frame; each notifies with edited() true ----
  // Adds a zone with these corners (three or more) under a new name ("zone 1", "zone 2", …);
  // returns the name, or nothing when the corners do not make a zone.
  std::optional<std::string> add(std::vector<ZoneCorner> siteCorners, const SiteFrame& frame);
  // Moves the zone by (dx, dy) millimetres of the site frame.
  bool move(const std::string& name, double dx, double dy, const SiteFrame& frame);
  // Renames the zone; the problem, in the operator's words, when the name is empty or taken.
  std::optional<std::string> rename(const std::string& name, const std::string& newName,
                                    const SiteFrame& frame);
  bool remove(const std::string& name, const SiteFrame& frame);
  // Marks the zone forbidden (a tag in it raises an alert) or not.
  bool setForbidden(const std::string& name, bool forbidden, const SiteFrame& frame);

  // True while observers are told of an edit (not of zones shown).
  bool edited() const { return edited_; }

  // The zone named so, if any.
  const Zone* find(const std::string& name) const;

 private:
  // Takes the set into the site frame, for an edit there.
  void toSiteFrame(const SiteFrame& frame);
  void notifyEdit();

  ZoneSet zones_;
  bool edited_ = false;
  int lastIdNumber_ = 0;  // of the ids "z1", "z2", … given here: never given twice in a run
};

}  // namespace velk
