// The backend client's REST side: requests with the project's headers, the cookie jar, TLS under
// the configured name for address endpoints, and the mapping of answers to AppwriteException.

#include "core/appwrite/appwrite_client.h"

#include "core/appwrite/appwrite_client_impl.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/appwrite/persistent_cookie_jar.h"
#include "core/http_client/network_error_kind.h"
#include "core/http_client/reply_limits.h"
#include "core/platform/client_identity.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "build_settings.h"

#include <algorithm>

namespace velmorin {

namespace {

const QString kNotConfigured =
    QStringLiteral("The backend client is not configured: the request was not sent.");

QList<QSslCertificate> buildCaCertificates() {
  const QString path = QString::fromUtf8(settings::kBackendExtraCaFile);
  if (path.isEmpty()) return {};
  return QSslCertificate::fromPath(path, QSsl::Pem);
}

// Read once: the computer's name does not change under a running client.
const ClientIdentity& identity() {
  static const ClientIdentity identity = clientIdentity(QString::fromUtf8(settings::kPackageName),
                                                        QString::fromUtf8(settings::kAppVersion));
  return identity;
}

AppwriteException answerError(int status, const QByteArray& body) {
  const QJsonObject json = QJsonDocument::fromJson(body).object();
  const QString message = json.contains(QStringLiteral("message"))
                              ? json.value(QStringLiteral("message")).toString()
                              : QString::fromUtf8(body);
  return AppwriteException(message, json.value(QStringLiteral("type")).toString(), status, body);
}

}  // namespace

AppwriteClient::Impl::Impl(AppwriteClientConfig c) : config(std::move(c)) {
  if (config.endpoint.isEmpty()) return;
  endpointUrl = QUrl(config.endpoint);
  static const QList<QSslCertificate> fromBuild = buildCaCertificates();
  ssl = QSslConfiguration::defaultConfiguration();
  QList<QSslCertificate> extra = fromBuild;
  for (const QByteArray& pem : config.extraCaCertificates)
    extra << QSslCertificate::fromData(pem, QSsl::Pem);
  if (!extra.isEmpty()) ssl.addCaCertificates(extra);
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  std::shared_ptr<CookieStorage> storage =
      config.cookieStorage ? config.cookieStorage : AppwriteCookieSettings::storageForNewClient();
  jar = new PersistentCookieJar(std::move(storage));
  manager.reset(new QNetworkAccessManager);
  manager->setCookieJar(jar);  // owned by the manager
  manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

AppwriteClient::Impl::~Impl() = default;

bool AppwriteClient::Impl::isAddressEndpoint() const {
  return !QHostAddress(endpointUrl.host()).isNull();
}

QNetworkRequest AppwriteClient::Impl::request(const QString& path,
                                              const QList<QPair<QString, QString>>& query,
                                              const QString& scheme) const {
  QUrl url = endpointUrl;
  if (!scheme.isEmpty()) url.setScheme(scheme);
  url.setPath(endpointUrl.path() + path);
  QString encoded;
  for (const auto& [name, value] : query) {
    if (!encoded.isEmpty()) encoded += QLatin1Char('&');
    encoded +=
        QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
  }
  if (!encoded.isEmpty()) url.setQuery(encoded, QUrl::StrictMode);
  QNetworkRequest request(url);
  request.setSslConfiguration(ssl);
  if (isAddressEndpoint() && !config.tlsHostName.isEmpty())
    request.setPeerVerifyName(config.tlsHostName);
  request.setTransferTimeout(static_cast<int>(config.timeout.count()));
  request.setHeader(QNetworkRequest::UserAgentHeader, identity().userAgent);
  request.setRawHeader("Origin", identity().origin.toUtf8());
  request.setRawHeader("X-Appwrite-Project", config.projectId.toUtf8());
  request.setRawHeader("X-Appwrite-Response-Format", "1.5.0");
  if (!locale.isEmpty()) request.setRawHeader("X-Appwrite-Locale", locale.toUtf8());
  return request;
}

AppwriteClient::AppwriteClient() : d_(std::make_shared<Impl>(AppwriteClientConfig{})) {}

AppwriteClient::AppwriteClient(AppwriteClientConfig config)
    : d_(std::make_shared<Impl>(std::move(config))) {}

bool AppwriteClient::configured() const { return !d_->config.endpoint.isEmpty(); }
QString AppwriteClient::endpoint() const { return d_->config.endpoint; }

bool AppwriteClient::holdsSession() const {
  if (!configured() || !d_->jar) return false;
  const QString name = QStringLiteral("a_session_") + d_->config.projectId;
  const QList<QNetworkCookie> sent =
      d_->jar->cookiesForUrl(d_->request(QStringLiteral("/account"), {}).url());
  return std::any_of(sent.begin(), sent.end(), [&](const QNetworkCookie& cookie) {
    return QString::fromUtf8(cookie.name()).startsWith(name);
  });
}
const AppwriteClientConfig& AppwriteClient::config() const { return d_->config; }
void AppwriteClient::setLocale(const QString& locale) { d_->locale = locale; }
QString AppwriteClient::locale() const { return d_->locale; }

AppwriteException AppwriteClient::Impl::notConfigured() {
  return AppwriteException::transport(HttpErrorKind::connectionError, kNotConfigured);
}

QCoro::Task<QJsonValue> AppwriteClient::call(QByteArray method, QString path,
                                             QList<QPair<QString, QString>> query,
                                             std::optional<QJsonObject> body,
                                             CancelToken cancel) const {
  const std::shared_ptr<Impl> d = d_;  // the client lives until the answer is read
  if (!configured() || !d->manager) throw Impl::notConfigured();
  QNetworkRequest request = d->request(path, query);
  QByteArray payload;
  if (body) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
  }
  QNetworkReply* reply = startCapped(request, [&](const QNetworkRequest& r) {
    return body ? d->manager->sendCustomRequest(r, method, payload)
                : d->manager->sendCustomRequest(r, method);
  });
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
      reply, [](QNetworkReply* r) { r->deleteLater(); });
  Clock& clock = d->config.clock ? *d->config.clock : Clock::system();
  ReplyLimits limits(reply, clock, d->config.timeout, d->config.timeout, ReplyKind::backendApi);
  const Subscription cancelled = cancel.onCancel([&limits] { limits.abortLater(); });
  co_await reply;
  limits.stop();

  if (const std::optional<HttpClientError> limitHit = limits.failure())
    throw AppwriteException::transport(limitHit->kind(), limitHit->message());
  if (cancel.isCancelled())
    throw AppwriteException::transport(HttpErrorKind::cancel,
                                       QStringLiteral("The request was cancelled."));
  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QByteArray answer = limits.takeBody();
  // An answer that broke off or ran out of time after its status is no answer: its status and
  // the part that came say nothing.
  if (statusAttribute.isValid() && reply->error() != QNetworkReply::NoError &&
      statusAttribute.toInt() < 400) {
    const QNetworkReply::NetworkError error = reply->error();
    const HttpErrorKind kind = error == QNetworkReply::OperationCanceledError
                                   ? HttpErrorKind::receiveTimeout
                                   : httpErrorKindOf(error);
    throw AppwriteException::transport(kind, reply->errorString());
  }
  if (const std::optional<HttpClientError> cutOff = cutOffError(*reply, answer.size());
      statusAttribute.isValid() && statusAttribute.toInt() < 400 && cutOff)
    throw AppwriteException::transport(cutOff->kind(), cutOff->message());
  if (!statusAttribute.isValid()) {
    const QNetworkReply::NetworkError error = reply->error();
    // A transfer time-out ends the reply as cancelled; nothing else cancels it here.
    const HttpErrorKind kind = error == QNetworkReply::OperationCanceledError
                                   ? HttpErrorKind::connectionTimeout
                                   : httpErrorKindOf(error);
    throw AppwriteException::transport(kind, reply->errorString());
  }
  const int status = statusAttribute.toInt();
  if (status >= 400) throw answerError(status, answer);
  if (status == 204 || answer.isEmpty()) co_return QJsonValue();
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    throw AppwriteException(
        QStringLiteral("The backend's answer is not JSON: ") + parseError.errorString(),
        QStringLiteral("general_unexpected_response"), status, answer);
  co_return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

}  // namespace velmorin
