#pragma once

class QQmlApplicationEngine;

namespace velmorin {

class ProviderContainer;

/// Developer preview VELMORIN_PREVIEW=per-app-proxy: shows the per-app routing page alone in a
/// window, on the preferences and the processes of this machine, in the stored theme.
bool showPerAppProxyPreview(QQmlApplicationEngine& engine, ProviderContainer& container);

}  // namespace velmorin
