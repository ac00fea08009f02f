#include "core/preferences/per_app_proxy_list.h"

namespace velmorin {

QStringList PerAppProxyList::build() {
  const auto store = ref().watch(sharedPreferencesProvider).requireValue();
  mode_ = ref().watch(Preferences::perAppProxyMode);
  if (!includeList_ || includeList_->store() != store) {
    includeList_.emplace(store, QStringLiteral("per_app_proxy_include_list"), QStringList());
    excludeList_.emplace(store, QStringLiteral("per_app_proxy_exclude_list"), QStringList());
  }
  return currentList().read();
}

const PreferencesEntry<QStringList>& PerAppProxyList::currentList() const {
  return mode_ == PerAppProxyMode::include ? *includeList_ : *excludeList_;
}

QCoro::Task<bool> PerAppProxyList::update(QStringList list) {
  state();  // builds first; rethrows a failed build
  setState(list);
  return currentList().write(std::move(list));
}

}  // namespace velmorin
