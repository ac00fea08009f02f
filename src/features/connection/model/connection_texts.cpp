#include "features/connection/model/connection_texts.h"

#include "core/localization/translations.h"

namespace velmorin {

// The translation tree does not carry these keys yet: every root answers the English texts.
ConnectionTexts connectionTexts(const Translations& /*t*/) {
  return {
      .tapToConnect = QStringLiteral("Tap To Connect"),
      .connecting = QStringLiteral("Connecting"),
      .connected = QStringLiteral("Connected"),
      .disconnecting = QStringLiteral("Disconnecting"),
      .invalidConfig = QStringLiteral("Invalid Configuration"),
      .invalidConfigOptions = QStringLiteral("Invalid Configuration Options"),
      .missingPrivilege = QStringLiteral("Missing Privilege"),
      .missingPrivilegeMsg = QStringLiteral(
          "VPN Mode Requires Administrator Privileges. Either relaunch the app as administrator "
          "or change service mode."),
      .missingNotificationPermission = QStringLiteral("Missing Notification Permission"),
      .missingVpnPermission = QStringLiteral("Missing VPN Permission"),
      .unexpected = QStringLiteral("Unexpected Failure"),
  };
}

}  // namespace velmorin
