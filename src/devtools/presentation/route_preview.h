#pragma once

#include "core/state/provider_container.h"

#include <QString>
#include <QVariantMap>

#include <vector>

class QQmlApplicationEngine;

namespace velmorin {

/// Debug switch: shows the page of one route location ("/settings/vpn-exceptions") in a bare
/// window with the router's placement (shell page, page above it, sheet) but without the shell
/// and without the intro. The preview has its own state container over the user's stored
/// preferences, and the theme is kept in memory; `overrides` go into that container
/// (VELMORIN_PREVIEW=tv-login shows "/login" on a TV device). Returns false when the window
/// failed to load.
bool showRoutePreview(QQmlApplicationEngine& engine, const QString& location,
                      std::vector<Override> overrides = {});

/// The same bare window for any QML file: `qml` loaded with `initialProperties` once the
/// preference store and the directories are there (VELMORIN_PREVIEW=chat shows the help-desk
/// chat screen alone this way, signed out, against the configured help desk).
bool showPreviewWindow(QQmlApplicationEngine& engine, const QString& qml,
                       const QVariantMap& initialProperties, std::vector<Override> overrides = {});

}  // namespace velmorin
