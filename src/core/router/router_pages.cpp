#include "core/router/router_pages.h"

#include "core/localization/translations.h"
#include "core/router/routes.h"

#include <QFile>

namespace velmorin {

namespace {

ShownPage shownPage(const Router::Entry& e) {
  ShownPage p;
  p.key = e.key;
  p.kind = e.kind();
  if (!e.match) {
    p.url = routeErrorPageUrl;
    p.properties.insert(QStringLiteral("error"), e.error);
    return p;
  }
  const RouteDefinition& route = *e.match->route;
  p.name = route.name;
  p.url = pageUrlOf(route);
  if (p.url == placeholderPageUrl) p.properties.insert(QStringLiteral("title"), route.name);
  if (route.name == ConfigOptionsRoute::name()) {
    if (auto section = ConfigOptionsRoute::fromMatch(*e.match).section)
      p.properties.insert(QStringLiteral("section"), *section);
  }
  return p;
}

}  // namespace

QString pageUrlOf(const RouteDefinition& route) {
  const QString resource = route.pageUrl.mid(3);  // "qrc:/x" is the resource ":/x"
  return QFile::exists(resource) ? route.pageUrl : placeholderPageUrl;
}

RouterPages routerPages(const Router& router) {
  RouterPages pages;
  const auto& stack = router.stack();
  const Router::Entry* body = nullptr;
  for (const auto& e : stack) {
    if (e.placement() == RoutePlacement::Shell) body = &e;
  }
  pages.shellShown = body != nullptr;
  if (!body) body = &stack.front();
  pages.base = shownPage(*body);
  for (const auto& e : stack) {
    if (&e != body && e.placement() != RoutePlacement::Shell)
      pages.overlays.push_back(shownPage(e));
  }
  return pages;
}

QString pageKindName(PageKind kind) {
  switch (kind) {
    case PageKind::Plain:
      return QStringLiteral("plain");
    case PageKind::Standard:
      return QStringLiteral("standard");
    case PageKind::FullScreenDialog:
      return QStringLiteral("fullScreenDialog");
    case PageKind::Sheet:
      return QStringLiteral("sheet");
  }
  return {};
}

QString placeholderTitle(const Translations& t, const QString& routeName) {
  if (routeName == HomeRoute::name()) return t.home().pageTitle();
  if (routeName == SettingsRoute::name()) return t.settings().pageTitle();
  if (routeName == LogsOverviewRoute::name()) return t.logs().pageTitle();
  if (routeName == AboutRoute::name()) return t.about().pageTitle();
  if (routeName == ProfileRoute::name()) return t.account().pageTitle();
  if (routeName == LoginRoute::name() || routeName == RegisterRoute::name() ||
      routeName == ForgotPasswordRoute::name())
    return t.auth().login().loginBtn();
  return routeName;
}

}  // namespace velmorin
