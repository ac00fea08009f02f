#include "features/vpn_exceptions/data/vpn_exceptions.h"

namespace velmorin {

const PreferenceDefinition<bool>& VpnExceptions::enabledEntry() {
  static const PreferenceDefinition<bool> entry{QStringLiteral("vpn_exceptions_enabled"), true};
  return entry;
}

const PreferenceDefinition<QStringList>& VpnExceptions::includeItemsEntry() {
  static const PreferenceDefinition<QStringList> entry{
      QStringLiteral("vpn_exceptions_include_items"), {}};
  return entry;
}

const PreferenceDefinition<QStringList>& VpnExceptions::itemsEntry() {
  static const PreferenceDefinition<QStringList> entry{QStringLiteral("vpn_exceptions_items"),
                                                       {}};
  return entry;
}

VpnExceptions::VpnExceptions(std::shared_ptr<PreferenceStore> store, QObject* parent)
    : QObject(parent),
      enabled(enabledEntry().entry(store)),
      includeItems(includeItemsEntry().entry(store)),
      items(itemsEntry().entry(store)) {}

}  // namespace velmorin
