#pragma once

#include "core/appwrite/cookie_storage.h"

#include <QNetworkCookieJar>

#include <memory>

namespace velmorin {

/// A cookie jar that keeps every cookie in a CookieStorage, read afresh on each use, so that
/// several clients (and a cookie copy between hosts) share one store:
/// - ".index": JSON list of the host names that have host cookies;
/// - ".domains": the domain cookies (set with a Domain attribute);
/// - "<host>": that host's own cookies.
/// Each cookie entry is a JSON list of Set-Cookie texts. Session cookies are kept; expired
/// cookies are dropped when their entry is next written and never sent.
class PersistentCookieJar final : public QNetworkCookieJar {
 public:
  explicit PersistentCookieJar(std::shared_ptr<CookieStorage> storage, QObject* parent = nullptr);

  QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
  bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;

  static constexpr const char* kIndexKey = ".index";
  static constexpr const char* kDomainsKey = ".domains";

 private:
  QList<QNetworkCookie> load(const QString& key) const;
  void store(const QString& key, const QList<QNetworkCookie>& cookies);

  std::shared_ptr<CookieStorage> storage_;
};

}  // namespace velmorin
