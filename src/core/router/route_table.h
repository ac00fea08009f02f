#pragma once

// The client's routes: every screen has a location (a path with an optional query). The table
// below is the one source of the paths, names, placement and page kind of every route.

#include <QString>
#include <QUrlQuery>

#include <optional>
#include <span>

namespace velmorin {

/// How a route's page appears.
enum class PageKind {
  Plain,             // no transition: the new screen replaces the old one at once
  Standard,          // the normal page push transition
  FullScreenDialog,  // a standard page presented as a full-screen dialog
  Sheet,             // a modal bottom sheet
};

/// Where a route's page is placed.
enum class RoutePlacement {
  Shell,    // inside the shell's body (the navigation rail or drawer stays)
  Root,     // on the root navigator, above the whole shell
  TopLevel  // a top-level entry outside the shell
};

/// One entry of the route table.
struct RouteDefinition {
  QString name;        // page name; empty for the untyped link target
  QString path;        // full path of the location, without query
  QString parentPath;  // for a child route: the path of the shell route below it
  RoutePlacement placement;
  PageKind kind;
  QString pageUrl;  // the QML page shown for the route
};

/// A location matched against the table.
struct RouteMatch {
  const RouteDefinition* route = nullptr;  // never null in a match
  QString location;                        // the full location (path and query)
  QString path;
  QUrlQuery query;

  /// The query parameter `key`, or nothing.
  std::optional<QString> queryParameter(const QString& key) const;
};

/// Every route, shell routes in the order of the table.
std::span<const RouteDefinition> routeTable();
/// The route named `name`, or nullptr.
const RouteDefinition* findRoute(const QString& name);
/// Matches a location ("/settings", "/config-options?section=warp"); nothing for an unknown path
/// or a text that is no plain location (scheme, host, fragment, relative path).
std::optional<RouteMatch> matchLocation(const QString& location);

/// The path of a location without its query.
QString locationPath(const QString& location);

}  // namespace velmorin
