#pragma once

#include <QString>

namespace velmorin {

class Translations;

/// The texts of the connect button and of the connection failures, in the language of one
/// translation root. Connection status and failures read their texts only through this record.
struct ConnectionTexts {
  QString tapToConnect;                   // connection.tapToConnect
  QString connecting;                     // connection.connecting
  QString connected;                      // connection.connected
  QString disconnecting;                  // connection.disconnecting
  QString invalidConfig;                  // failure.singbox.invalidConfig
  QString invalidConfigOptions;           // failure.singbox.invalidConfigOptions
  QString missingPrivilege;               // failure.singbox.missingPrivilege
  QString missingPrivilegeMsg;            // failure.singbox.missingPrivilegeMsg
  QString missingNotificationPermission;  // failure.connectivity.missingNotificationPermission
  QString missingVpnPermission;           // failure.connectivity.missingVpnPermission
  QString unexpected;                     // failure.connectivity.unexpected
};

/// The connection texts of `t`.
ConnectionTexts connectionTexts(const Translations& t);

}  // namespace velmorin
