#include "features/proxy/notifier/proxies_sort_notifier.h"

#include "core/preferences/shared_preferences.h"

namespace velmorin {

ProxiesSort ProxiesSortNotifier::build() {
  const auto store = ref().watch(sharedPreferencesProvider).requireValue();
  entry_.emplace(
      store, QStringLiteral("proxies_sort_mode"), ProxiesSort::delay,
      [](const QString& stored) {
        return proxiesSortFromName(stored).value_or(ProxiesSort::delay);
      },
      [](const ProxiesSort& sort) { return name(sort); });
  const ProxiesSort sort = entry_->read();
  logger().info(QStringLiteral("sort proxies by: [%1]").arg(name(sort)));
  return sort;
}

QCoro::Task<bool> ProxiesSortNotifier::update(ProxiesSort sort) {
  state();  // builds first
  setState(sort);
  const PreferencesEntry<ProxiesSort, QString> entry = *entry_;
  co_return co_await entry.write(sort);
}

}  // namespace velmorin
