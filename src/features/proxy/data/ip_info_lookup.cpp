#include "features/proxy/data/ip_info_lookup.h"

#include "build_settings.h"
#include "core/http_client/http_client_error.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace velmorin {

namespace {

QString withPath(QString host, const char* path) {
  while (host.endsWith(QLatin1Char('/'))) host.chop(1);
  return host + QLatin1String(path);
}

// The body as a JSON object; anything else is an error of this service.
QJsonObject decodeObject(const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError)
    throw IpInfoFormatError(QStringLiteral("the answer is not JSON: ") + error.errorString());
  if (!document.isObject())
    throw IpInfoFormatError(QStringLiteral("the answer is not a JSON object"));
  return document.object();
}

QCoro::Task<Result<ProxyFailure, IpInfo>> lookUp(std::shared_ptr<AppHttpClient> client,
                                                 QList<IpService> services, CancelToken token,
                                                 Logger* log) {
  AnyError lastError;  // stays empty when no service failed with an error
  for (const IpService& service : services) {
    log->debug(QStringLiteral("getting current ip info using [%1]").arg(service.url));
    try {
      const HttpResponse response = co_await client->get(service.url, token);
      if (response.statusCode == 200 && !response.body.isEmpty())
        co_return Right{readServiceAnswer(service, response.body)};
    } catch (...) {
      lastError = AnyError::current();
      log->debug(QStringLiteral("failed getting ip info using [%1]").arg(service.url), lastError,
                 StackTrace::current());
    }
  }
  throw ProxyFailure::unableToRetrieveIp(lastError, StackTrace::current());
}

}  // namespace

IpInfo readServiceAnswer(const IpService& service, const QByteArray& body) {
  return service.parse(decodeObject(body));
}

IpServiceHosts ipServiceHostSettings() {
  return {QString::fromUtf8(settings::kIpServiceOneHost),
          QString::fromUtf8(settings::kIpServiceTwoHost),
          QString::fromUtf8(settings::kIpServiceThreeHost),
          QString::fromUtf8(settings::kIpServiceFourHost)};
}

QList<IpService> ipServiceTable(const IpServiceHosts& hosts) {
  const QString third = withPath(hosts[2], "/");
  return {
      {withPath(hosts[0], "/json/"), &IpInfo::fromGeoOneJson},
      {withPath(hosts[1], "/geoip/"), &IpInfo::fromGeoTwoJson},
      {third, [third](const QJsonObject& json) { return IpInfo::fromGeoThreeJson(json, third); }},
      {withPath(hosts[3], "/json/"), &IpInfo::fromGeoFourJson},
  };
}

IpInfoLookup::IpInfoLookup(std::shared_ptr<AppHttpClient> client, QList<IpService> services)
    : client_(std::move(client)), services_(std::move(services)) {}

ResultTask<ProxyFailure, IpInfo> IpInfoLookup::getCurrentIpInfo(CancelToken cancelToken) const {
  return exceptionHandler([client = client_, services = services_, cancelToken,
                           log = &logger()] { return lookUp(client, services, cancelToken, log); },
                          [](const AnyError& error, const StackTrace& stackTrace) {
                            return ProxyFailure::unexpected(error, stackTrace);
                          });
}

}  // namespace velmorin
