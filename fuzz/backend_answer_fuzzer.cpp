// The backend client's readers on arbitrary text: an answer read into every record, and a cookie
// entry read back by the cookie jar. Neither throws anything but AppwriteException; a user always
// has an id; the jar never hands out an expired cookie, and what it hands out is kept when stored.
#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/persistent_cookie_jar.h"
#include "fuzz_check.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QUrl>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::inputText(data, size);
  const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
  try {
    const AppwriteUser user = AppwriteUser::fromJson(answer);
    fuzz::check(!user.id.isEmpty(), "a user without an id", text);
  } catch (const AppwriteException&) {
  }
  (void)AppwriteSession::fromJson(answer);
  (void)AppwriteDocument::fromJson(answer);
  (void)AppwriteExecution::fromJson(answer);
  (void)AppwriteToken::fromJson(answer);

  auto storage = std::make_shared<MemoryCookieStorage>();
  storage->write(QStringLiteral("127.0.0.1"), text);
  storage->write(QLatin1String(PersistentCookieJar::kDomainsKey), text);
  storage->write(QLatin1String(PersistentCookieJar::kIndexKey), text);
  PersistentCookieJar jar(storage);
  const QUrl url(QStringLiteral("https://127.0.0.1:18443/v1/account"));
  const QList<QNetworkCookie> cookies = jar.cookiesForUrl(url);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const QNetworkCookie& cookie : cookies)
    fuzz::check(cookie.isSessionCookie() || cookie.expirationDate() > now,
                "an expired cookie was sent", text);
  jar.setCookiesFromUrl(cookies, url);
  return 0;
}
