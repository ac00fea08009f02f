#include "core/preferences/debug_mode_notifier.h"

namespace velmorin {

bool DebugModeNotifier::build() {
  const auto store = ref().watch(sharedPreferencesProvider).requireValue();
  const bool production = ref().watch(environmentProvider) == Environment::prod;
  return PreferencesEntry<bool>(store, QStringLiteral("debug_mode"), production).read();
}

}  // namespace velmorin
