#include "core/preferences/debug_mode_notifier.h"

namespace velmorin {

PreferenceDefinition<bool> DebugModeNotifier::definition(Environment environment) {
  return {QStringLiteral("debug_mode"), environment == Environment::prod};
}

DebugModeNotifier::DebugModeNotifier(std::shared_ptr<PreferenceStore> store,
                                     Environment environment, QObject* parent)
    : QObject(parent), state_(definition(environment).entry(std::move(store)).read()) {}

}  // namespace velmorin
