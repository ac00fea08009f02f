#include "bootstrap/connectivity.h"

#include "core/appwrite/staged_connector.h"
#include "core/async/completer.h"
#include "core/async/fire_and_forget.h"
#include "core/http_client/reply_limits.h"
#include "core/state/clock_provider.h"

#include "build_settings.h"
#include "core/utils/delete_later.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>

namespace velmorin {
namespace {

constexpr quint16 kDnsPort = 53;
constexpr quint16 kHttpsPort = 443;

// "host" or "host:port" entries (a development profile's peers listen on other ports).
std::vector<ProbeEndpoint> endpointsOf(const QString& joined, quint16 port) {
  std::vector<ProbeEndpoint> endpoints;
  for (const QString& entry : joined.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString host = entry.trimmed();
    const QUrl url(QStringLiteral("tcp://") + host);
    if (host.count(QLatin1Char(':')) == 1 && url.isValid() && url.port() > 0)
      endpoints.push_back({url.host(), static_cast<quint16>(url.port())});
    else
      endpoints.push_back({host, port});
  }
  return endpoints;
}

QCoro::Task<> reportProbe(QCoro::Task<bool> probe, Completer<bool> wave,
                          std::shared_ptr<int> remaining, std::shared_ptr<ProbeNetwork> keep) {
  bool passed = false;
  try {
    passed = co_await probe;
  } catch (...) {
  }
  if (passed)
    wave.complete(true);
  else if (--*remaining == 0)
    wave.complete(false);
  (void)keep;
}

/// True as soon as one probe answers true; false when all answered false or `limit` passed.
QCoro::Task<bool> runWave(std::vector<QCoro::Task<bool>> probes, Millis limit, Clock& clock,
                          std::shared_ptr<ProbeNetwork> keep) {
  if (probes.empty()) co_return false;
  Completer<bool> wave;
  auto remaining = std::make_shared<int>(static_cast<int>(probes.size()));
  TimerHandle timer = clock.singleShot(limit, [wave]() mutable { wave.complete(false); });
  for (auto& probe : probes) {
    fireAndForget(reportProbe(std::move(probe), wave, remaining, keep));
  }
  const bool passed = co_await wave.future();
  co_return passed;
}

}  // namespace

ConnectivityTargets ConnectivityTargets::fromSettings() {
  const QString resolverA = QString::fromUtf8(settings::kDnsResolverIpv4);
  ConnectivityTargets targets;
  targets.dnsResolvers = {{resolverA, kDnsPort},
                          {QString::fromUtf8(settings::kDnsResolverSecondIpv4), kDnsPort}};
  targets.httpsUrls = {
      QStringLiteral("https://%1/resolve?name=%2&type=A")
          .arg(resolverA, QString::fromUtf8(settings::kProbeTestDomain)),
      QStringLiteral("https://%1/dns-query").arg(QString::fromUtf8(settings::kDohResolverIpv4))};
  targets.backendEndpoints =
      endpointsOf(QString::fromUtf8(settings::kBackendIpEndpoints), kHttpsPort);
  for (auto& cdn : endpointsOf(QString::fromUtf8(settings::kBackendCdnHosts), kHttpsPort))
    targets.backendEndpoints.push_back(std::move(cdn));
  return targets;
}

QCoro::Task<bool> QtProbeNetwork::tcpConnect(QString host, quint16 port, Millis limit) {
  return tcpConnectWithin(std::move(host), port, limit, clock_);
}

QCoro::Task<bool> QtProbeNetwork::httpHead(QString url, Millis limit) {
  std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
  client->setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // HTTP/1.1 only, as every request to a peer (startCapped): its head is bounded there.
  QNetworkReply* reply =
      startCapped(request, [&](const QNetworkRequest& r) { return client->head(r); });
  Completer<bool> done;
  QObject::connect(reply, &QNetworkReply::finished, [done, reply]() mutable {
    done.complete(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() > 0);
  });
  TimerHandle timer = clock_.singleShot(limit, [done]() mutable { done.complete(false); });
  const bool answered = co_await done.future();
  // Closed forcibly: an unfinished request is dropped with its connection.
  reply->disconnect();
  reply->abort();
  reply->deleteLater();
  co_return answered;
}

std::shared_ptr<ProbeNetwork> makeProbeNetwork(Ref& ref) {
  return std::make_shared<QtProbeNetwork>(*ref.read(clockProvider));
}

QCoro::Task<bool> pingHost(ProbeNetwork& net, ProbeEndpoint resolver) {
  return net.tcpConnect(resolver.host, resolver.port, kTcpProbeLimit);
}

QCoro::Task<bool> httpsCheck(ProbeNetwork& net, QString url) {
  return net.httpHead(url, kHttpsProbeLimit);
}

QCoro::Task<bool> pingServer(ProbeNetwork& net, ProbeEndpoint endpoint) {
  return net.tcpConnect(endpoint.host, endpoint.port, kTcpProbeLimit);
}

QCoro::Task<bool> hasInternetConnectivity(std::shared_ptr<ProbeNetwork> net,
                                          ConnectivityTargets targets, Clock& clock) {
  try {
    std::vector<QCoro::Task<bool>> dns;
    for (const auto& resolver : targets.dnsResolvers) dns.push_back(pingHost(*net, resolver));
    const bool dnsPassed = co_await runWave(std::move(dns), kDnsWaveLimit, clock, net);
    if (dnsPassed) co_return true;

    std::vector<QCoro::Task<bool>> https;
    for (const auto& url : targets.httpsUrls) https.push_back(httpsCheck(*net, url));
    const bool httpsPassed = co_await runWave(std::move(https), kHttpsWaveLimit, clock, net);
    if (httpsPassed) co_return true;

    std::vector<QCoro::Task<bool>> backend;
    for (const auto& endpoint : targets.backendEndpoints)
      backend.push_back(pingServer(*net, endpoint));
    const bool backendPassed = co_await runWave(std::move(backend), kBackendWaveLimit, clock, net);
    co_return backendPassed;
  } catch (...) {
    co_return false;
  }
}

}  // namespace velmorin
