#pragma once

#include <QString>

class QQmlApplicationEngine;

namespace velmorin {

/// Debug switch: shows the page of one route location ("/settings/vpn-exceptions") in a bare
/// window with the router's placement (shell page, page above it, sheet) but without the shell
/// and without the intro. The preview has its own state container over the user's stored
/// preferences, and the theme is kept in memory. Returns false when the window failed to load.
bool showRoutePreview(QQmlApplicationEngine& engine, const QString& location);

}  // namespace velmorin
