#include "features/desktop/notifier/auto_start_notifier.h"

#include "core/app_info/app_info_provider.h"

#include <QCoreApplication>

namespace velmorin {

AutoStartPlace standardAutoStartPlace(Ref&) {
  return {userAutoStartLocation(), QCoreApplication::applicationFilePath()};
}

QCoro::Task<bool> AutoStartNotifier::build() {
  const AppInfoEntity info = ref().watch(appInfoProvider).requireValue();
  const AutoStartPlace place = ref().read(autoStartPlaceProvider);
  entry_.emplace(place.location, info.name, place.executable);
  const bool enabled = entry_->isEnabled();
  logger().info(QStringLiteral("auto start is [%1]")
                    .arg(enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled")));
  co_return enabled;
}

const AutoStartEntry& AutoStartNotifier::entry() const {
  if (!entry_) throw ProviderError(QStringLiteral("autoStartNotifierProvider is not set up"));
  return *entry_;
}

QCoro::Task<> AutoStartNotifier::enable() {
  logger().debug(QStringLiteral("enabling auto start"));
  entry().enable();
  setState(AsyncValue<bool>::data(true));
  co_return;
}

QCoro::Task<> AutoStartNotifier::disable() {
  logger().debug(QStringLiteral("disabling auto start"));
  entry().disable();
  setState(AsyncValue<bool>::data(false));
  co_return;
}

}  // namespace velmorin
