#pragma once

#include <QString>
#include <QWidget>

#include "app/shell/app_context.h"
#include "app/shell/navigator.h"

namespace velk {

inline constexpr const char* kHomeRoute = "/";
inline constexpr const char* kMatrixRoute = "/matrix";
inline constexpr const char* kMapRoute = "/map";
inline constexpr const char* kDevicesRoute = "/devices";

// Maps a route name to a new page. Names are compared exactly: "/matrix/" or "/Matrix" get the
// error page.
class RouteGenerator {
 public:
  static QWidget* pageFor(const QString& name, AppContext& context, Navigator& navigator);
  static QWidget* errorPage(Navigator& navigator);
};

}  // namespace velk
