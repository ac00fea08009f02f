#pragma once

#include "core/logger/layer_loggers.h"
#include "core/preferences/preferences_entry.h"
#include "core/state/notifier.h"
#include "features/proxy/model/proxies_sort.h"

#include <QCoroTask>

#include <optional>

namespace velmorin {

/// The order of the proxies page, stored as "proxies_sort_mode" (by name; by delay when absent
/// or unknown). Needs a loaded sharedPreferencesProvider.
class ProxiesSortNotifier : public Notifier<ProxiesSort>, public AppLogger {
 public:
  ProxiesSort build() override;
  /// Publishes `sort` at once, then stores it; answers whether the store accepted it.
  QCoro::Task<bool> update(ProxiesSort sort);

 private:
  std::optional<PreferencesEntry<ProxiesSort, QString>> entry_;
};

inline const auto proxiesSortNotifierProvider =
    NotifierProvider<ProxiesSortNotifier>("proxiesSortNotifierProvider");

}  // namespace velmorin
