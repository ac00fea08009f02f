#pragma once

#include <QString>

class QQmlApplicationEngine;

namespace velmorin {

/// Developer preview of the boot gate's screens with stand-ins for the network, the system proxy
/// and the backend: `scene` is "proxy" (a switched-on proxy), "nointernet" (every probe refused),
/// "stages" (the backend's first stage fails, the second keeps trying) or "fatal" (an error
/// escapes the steps), optionally followed by ":" and a theme mode ("stages:light"). The gate,
/// its container and stand-ins live until the process ends. False for an unknown scene or when
/// the window failed to load.
bool showBootGatePreview(QQmlApplicationEngine& engine, const QString& scene);

}  // namespace velmorin
