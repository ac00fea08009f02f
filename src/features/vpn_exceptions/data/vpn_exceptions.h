#pragma once

#include "core/preferences/preferences_notifier.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace velmorin {

/// The user's VPN exception lists and their switch, as preference notifiers. The lists hold
/// VpnExceptionEntry values in the order they were added.
class VpnExceptions : public QObject {
  Q_OBJECT
 public:
  /// "vpn_exceptions_enabled", true: the switch "Use exclusions".
  static const PreferenceDefinition<bool>& enabledEntry();
  /// "vpn_exceptions_include_items", empty: the "Always via VPN" entries.
  static const PreferenceDefinition<QStringList>& includeItemsEntry();
  /// "vpn_exceptions_items", empty: the "Always direct" entries.
  static const PreferenceDefinition<QStringList>& itemsEntry();

  explicit VpnExceptions(std::shared_ptr<PreferenceStore> store, QObject* parent = nullptr);

  PreferencesNotifier<bool> enabled;
  PreferencesNotifier<QStringList> includeItems;
  PreferencesNotifier<QStringList> items;
};

}  // namespace velmorin
