/*
 * Picks and builds the page for a route name, falling back to the error page when no route
 * matches.
 */
#include "app/shell/route_generator.h"

#include "app/devices/devices_page.h"
#include "app/pages/error_page.h"
#include "app/pages/home_page.h"
#include "app/pages/map_page.h"
#include "app/pages/matrix_page.h"

namespace velk {

QWidget* RouteGenerator::pageFor(const QString& name, AppContext& context, Navigator& navigator) {
  if (name == QLatin1String(kHomeRoute)) return new HomePage(context, navigator);
  if (name == QLatin1String(kMatrixRoute)) return new MatrixPage(context, navigator);
  // Map and devices pages are built only while context.feeds is set; without it their names fall
  // through to the error page like unknown ones.
  if (name == QLatin1String(kMapRoute) && context.feeds != nullptr) {
    return new MapPage(context, navigator);
  }
  if (name == QLatin1String(kDevicesRoute) && context.feeds != nullptr) {
    return new DevicesPage(context, navigator);
  }
  return errorPage(navigator);
}

QWidget* RouteGenerator::errorPage(Navigator& navigator) {
  return new ErrorPage(navigator);
}

}  // namespace velk
