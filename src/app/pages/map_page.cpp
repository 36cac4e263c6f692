/*
 * Puts the map view, its overlays, the app bar and the two side panels together and ties them to
 * the operator's feeds. The bar's buttons and the trail controls act on the feeds, the map model
 * or the panels. Back the other way, an observer on the map model reloads the site panel when a
 * new layout arrives, and a timer keeps the notice current. The trail length, the zones panel's
 * visibility and the zoom are remembered beyond the page's life, the zoom being saved as the page
 * is destroyed.
 */
#include "app/pages/map_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "app/app_options.h"
#include "app/map/anchor_heights_box.h"
#include "app/map/map_notice.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/remembered_view.h"
#include "app/widgets/app_bar.h"

namespace velk {

// The initialisers depend on the order the members are declared in: the zone editor uses view_,
// the zone layer uses view_ and zoneEditor_, and the zones panel uses zoneEditor_, so moving a
// declaration in the class can hand on a pointer not yet set. The view and the zone layer choose
// their clock the same way, the context's if it has one and the feeds' otherwise, so both draw for
// the same time. The lambdas capture the address of the feeds object, not of the page.
MapPage::MapPage(AppContext& context, Navigator& navigator, QWidget* parent)
    : QWidget(parent),
      feeds_(*context.feeds),
      view_(new MapView(
          feeds_.map(),
          context.mapClock ? context.mapClock : [feeds = &feeds_] { return feeds->nowMicros(); })),
      panel_(new SiteFramePanel),
      zoneEditor_(new ZoneEditor(
          *view_, feeds_.map(), feeds_.zones(),
          [feeds = &feeds_](const std::string& problem) { feeds->messages().post(problem); },
          this)),
      zoneLayer_(new ZoneLayer(
          *view_, feeds_.map(), feeds_.zones(), feeds_.zoneActivity(),
          context.mapClock ? context.mapClock : [feeds = &feeds_] { return feeds->nowMicros(); },
          zoneEditor_, this)),
      zonesPanel_(new ZonesPanel(*zoneEditor_, feeds_.zoneActivity(), &feeds_.names())),
      trail_(new QSpinBox) {
  setObjectName(QStringLiteral("map"));
  view_->setDeviceNames(&feeds_.names());
  zoneLayer_->setDeviceNames(&feeds_.names());
  if (context.trackSummary != nullptr) {
    summaryLayer_ = new TrackSummaryLayer(*view_, feeds_.map(), *context.trackSummary, this);
    summaryLayer_->setDeviceNames(&feeds_.names());
    // Under the zones, which it would otherwise hide.
    view_->addOverlay(summaryLayer_);
  }
  view_->addOverlay(zoneLayer_);
  view_->addOverlay(zoneEditor_);
  auto* bar = new AppBar(QStringLiteral("map"));
  bar->setBackAction([&navigator] { navigator.pop(); });
  bar->addAction(QStringLiteral("fit"), [this] { view_->fit(); })
      ->setObjectName(QStringLiteral("fit"));
  // isHidden tells whether the panel itself was hidden, whatever the state of the page around it,
  // so the toggle also works while the page is not on screen.
  QPushButton* siteFrame = bar->addAction(QStringLiteral("site frame"),
                                          [this] { showSiteFrameControls(panel_->isHidden()); });
  siteFrame->setObjectName(QStringLiteral("site frame"));
  bar->addAction(QStringLiteral("zones"), [this] { showZoneControls(zonesPanel_->isHidden()); })
      ->setObjectName(QStringLiteral("zones"));
  QPushButton* surveyAgain =
      bar->addAction(QStringLiteral("survey again"), [this] { feeds_.surveyAgain(); });
  surveyAgain->setObjectName(QStringLiteral("survey again"));
  // A session played back was surveyed when it was recorded.
  surveyAgain->setVisible(!context.playback);
  // Offered while the located layout fails the layout check and was not the whole layout's.
  robustSurvey_ = bar->addAction(QStringLiteral("survey again with the robust survey"),
                                 [this] { feeds_.surveyAgainWithRobustSurvey(); });
  robustSurvey_->setObjectName(QStringLiteral("robustSurvey"));
  robustSurvey_->setToolTip(
      QStringLiteral("Locates the whole layout at once from every pair's ranges (the robust "
                     "mode's survey), in place of the layout that disagrees with its ranges"));
  // Hidden until refresh decides whether the robust survey is on offer.
  robustSurvey_->setVisible(false);
  playback_ = context.playback;
  if (summaryLayer_ != nullptr) {
    // The marked range (else the whole session) summed up as the report sums it up.
    const auto toggle = [this, bar](const QString& name, auto show) {
      // The click action is empty because the work hangs on toggled, which also fires when code
      // changes the button's checked state.
      QPushButton* button = bar->addAction(name, [] {});
      button->setObjectName(name);
      button->setCheckable(true);
      connect(button, &QPushButton::toggled, this,
              [this, show](bool on) { (summaryLayer_->*show)(on); });
      return button;
    };
    heatmap_ = toggle(QStringLiteral("heatmap"), &TrackSummaryLayer::showHeatmap);
    heatmap_->setToolTip(QStringLiteral(
        "Where the tags spent their time in the marked range (else the whole session), in the "
        "report's half-metre cells"));
    spaghetti_ = toggle(QStringLiteral("spaghetti"), &TrackSummaryLayer::showSpaghetti);
    spaghetti_->setToolTip(
        QStringLiteral("Each tag's path over the marked range (else the whole session)"));
    // With the page as the connection's context object, Qt drops the connection when the page
    // goes, so the lambda cannot run on a destroyed page.
    connect(context.trackSummary, &TrackSummary::changed, this,
            [this, summary = context.trackSummary] {
              if (summary->problem()) feeds_.messages().post(*summary->problem());
            });
  }

  // Trails for some tags only: in a busy scene the one followed stands out.
  auto* trails = new QToolButton;
  trails->setObjectName(QStringLiteral("trailsFor"));
  trails->setText(QStringLiteral("trails"));
  trails->setPopupMode(QToolButton::InstantPopup);
  trails->setAutoRaise(true);
  trails->setStyleSheet(
      QStringLiteral("QToolButton { color: white; font-size: 14px; font-weight: 600; }"));
  trails->setToolTip(QStringLiteral("the tags whose trails the map draws"));
  auto* trailsMenu = new QMenu(trails);
  // The menu is filled each time it opens, so tags that turned up since the last time are listed
  // and the ticks match the current filter.
  connect(trailsMenu, &QMenu::aboutToShow, this,
          [this, trailsMenu] { fillTrailsMenu(*trailsMenu); });
  trails->setMenu(trailsMenu);
  bar->addWidget(trails);

  // The trail length sits on the bar too, in the bar's white.
  auto* trailCaption = new QLabel(QStringLiteral("trail"));
  trailCaption->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600;"));
  trail_->setObjectName(QStringLiteral("trailSeconds"));
  trail_->setRange(0, kLongestTrailSeconds);
  trail_->setSuffix(QStringLiteral(" s"));
  // Set before valueChanged is connected, so showing the model's window does not write it back or
  // remember it. The division drops part seconds: 2,500,000 microseconds show as 2 s.
  trail_->setValue(static_cast<int>(feeds_.map().trailWindowMicros() / 1'000'000));
  trail_->setToolTip(QStringLiteral("How many seconds of each tag's past positions the map shows"));
  connect(trail_, &QSpinBox::valueChanged, this, [this](int seconds) {
    // Widened to 64 bits before multiplying, since a 32-bit int of microseconds overflows beyond
    // 2147 seconds.
    feeds_.map().setTrailWindowMicros(std::int64_t{seconds} * 1'000'000);
    rememberTrailSeconds(seconds);
  });
  bar->addWidget(trailCaption);
  bar->addWidget(trail_);

  panel_->setHidden(true);
  panel_->showSettings(feeds_.map().siteSettings());
  anchorHeights_ = new AnchorHeightsBox(feeds_.heights());
  anchorHeights_->setVisible(!context.playback);
  panel_->addSection(anchorHeights_);
  connect(panel_, &SiteFramePanel::settingsChanged, this,
          [this](const SiteSettings& settings) { feeds_.applySiteSettings(settings); });

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(view_, 1);
  body->addWidget(panel_);
  zonesPanel_->setHidden(!rememberedZonesPanel());
  body->addWidget(zonesPanel_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addLayout(body, 1);

  observer_ = feeds_.map().addObserver([this] {
    // The notice follows the layout at once: "survey in 1 s" over positions drawn reads wrong.
    if (feeds_.map().hasLayout() != noticeHadLayout_) refresh();
    // Other changes of the map model leave the generation as it was and stop here, so the panel's
    // settings and anchors are reloaded only for a new layout.
    if (feeds_.map().layoutGeneration() == shownGeneration_) return;
    // A new survey: its anchors to align by, and the alignment saved for them, if any.
    shownGeneration_ = feeds_.map().layoutGeneration();
    panel_->setLayout(feeds_.map().layout());
    panel_->showSettings(feeds_.map().siteSettings());
    anchorHeights_->setAnchors(feeds_.layoutAnchorIds());
  });
  connect(&noticeTimer_, &QTimer::timeout, this, &MapPage::refresh);
  noticeTimer_.start(kNoticeRefreshMs);
  // The observer reacts only to later changes, so a layout that was there before the page opened
  // is handed to the panel here, and its generation noted as shown.
  shownGeneration_ = feeds_.map().layoutGeneration();
  panel_->setLayout(feeds_.map().layout());
  anchorHeights_->setAnchors(feeds_.layoutAnchorIds());
  // The zoom of the last time the map was shown, unless it then followed the content.
  if (const std::optional<MapZoom> zoom = rememberedMapZoom()) {
    view_->showZoom(zoom->pixelsPerMm, QPointF(zoom->centreX, zoom->centreY));
  }
  refresh();
}

// The body runs before QWidget's destructor deletes the children, so the view can still be asked
// for its zoom. The overlays are children of the page as well and are taken off the view before
// any of them is deleted. The observer captures the page and must be removed here, because the map
// model belongs to the feeds and can notify after the page is gone.
MapPage::~MapPage() {
  view_->removeOverlay(zoneEditor_);
  view_->removeOverlay(zoneLayer_);
  if (summaryLayer_ != nullptr) view_->removeOverlay(summaryLayer_);
  feeds_.map().removeObserver(observer_);
  // A view that follows its content is remembered as no zoom at all, so the next page does not
  // restore a fixed one.
  rememberMapZoom(view_->followsContent()
                      ? std::nullopt
                      : std::optional<MapZoom>(MapZoom{view_->pixelsPerMm(), view_->centre().x(),
                                                       view_->centre().y()}));
}

void MapPage::fillTrailsMenu(QMenu& menu) {
  // Clearing deletes the actions the menu owns, and their connections with them, so repeated
  // openings do not pile up handlers.
  menu.clear();
  MapModel& model = feeds_.map();
  QAction* every = menu.addAction(QStringLiteral("every tag"));
  every->setObjectName(QStringLiteral("trailsEveryTag"));
  every->setCheckable(true);
  every->setChecked(model.trailFilter().empty());
  connect(every, &QAction::triggered, this, [&model] { model.setTrailFilter({}); });
  menu.addSeparator();
  // The ids come out sorted and without duplicates. Each action below keeps its own copy of this
  // set, the tags known when the menu opened.
  std::set<std::string> all;
  for (const auto& [id, trail] : model.tags()) all.insert(id);
  for (const std::string& id : all) {
    QAction* one = menu.addAction(feeds_.names().label(id));
    one->setObjectName(QStringLiteral("trailOf-") + QString::fromStdString(id));
    one->setCheckable(true);
    one->setChecked(model.showsTrailOf(id));
    // Connected after setChecked, so filling the menu does not change the filter.
    connect(one, &QAction::toggled, this, [&model, id, all](bool on) {
      // An empty filter means every tag, so the first untick has to start from the full set. With
      // tags A, B and C and no filter, unticking B stores A and C; ticking B again makes three of
      // three and stores the empty filter. Unticking the last tag left also ends at the empty
      // filter, which brings all trails back.
      std::set<std::string> shown = model.trailFilter().empty() ? all : model.trailFilter();
      if (on) {
        shown.insert(id);
      } else {
        shown.erase(id);
      }
      // Every tag again, or none at all, is the same as no filter.
      model.setTrailFilter(shown.size() == all.size() || shown.empty() ? std::set<std::string>{}
                                                                       : shown);
    });
  }
}

void MapPage::showSiteFrameControls(bool shown) {
  panel_->setVisible(shown);
}

void MapPage::showZoneControls(bool shown) {
  zonesPanel_->setVisible(shown);
  rememberZonesPanel(shown);
  // Editing goes with the panel that says how it works.
  if (!shown) zoneEditor_->setEditing(false);
}

// Runs from the timer, from the observer when a layout appears or goes, and once at the end of the
// constructor. A held feed is dealt with first and returns early, so neither the connection nor
// the survey's status reaches the notice then.
void MapPage::refresh() {
  if (feeds_.map().liveFeedHeld()) {
    robustSurvey_->setVisible(false);
    // A moment of the past: the port and the survey of now are not what it shows.
    view_->setNotice(
        feeds_.map().hasLayout() ? QString() : QStringLiteral("No surveyed layout at this moment"));
    return;
  }
  robustSurvey_->setVisible(!playback_ && feeds_.robustSurveyOffered());
  const bool connected = feeds_.connectedPort().has_value();
  // Noted for the observer, which compares it with the model to tell whether the notice was chosen
  // for a layout that has since come or gone.
  noticeHadLayout_ = feeds_.map().hasLayout();
  std::string notice = mapNotice(connected, noticeHadLayout_, feeds_.status());
  // An anchor that moved since the site was aligned puts zones and site positions in doubt.
  if (const std::string moved = feeds_.siteFrameWarning(); !moved.empty())
    notice = notice.empty() ? moved : moved + "\n" + notice;
  view_->setNotice(QString::fromStdString(notice));
}

}  // namespace velk
