#include "features/connection/model/connection_texts.h"

#include "core/localization/translations.h"

namespace velmorin {

ConnectionTexts connectionTexts(const Translations& t) {
  const auto& singbox = t.failure().singbox();
  const auto& connectivity = t.failure().connectivity();
  return {
      .tapToConnect = t.connection().tapToConnect(),
      .connecting = t.connection().connecting(),
      .connected = t.connection().connected(),
      .disconnecting = t.connection().disconnecting(),
      .invalidConfig = singbox.invalidConfig(),
      .invalidConfigOptions = singbox.invalidConfigOptions(),
      .missingPrivilege = singbox.missingPrivilege(),
      .missingPrivilegeMsg = singbox.missingPrivilegeMsg(),
      .missingNotificationPermission = connectivity.missingNotificationPermission(),
      .missingVpnPermission = connectivity.missingVpnPermission(),
      .unexpected = connectivity.unexpected(),
  };
}

}  // namespace velmorin
