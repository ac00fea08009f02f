#pragma once

#include "core/preferences/per_app_proxy_mode.h"
#include "core/preferences/preferences_notifier.h"

#include <QObject>
#include <QStringList>

namespace velmorin {

/// The applications listed for the current per-app proxy mode: the include list in mode
/// include, the exclude list otherwise (off included). Follows the mode notifier: a mode change
/// shows the other list.
class PerAppProxyList : public QObject {
  Q_OBJECT
 public:
  using ModeNotifier = PreferencesNotifier<PerAppProxyMode, QString>;

  /// "per_app_proxy_include_list" and "per_app_proxy_exclude_list", both empty by default.
  static const PreferenceDefinition<QStringList>& includeList();
  static const PreferenceDefinition<QStringList>& excludeList();

  PerAppProxyList(std::shared_ptr<PreferenceStore> store, ModeNotifier& mode,
                  QObject* parent = nullptr);

  const QStringList& state() const { return state_; }

  /// Shows `list` at once, then stores it as the list of the current mode; answers whether the
  /// store accepted it (the shown list stays either way).
  QCoro::Task<bool> update(QStringList list);

 Q_SIGNALS:
  void stateChanged();

 private:
  const PreferenceDefinition<QStringList>& listOf(PerAppProxyMode mode) const;
  void rebuild();
  void setState(QStringList list);

  std::shared_ptr<PreferenceStore> store_;
  QPointer<ModeNotifier> mode_;
  QStringList state_;
};

}  // namespace velmorin
