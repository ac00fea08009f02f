#pragma once

class QQmlApplicationEngine;

namespace velmorin {

class ProviderContainer;

/// Developer preview (VELMORIN_PREVIEW=intro): shows the first-run intro alone in a window, over
/// the user's preference store, in the stored theme and language, until the shell hosts it at
/// "/intro". Start stores "intro_completed" as on a real first run. Loads the page once the store
/// has loaded; quits with status 1 when either fails.
void showIntroPreview(QQmlApplicationEngine& engine, ProviderContainer& container);

}  // namespace velmorin
