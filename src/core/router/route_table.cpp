#include "core/router/route_table.h"

#include <QUrl>

#include <array>

namespace velmorin {

namespace {

QString page(const char* path) { return QStringLiteral("qrc:/Velmorin/") + QLatin1String(path); }

const std::array<RouteDefinition, 17>& table() {
  using K = PageKind;
  using P = RoutePlacement;
  static const std::array<RouteDefinition, 17> routes{{
      {{},
       "/auth/verified",
       {},
       P::TopLevel,
       K::Standard,
       page("core/router/presentation/EmailVerifiedLinkPage.qml")},
      {"Home", "/", {}, P::Shell, K::Plain, page("features/home/presentation/HomePage.qml")},
      {"Quick Settings", "/quick-settings", "/", P::Root, K::Sheet,
       page("features/config_option/presentation/QuickSettingsModal.qml")},
      {"Proxies",
       "/proxies",
       {},
       P::Shell,
       K::Plain,
       page("features/proxy/presentation/ProxiesOverviewPage.qml")},
      {"Config Options",
       "/config-options",
       {},
       P::Shell,
       K::Plain,
       page("features/config_option/presentation/ConfigOptionsPage.qml")},
      {"Settings",
       "/settings",
       {},
       P::Shell,
       K::Plain,
       page("features/settings/presentation/SettingsOverviewPage.qml")},
      {"Per-app Proxy", "/settings/per-app-proxy", "/settings", P::Root, K::FullScreenDialog,
       page("features/per_app_proxy/presentation/PerAppProxyPage.qml")},
      {"VPN Exceptions", "/settings/vpn-exceptions", "/settings", P::Root, K::FullScreenDialog,
       page("features/vpn_exceptions/presentation/VpnExceptionsPage.qml")},
      {"Logs",
       "/logs",
       {},
       P::Shell,
       K::Plain,
       page("features/log/presentation/LogsOverviewPage.qml")},
      {"About",
       "/about",
       {},
       P::Shell,
       K::Plain,
       page("features/settings/presentation/AboutPage.qml")},
      {"Login",
       "/login",
       {},
       P::Shell,
       K::Standard,
       page("features/auth/presentation/LoginPage.qml")},
      {"ForgotPassword",
       "/forgot-password",
       {},
       P::Shell,
       K::Standard,
       page("features/auth/presentation/ForgotPasswordPage.qml")},
      {"Register",
       "/register",
       {},
       P::Shell,
       K::Standard,
       page("features/auth/presentation/RegisterPage.qml")},
      {"Profile",
       "/profile",
       {},
       P::Shell,
       K::Plain,
       page("features/auth/presentation/ProfilePage.qml")},
      {"EmailVerifiedHandler",
       "/app/auth/verified",
       {},
       P::Shell,
       K::Standard,
       page("features/auth/presentation/EmailVerifiedHandlerPage.qml")},
      {"Intro",
       "/intro",
       {},
       P::TopLevel,
       K::FullScreenDialog,
       page("features/intro/presentation/IntroPage.qml")},
      {"Support Chat",
       "/support",
       {},
       P::Root,
       K::FullScreenDialog,
       page("features/support/presentation/SupportChatPage.qml")},
  }};
  return routes;
}

}  // namespace

std::optional<QString> RouteMatch::queryParameter(const QString& key) const {
  if (!query.hasQueryItem(key)) return std::nullopt;
  return query.queryItemValue(key, QUrl::FullyDecoded);
}

std::span<const RouteDefinition> routeTable() { return table(); }

const RouteDefinition* findRoute(const QString& name) {
  for (const auto& r : table()) {
    if (!r.name.isEmpty() && r.name == name) return &r;
  }
  return nullptr;
}

QString locationPath(const QString& location) {
  const qsizetype q = location.indexOf(QLatin1Char('?'));
  return q < 0 ? location : location.left(q);
}

std::optional<RouteMatch> matchLocation(const QString& location) {
  const QUrl url(location, QUrl::StrictMode);
  if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty() || url.hasFragment())
    return std::nullopt;
  QString path = url.path(QUrl::FullyDecoded);
  if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
  // "/settings/" is "/settings"; the root stays "/".
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  for (const auto& r : table()) {
    if (r.path == path) {
      RouteMatch m;
      m.route = &r;
      m.location = location;
      m.path = path;
      m.query = QUrlQuery(url);
      return m;
    }
  }
  return std::nullopt;
}

}  // namespace velmorin
