#pragma once

#include "core/preferences/prefs_test_support.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/provider_container.h"

#include <memory>

namespace velmorin::i18n_test {

/// A container whose preference store lives in `folder`, loaded before use (as the start-up step
/// that loads the preferences does).
inline std::unique_ptr<ProviderContainer> containerWithStoreIn(const QString& folder) {
  auto c = std::make_unique<ProviderContainer>(std::vector<Override>{
      sharedPreferencesProvider.overrideWith([folder](Ref) { return loadSharedPreferences(folder); })});
  prefs_test::run(c->future(sharedPreferencesProvider));
  return c;
}

}  // namespace velmorin::i18n_test
