#pragma once

#include "core/preferences/preferences.h"

#include <QStringList>

namespace velmorin {

/// The applications listed for the current per-app proxy mode: the include list in mode
/// include, the exclude list in every other mode (off included). Rebuilt when the mode changes.
class PerAppProxyList : public Notifier<QStringList> {
 public:
  QStringList build() override;

  /// Shows `list` at once, then stores it as the list of the current mode; answers whether the
  /// store accepted it (the shown list stays either way).
  QCoro::Task<bool> update(QStringList list);

 private:
  const PreferencesEntry<QStringList>& currentList() const;

  std::optional<PreferencesEntry<QStringList>> includeList_;
  std::optional<PreferencesEntry<QStringList>> excludeList_;
  PerAppProxyMode mode_ = PerAppProxyMode::off;
};

/// "per_app_proxy_include_list" or "per_app_proxy_exclude_list", as the mode says.
inline const auto perAppProxyListProvider =
    NotifierProvider<PerAppProxyList>("perAppProxyListProvider");

}  // namespace velmorin
