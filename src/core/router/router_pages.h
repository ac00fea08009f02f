#pragma once

#include "core/router/router.h"

#include <QVariantMap>

#include <vector>

namespace velmorin {

class Translations;

/// One page as the router view shows it.
struct ShownPage {
  quint64 key = 0;
  QString url;   // the QML page (a placeholder while a route's page is not built)
  QString name;  // the route's page name
  PageKind kind = PageKind::Standard;
  QVariantMap properties;  // initial properties of the page ("section", "title", "error")
};

/// The router's stack as the view shows it: the base page (the shell's body while the shell
/// shows, else the page outside it) and the pages above it, bottom first.
struct RouterPages {
  bool shellShown = false;
  ShownPage base;
  std::vector<ShownPage> overlays;
};

RouterPages routerPages(const Router& router);

/// The page of `route`, or the placeholder page when its QML file is not part of the build.
QString pageUrlOf(const RouteDefinition& route);

inline const QString placeholderPageUrl =
    QStringLiteral("qrc:/Velmorin/core/router/presentation/PlaceholderPage.qml");
inline const QString routeErrorPageUrl =
    QStringLiteral("qrc:/Velmorin/core/router/presentation/RouteErrorPage.qml");

QString pageKindName(PageKind kind);

/// The title a placeholder shows for the route named `routeName`: the translated name of the
/// destination it belongs to (the route's own name for routes outside the shell's destinations).
QString placeholderTitle(const Translations& t, const QString& routeName);

}  // namespace velmorin
