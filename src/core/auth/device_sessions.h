#pragma once

// One backend session per device: the anonymous device id, the binding of sessions to devices
// kept in the account preference "device_sessions", and the account's session list.

#include "core/appwrite/appwrite_account.h"
#include "core/platform/machine_id.h"
#include "core/state/async_provider.h"

#include <QCoroTask>
#include <QMap>

#include <memory>
#include <optional>

namespace velmorin {

/// The computer's stable anonymous id: SHA-256 (64 lower-case hex digits) of the salt and the
/// raw id (the system's own id, systemMachineId(), else the content of "device.id" in the auth
/// directory, else a new random id written there). Kept in memory once computed.
class DeviceIdentity {
 public:
  /// `machineId`: the system's own id (systemMachineId); empty: none.
  DeviceIdentity(QString authDir, MachineIdSource machineId);
  std::optional<QString> id();

  /// The auth directory of this user's backend session files.
  static QString standardAuthDir();

 private:
  QString rawId() const;
  QString authDir_;
  MachineIdSource machineId_;
  std::optional<QString> id_;
};

inline const auto deviceIdentityProvider =
    Provider<std::shared_ptr<DeviceIdentity>>("deviceIdentityProvider", [](Ref&) {
      return std::make_shared<DeviceIdentity>(DeviceIdentity::standardAuthDir(), systemMachineId);
    });

/// The map of the "device_sessions" preference value (device id to session id); empty when the
/// value is absent, not a text, or not a JSON object. Entries whose value is no text are dropped.
QMap<QString, QString> readDeviceSessions(const QJsonValue& value);
/// The compact JSON text of the map.
QString writeDeviceSessions(const QMap<QString, QString>& bindings);

/// Deletes this device's earlier session and look-alike sessions no device claims, and records
/// the current session for this device. Never fails: every failure is logged.
QCoro::Task<> bindDeviceAndPruneSessions(ProviderContainer* container);

/// The account's sessions in the backend's order; empty offline or without a valid session.
class UserSessions : public AsyncNotifier<QList<AppwriteSession>>,
                     public std::enable_shared_from_this<UserSessions> {
 public:
  QCoro::Task<QList<AppwriteSession>> build() override;
  /// Ends one session; true when this client was signed out as a consequence. A refused
  /// deletion is thrown.
  virtual QCoro::Task<bool> revokeSession(QString sessionId);
  /// Ends every session of the account and signs out. A refused deletion is thrown.
  virtual QCoro::Task<> revokeAllSessions();
};

inline const auto userSessionsProvider = AsyncNotifierProvider<UserSessions>(
    "userSessionsProvider", [] { return std::make_shared<UserSessions>(); });

}  // namespace velmorin
