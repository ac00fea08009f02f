#include "core/appwrite/appwrite_cookie_sync.h"

#include "core/appwrite/persistent_cookie_jar.h"
#include "core/appwrite/secure_auth_storage.h"
#include "core/logger/logger.h"
#include "core/model/failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace velmorin {

namespace {

const Logger& log() { return Logger::bootstrap(); }

// The host of an endpoint URL; an IPv6 address without its brackets.
QString hostOf(const QString& endpoint) { return QUrl(endpoint).host(); }

}  // namespace

QStringList AppwriteCookieSync::indexHosts(const std::optional<QString>& indexText) {
  if (!indexText || indexText->isEmpty()) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(indexText->toUtf8());
  QStringList hosts;
  for (const QJsonValue& value : doc.array()) {
    if (!value.isString()) return {};
    hosts << value.toString();
  }
  return hosts;
}

QString AppwriteCookieSync::indexText(const QStringList& hosts) {
  return QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(hosts)).toJson(QJsonDocument::Compact));
}

QCoro::Task<> AppwriteCookieSync::syncToAllServers(QStringList endpoints, QString activeEndpoint) {
  return syncToAllServers(SecureAuthStorage::installed(), std::move(endpoints),
                          std::move(activeEndpoint));
}

QCoro::Task<> AppwriteCookieSync::syncToAllServers(std::shared_ptr<CookieStorage> storage,
                                                   QStringList endpoints, QString activeEndpoint) {
  if (!storage) {
    log().warning(QStringLiteral("[CookieSync] Secure storage not ready, skipping sync"));
    co_return;
  }
  try {
    const QString sourceHost = hostOf(activeEndpoint);
    const auto source = storage->read(sourceHost);
    if (!source || source->isEmpty()) {
      log().warning(QStringLiteral("[CookieSync] Source cookie entry not found"));
      co_return;
    }
    const QString indexKey = QString::fromLatin1(PersistentCookieJar::kIndexKey);
    QStringList hosts = indexHosts(storage->read(indexKey));
    int copies = 0;
    for (const QString& endpoint : endpoints) {
      const QString host = hostOf(endpoint);
      if (host.isEmpty() || host == sourceHost) continue;
      storage->write(host, *source);
      if (!hosts.contains(host)) hosts << host;
      ++copies;
    }
    if (copies == 0) co_return;
    if (!hosts.contains(sourceHost)) hosts << sourceHost;
    storage->write(indexKey, indexText(hosts));
    log().info(QStringLiteral("[CookieSync] Done. Synced to %1 servers.").arg(copies));
  } catch (...) {
    log().warning(QStringLiteral("[CookieSync] Sync failed"), AnyError::current(),
                  StackTrace::current());
  }
}

}  // namespace velmorin
