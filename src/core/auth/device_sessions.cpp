/*
 * Ties the signed-in session to a hashed id of this computer and uses that tie to delete sessions
 * the same computer left behind. bindDeviceAndPruneSessions takes the id from DeviceIdentity,
 * compares the backend's session list with the bindings stored in the account preferences, prunes,
 * and writes the bindings back. UserSessions publishes the session list; pruning, or revoking a
 * session other than the calling one, invalidates userSessionsProvider to have it fetched again,
 * whereas ending the calling session goes through CurrentUser's logout.
 */
#include "core/auth/device_sessions.h"

#include "build_settings.h"
#include "core/appwrite/secure_auth_storage.h"
#include "core/auth/current_user.h"
#include "core/logger/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <functional>

namespace velmorin {

namespace {

// A non-empty trimmed file content, else nothing.
std::optional<QString> trimmedContent(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = QString::fromUtf8(file.readAll()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// Compares descriptions, not ids, so two identical computers on one account match as well. A match
// alone therefore proves nothing; the caller first rules out sessions bound to a device.
bool looksAlike(const AppwriteSession& a, const AppwriteSession& b) {
  return a.osName == b.osName && a.deviceName == b.deviceName && a.deviceBrand == b.deviceBrand &&
         a.deviceModel == b.deviceModel && a.clientType == b.clientType &&
         a.clientName == b.clientName && a.provider == b.provider;
}

const QString kDeviceSessionsKey = QStringLiteral("device_sessions");

}  // namespace

DeviceIdentity::DeviceIdentity(QString authDir, MachineIdSource machineId)
    : authDir_(std::move(authDir)), machineId_(std::move(machineId)) {}

QString DeviceIdentity::standardAuthDir() { return AuthStorageLocations::standard().authDir; }

QString DeviceIdentity::rawId() const {
  if (machineId_) {
    if (auto machine = machineId_()) return *machine;
  }
  const QString path = authDir_ + QStringLiteral("/device.id");
  if (const auto stored = trimmedContent(path)) return *stored;
  const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  QSaveFile file(path);
  if (!QDir().mkpath(authDir_) || !file.open(QIODevice::WriteOnly) ||
      file.write(fresh.toUtf8()) < 0 || !file.commit())
    Logger::auth().warning(QStringLiteral("DeviceIdentity persist failed: ") +
                           (file.errorString().isEmpty() ? path : file.errorString()));
  return fresh;
}

// The cached value keeps the id steady for this object's life even when a fresh raw id could not
// be saved. After an exception nothing is cached, so the next call tries again.
std::optional<QString> DeviceIdentity::id() {
  if (id_) return id_;
  try {
    // Stored bindings are keyed by this digest: with another salt, no device would find its
    // earlier entry.
    const QByteArray salted = QByteArray(settings::kDeviceIdSalt) + rawId().toUtf8();
    id_ = QString::fromLatin1(QCryptographicHash::hash(salted, QCryptographicHash::Sha256).toHex());
  } catch (const std::exception& e) {
    Logger::auth().warning(QStringLiteral("DeviceIdentity unavailable: ") +
                           QString::fromUtf8(e.what()));
  }
  return id_;
}

QMap<QString, QString> readDeviceSessions(const QJsonValue& value) {
  QMap<QString, QString> bindings;
  if (!value.isString()) return bindings;
  const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
  if (!document.isObject()) return bindings;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.value().isString()) bindings.insert(it.key(), it.value().toString());
  return bindings;
}

QString writeDeviceSessions(const QMap<QString, QString>& bindings) {
  QJsonObject object;
  for (auto it = bindings.begin(); it != bindings.end(); ++it) object.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QCoro::Task<> bindDeviceAndPruneSessions(ProviderContainer* container) {
  try {
    const std::optional<QString> deviceId = container->read(deviceIdentityProvider)->id();
    const AppwriteSessionList listed =
        co_await container->read(appwriteAccountProvider)->listSessions();
    const auto current = std::find_if(listed.sessions.begin(), listed.sessions.end(),
                                      [](const AppwriteSession& s) { return s.current; });
    if (current == listed.sessions.end()) co_return;
    const AppwriteSession self = *current;

    // Stays empty when the read fails, unlike an empty object for an account without preferences;
    // the write at the end depends on that difference.
    std::optional<QJsonObject> prefs;
    try {
      prefs = co_await container->read(appwriteAccountProvider)->getPrefs();
    } catch (...) {
      prefs.reset();
    }
    QMap<QString, QString> bindings =
        readDeviceSessions(prefs ? prefs->value(kDeviceSessionsKey) : QJsonValue());

    QSet<QString> live;
    for (const AppwriteSession& s : listed.sessions) live.insert(s.id);
    int pruned = 0;
    // A session leaves `live` only once its deletion succeeded, so the later steps treat a failed
    // one as still existing. The captured references and this function object stay valid because
    // every call is awaited inside this coroutine.
    const std::function<QCoro::Task<>(QString)> prune = [container, &live,
                                                         &pruned](QString id) -> QCoro::Task<> {
      try {
        co_await container->read(appwriteAccountProvider)->deleteSession(id);
        live.remove(id);
        ++pruned;
      } catch (...) {
        Logger::auth().warning(QStringLiteral("Failed to prune duplicate session: ") +
                               AnyError::current().toString());
      }
    };

    // With the binding D to s1 and the current session s2, s1 is deleted and leaves `live`, the
    // loop below drops the entry, and D is bound to s2. If the deletion fails, D still moves to
    // s2, and s1, once unclaimed, can get a second try as a look-alike.
    if (deviceId && bindings.contains(*deviceId)) {
      const QString earlier = bindings.value(*deviceId);
      if (earlier != self.id && live.contains(earlier)) co_await prune(earlier);
    }
    for (auto it = bindings.begin(); it != bindings.end();)
      it = live.contains(it.value()) ? std::next(it) : bindings.erase(it);
    if (deviceId) bindings.insert(*deviceId, self.id);
    // Collected after the clean-up and the new binding, so it holds just the sessions a device
    // claims now. The loop tests self.id separately because without a device id the current
    // session may be unbound.
    QSet<QString> bound;
    for (const QString& id : bindings) bound.insert(id);
    for (const AppwriteSession& s : listed.sessions) {
      if (s.id == self.id || !live.contains(s.id) || bound.contains(s.id)) continue;
      if (looksAlike(s, self)) co_await prune(s.id);
    }

    // The write replaces the whole preference map: without the map as stored, it would lose keys.
    if (prefs) {
      prefs->insert(kDeviceSessionsKey, writeDeviceSessions(bindings));
      try {
        co_await container->read(appwriteAccountProvider)->updatePrefs(*prefs);
      } catch (...) {
        Logger::auth().warning(QStringLiteral("Failed to save device binding: ") +
                               AnyError::current().toString());
      }
    }
    if (pruned > 0) {
      Logger::auth().info(
          QStringLiteral("Pruned %1 duplicate session(s) of this device").arg(pruned));
      container->invalidate(userSessionsProvider);
    }
  } catch (...) {
    Logger::auth().warning(QStringLiteral("Device session binding skipped: ") +
                           AnyError::current().toString());
  }
}

QCoro::Task<QList<AppwriteSession>> UserSessions::build() {
  ProviderContainer* container = &ref().container();
  // Keeps this notifier alive while the request is suspended.
  auto self = shared_from_this();
  // The list is the signed-in user's: another user (or none) lists anew.
  ref().watch(currentUserIdProvider);
  if (container->read(appwriteOfflineModeProvider)) co_return QList<AppwriteSession>{};
  try {
    const AppwriteSessionList listed =
        co_await container->read(appwriteAccountProvider)->listSessions();
    co_return listed.sessions;
  } catch (const AppwriteException& e) {
    if (e.code() != 401) throw;
  }
  co_return QList<AppwriteSession>{};
}

QCoro::Task<bool> UserSessions::revokeSession(QString sessionId) {
  ProviderContainer* container = &ref().container();
  auto self = shared_from_this();
  co_await container->read(appwriteAccountProvider)->deleteSession(sessionId);
  bool signedOut = false;
  try {
    // Asked after the deletion: a reply with a different id shows this client is still signed in,
    // so just the list is reloaded.
    const AppwriteSession calling =
        co_await container->read(appwriteAccountProvider)->getSession(QStringLiteral("current"));
    signedOut = calling.id == sessionId;
  } catch (...) {
    // Usually a refusal (401): the calling session was the one revoked. A check that cannot reach
    // the backend cannot tell either: signing out is the safe side.
    signedOut = true;
  }
  if (signedOut) {
    // No invalidation is needed here, since build watches the user id and runs again when logout
    // clears the user.
    co_await container->notifier(currentUserProvider).logout();
    co_return true;
  }
  container->invalidate(userSessionsProvider);
  co_return false;
}

QCoro::Task<> UserSessions::revokeAllSessions() {
  ProviderContainer* container = &ref().container();
  auto self = shared_from_this();
  // Must come first: if it throws, logout is not reached and the user stays signed in.
  co_await container->read(appwriteAccountProvider)->deleteSessions();
  co_await container->notifier(currentUserProvider).logout();
}

}  // namespace velmorin
