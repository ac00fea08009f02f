#include "core/appwrite/persistent_cookie_jar.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QUrl>

namespace velmorin {
namespace {

bool expired(const QNetworkCookie& cookie, const QDateTime& now) {
  return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

bool pathMatches(const QString& cookiePath, const QString& requestPath) {
  const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
  if (cookiePath.isEmpty() || cookiePath == QStringLiteral("/")) return true;
  if (!path.startsWith(cookiePath)) return false;
  return path.size() == cookiePath.size() || cookiePath.endsWith(QLatin1Char('/')) ||
         path.at(cookiePath.size()) == QLatin1Char('/');
}

// ".example.com" covers "example.com" and every name below it.
bool domainMatches(const QString& domain, const QString& host) {
  const QString bare = domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain;
  return host.compare(bare, Qt::CaseInsensitive) == 0 ||
         host.endsWith(QLatin1Char('.') + bare, Qt::CaseInsensitive);
}

}  // namespace

PersistentCookieJar::PersistentCookieJar(std::shared_ptr<CookieStorage> storage, QObject* parent)
    : QNetworkCookieJar(parent),
      storage_(storage ? std::move(storage) : std::make_shared<MemoryCookieStorage>()) {}

QList<QNetworkCookie> PersistentCookieJar::load(const QString& key) const {
  QList<QNetworkCookie> cookies;
  const std::optional<QString> text = storage_->read(key);
  if (!text) return cookies;
  for (const QJsonValue& line : QJsonDocument::fromJson(text->toUtf8()).array())
    cookies << QNetworkCookie::parseCookies(line.toString().toUtf8());
  return cookies;
}

void PersistentCookieJar::store(const QString& key, const QList<QNetworkCookie>& cookies) {
  if (cookies.isEmpty()) {
    storage_->remove(key);
    return;
  }
  QJsonArray lines;
  for (const QNetworkCookie& cookie : cookies)
    lines.append(QString::fromUtf8(cookie.toRawForm(QNetworkCookie::Full)));
  storage_->write(key, QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)));
}

QList<QNetworkCookie> PersistentCookieJar::cookiesForUrl(const QUrl& url) const {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QString host = url.host();
  const bool secure =
      url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("wss");
  QList<QNetworkCookie> result;
  const auto take = [&](const QList<QNetworkCookie>& cookies, bool domainCookies) {
    for (const QNetworkCookie& cookie : cookies) {
      if (expired(cookie, now) || (cookie.isSecure() && !secure)) continue;
      if (domainCookies && !domainMatches(cookie.domain(), host)) continue;
      if (!pathMatches(cookie.path(), url.path())) continue;
      result << cookie;
    }
  };
  take(load(host), false);
  take(load(QLatin1String(kDomainsKey)), true);
  return result;
}

bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QString host = url.host();
  QList<QNetworkCookie> hostCookies = load(host);
  QList<QNetworkCookie> domainCookies = load(QLatin1String(kDomainsKey));
  bool hostChanged = false, domainsChanged = false, any = false;
  for (QNetworkCookie cookie : cookies) {
    const bool domainCookie = !cookie.domain().isEmpty();
    // A domain the answering host does not belong to is refused.
    if (domainCookie && !domainMatches(cookie.domain(), host)) continue;
    cookie.normalize(url);
    if (domainCookie && !cookie.domain().startsWith(QLatin1Char('.')))
      cookie.setDomain(QLatin1Char('.') + cookie.domain());
    QList<QNetworkCookie>& list = domainCookie ? domainCookies : hostCookies;
    list.removeIf([&](const QNetworkCookie& old) { return old.hasSameIdentifier(cookie); });
    if (!expired(cookie, now)) list << cookie;
    (domainCookie ? domainsChanged : hostChanged) = true;
    any = true;
  }
  const auto fresh = [&](QList<QNetworkCookie>& list) {
    list.removeIf([&](const QNetworkCookie& c) { return expired(c, now); });
  };
  if (hostChanged) {
    fresh(hostCookies);
    store(host, hostCookies);
    // The index lists the hosts that have an entry.
    QJsonArray index = QJsonDocument::fromJson(
                           storage_->read(QLatin1String(kIndexKey)).value_or(QString()).toUtf8())
                           .array();
    const bool listed = index.contains(host);
    if (!hostCookies.isEmpty() && !listed) index.append(host);
    if (hostCookies.isEmpty() && listed)
      for (qsizetype i = index.size() - 1; i >= 0; --i)
        if (index.at(i).toString() == host) index.removeAt(i);
    if (listed != !hostCookies.isEmpty())
      storage_->write(QLatin1String(kIndexKey),
                      QString::fromUtf8(QJsonDocument(index).toJson(QJsonDocument::Compact)));
  }
  if (domainsChanged) {
    fresh(domainCookies);
    store(QLatin1String(kDomainsKey), domainCookies);
  }
  return any;
}

}  // namespace velmorin
