#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/map/site_frame_store.h"
#include "core/runtime/observable.h"
#include "core/site/installation_heights.h"

namespace velk {

// The devices' heights the run positions with: those saved for the installation (its anchor
// set, beside its site frame), with those given on the command line (`velk --heights`,
// `--anchor-height`, `--tag-height`) standing before them and saved with it once it is surveyed.
// The installation surveyed last is remembered, so that a start is given its heights before the
// first survey, which needs the anchors'. The operator's edits are saved at once. Every change
// of the heights in use is handed to `use` (the pipeline) and told to the observers.
class InstallationHeightsKeeper final : public Observable {
 public:
  using Use = std::function<void(const InstallationHeights&)>;

  // Hands the heights to start with to `use` at once.
  InstallationHeightsKeeper(SiteFrameStore& store, InstallationHeights given, Use use);

  // The heights in use now.
  const InstallationHeights& heights() const { return heights_; }
  // The installation whose heights these are (its anchor ids, sorted); empty before any survey
  // of this run or of an earlier one.
  const std::vector<std::string>& installation() const { return installation_; }

  // The surveyed anchors are those of `anchorIds`: that installation's heights apply from now
  // on. True when the anchors' heights changed with it (the survey solved without them).
  bool surveyed(const std::vector<std::string>& anchorIds);

  // The operator's edits: a height in mm, or none (the common one, or the estimate, applies).
  void setAnchorHeight(const std::string& anchorId, std::optional<double> mm);
  void setTagHeight(const std::string& tagId, std::optional<double> mm);
  void setCommonAnchorHeight(std::optional<double> mm);
  void setCommonTagHeight(std::optional<double> mm);

  // The installation surveyed last (QSettings), kept across starts.
  static std::vector<std::string> rememberedInstallation();
  static void rememberInstallation(const std::vector<std::string>& anchorIds);

 private:
  void change(const std::function<void(InstallationHeights&)>& edit);

  SiteFrameStore& store_;
  InstallationHeights given_;
  Use use_;
  std::vector<std::string> installation_;
  InstallationHeights heights_;
};

// A height as the operator types it, in mm: nothing typed is no height (outer value holding
// nullopt); a number from 0 to 100000 is that height; anything else is refused (nullopt).
std::optional<std::optional<double>> heightFromText(const std::string& text);
// The height as the panels show it: whole millimetres without a fraction; empty for none.
std::string heightText(std::optional<double> mm);

// `over`'s heights standing before `under`'s, key by key and device by device.
InstallationHeights overlayHeights(InstallationHeights under, const InstallationHeights& over);

}  // namespace velk
