#pragma once

// Typed routes: the way other parts of the client navigate.
//
//   SettingsRoute().go(router);
//   ConfigOptionsRoute{.section = "warp"}.go(router);
//   co_await QuickSettingsRoute().push(router);   // resumes when the sheet is closed

#include "core/router/router.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmorin {

/// What every typed route can do with its location.
template <typename Self>
struct TypedRoute {
  friend bool operator==(const TypedRoute&, const TypedRoute&) { return true; }

  /// Replaces the current location with this route's.
  void go(Router& router) const { router.go(self().location()); }
  /// Pushes this route's location on top; completes when its page is popped.
  QCoro::Task<> push(Router& router) const { return router.push(self().location()); }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

#define VELMORIN_FIXED_ROUTE(Type, routeName, routePath)            \
  struct Type : TypedRoute<Type> {                                  \
    static QString name() { return QStringLiteral(routeName); }     \
    static QString location() { return QStringLiteral(routePath); } \
  };

VELMORIN_FIXED_ROUTE(HomeRoute, "Home", "/")
VELMORIN_FIXED_ROUTE(QuickSettingsRoute, "Quick Settings", "/quick-settings")
VELMORIN_FIXED_ROUTE(ProxiesRoute, "Proxies", "/proxies")
VELMORIN_FIXED_ROUTE(SettingsRoute, "Settings", "/settings")
VELMORIN_FIXED_ROUTE(PerAppProxyRoute, "Per-app Proxy", "/settings/per-app-proxy")
VELMORIN_FIXED_ROUTE(VpnExceptionsRoute, "VPN Exceptions", "/settings/vpn-exceptions")
VELMORIN_FIXED_ROUTE(LogsOverviewRoute, "Logs", "/logs")
VELMORIN_FIXED_ROUTE(AboutRoute, "About", "/about")
VELMORIN_FIXED_ROUTE(LoginRoute, "Login", "/login")
VELMORIN_FIXED_ROUTE(ForgotPasswordRoute, "ForgotPassword", "/forgot-password")
VELMORIN_FIXED_ROUTE(RegisterRoute, "Register", "/register")
VELMORIN_FIXED_ROUTE(ProfileRoute, "Profile", "/profile")
VELMORIN_FIXED_ROUTE(EmailVerifiedHandlerRoute, "EmailVerifiedHandler", "/app/auth/verified")
VELMORIN_FIXED_ROUTE(IntroRoute, "Intro", "/intro")
VELMORIN_FIXED_ROUTE(SupportChatRoute, "Support Chat", "/support")

#undef VELMORIN_FIXED_ROUTE

/// The engine options page, optionally opened at one section (query parameter "section").
struct ConfigOptionsRoute : TypedRoute<ConfigOptionsRoute> {
  std::optional<QString> section;

  static QString name() { return QStringLiteral("Config Options"); }
  /// "/config-options", with "?section=<section, URI-encoded>" when a section is given.
  QString location() const;
  /// The route of a matched "/config-options" location.
  static ConfigOptionsRoute fromMatch(const RouteMatch& match);
  friend bool operator==(const ConfigOptionsRoute&, const ConfigOptionsRoute&) = default;
};

}  // namespace velmorin
