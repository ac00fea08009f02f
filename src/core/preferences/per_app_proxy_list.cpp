#include "core/preferences/per_app_proxy_list.h"

namespace velmorin {

const PreferenceDefinition<QStringList>& PerAppProxyList::includeList() {
  static const PreferenceDefinition<QStringList> definition{
      QStringLiteral("per_app_proxy_include_list"), {}};
  return definition;
}

const PreferenceDefinition<QStringList>& PerAppProxyList::excludeList() {
  static const PreferenceDefinition<QStringList> definition{
      QStringLiteral("per_app_proxy_exclude_list"), {}};
  return definition;
}

PerAppProxyList::PerAppProxyList(std::shared_ptr<PreferenceStore> store, ModeNotifier& mode,
                                 QObject* parent)
    : QObject(parent), store_(std::move(store)), mode_(&mode) {
  state_ = listOf(mode.state()).entry(store_).read();
  connect(&mode, &PreferencesNotifierBase::stateChanged, this, &PerAppProxyList::rebuild);
}

const PreferenceDefinition<QStringList>& PerAppProxyList::listOf(PerAppProxyMode mode) const {
  return mode == PerAppProxyMode::include ? includeList() : excludeList();
}

void PerAppProxyList::rebuild() {
  if (mode_) setState(listOf(mode_->state()).entry(store_).read());
}

QCoro::Task<bool> PerAppProxyList::update(QStringList list) {
  setState(list);
  const PerAppProxyMode mode = mode_ ? mode_->state() : PerAppProxyMode::off;
  return listOf(mode).entry(store_).write(std::move(list));
}

void PerAppProxyList::setState(QStringList list) {
  if (list == state_) return;
  state_ = std::move(list);
  Q_EMIT stateChanged();
}

}  // namespace velmorin
