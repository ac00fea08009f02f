#include "core/appwrite/staged_connector.h"

#include "core/appwrite/appwrite_cookie_sync.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/async/completer.h"
#include "core/async/fire_and_forget.h"
#include "core/async/timeout.h"
#include "core/http_client/reply_limits.h"
#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"
#include "core/logger/logger.h"
#include "core/state/clock_provider.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <set>

#include "build_settings.h"
#include "core/utils/delete_later.h"

namespace velmorin {

// The stages' log lines are Russian on purpose, the same in every interface language.

namespace {

QStringList splitSetting(const char* joined) {
  QStringList items;
  for (const QString& item : QString::fromUtf8(joined).split(QLatin1Char(','), Qt::SkipEmptyParts))
    items << item.trimmed();
  return items;
}

QString hostEndpoint(const QString& host) {
  return QStringLiteral("https://") + host + QStringLiteral("/v1");
}

bool isNetworkText(const QString& text) {
  static const char* const kMarks[] = {"socketexception",
                                       "failed host lookup",
                                       "connection refused",
                                       "connection reset",
                                       "network is unreachable",
                                       "no route to host",
                                       "errno = 10057",
                                       "errno = 101",
                                       "errno = 113",
                                       "handshake",
                                       "certificate"};
  const QString lower = text.toLower();
  return std::any_of(std::begin(kMarks), std::end(kMarks),
                     [&](const char* mark) { return lower.contains(QLatin1String(mark)); });
}

}  // namespace

AppwriteEndpointSettings AppwriteEndpointSettings::fromBuild() {
  return {.ipAddresses = splitSetting(settings::kBackendIpEndpoints),
          .ipTlsHostName = QString::fromUtf8(settings::kBackendTlsHostName),
          .cdnHosts = splitSetting(settings::kBackendCdnHosts),
          .apiDomain = QString::fromUtf8(settings::kBackendApiDomain),
          .dohAddresses = splitSetting(settings::kBackendDohAddresses),
          .dohHosts = splitSetting(settings::kBackendDohHosts)};
}

std::vector<AppwriteServerConfig> ipStageServers(const AppwriteEndpointSettings& s) {
  std::vector<AppwriteServerConfig> list;
  for (const QString& address : s.ipAddresses)
    list.push_back({.endpoint = hostEndpoint(address), .tlsHostName = s.ipTlsHostName});
  return list;
}

std::vector<AppwriteServerConfig> cdnStageServers(const AppwriteEndpointSettings& s) {
  std::vector<AppwriteServerConfig> list;
  for (const QString& host : s.cdnHosts) list.push_back({.endpoint = hostEndpoint(host)});
  return list;
}

QStringList apiHostNames(const AppwriteEndpointSettings& s) {
  QStringList hosts;
  for (int n = 1; n <= 10; ++n)
    hosts << QStringLiteral("api%1.%2").arg(n, 2, 10, QLatin1Char('0')).arg(s.apiDomain);
  return hosts;
}

std::vector<AppwriteServerConfig> knownAppwriteServers(const AppwriteEndpointSettings& s) {
  std::vector<AppwriteServerConfig> list = ipStageServers(s);
  for (auto& config : cdnStageServers(s)) list.push_back(std::move(config));
  for (const QString& host : apiHostNames(s)) list.push_back({.endpoint = hostEndpoint(host)});
  return list;
}

QStringList dohQueryUrls(const AppwriteEndpointSettings& s, const QString& host) {
  const QString paths[] = {QStringLiteral("/resolve"), QStringLiteral("/dns-query")};
  const QString query = QStringLiteral("?name=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(host)) +
                        QStringLiteral("&type=A");
  QStringList urls;
  for (const QStringList* bases : {&s.dohAddresses, &s.dohHosts})
    for (int i = 0; i < std::min<qsizetype>(2, bases->size()); ++i)
      urls << QStringLiteral("https://") + bases->at(i) + paths[i] + query;
  return urls;
}

QList<QHostAddress> parseDohAnswer(const QByteArray& body) {
  QList<QHostAddress> addresses;
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (!doc.isObject()) return addresses;
  for (const QJsonValue& record : doc.object().value(QStringLiteral("Answer")).toArray()) {
    const QJsonObject r = record.toObject();
    const int type = r.value(QStringLiteral("type")).toInt();
    const QJsonValue data = r.value(QStringLiteral("data"));
    if ((type != 1 && type != 28) || !data.isString()) continue;
    QHostAddress address;
    if (!address.setAddress(data.toString())) continue;
    address.setScopeId({});  // a zone means nothing in an answer and breaks the endpoint's URL
    addresses << address;
  }
  return addresses;
}

QString appwriteAddressEndpoint(const QHostAddress& address) {
  const QString text = address.toString();
  return hostEndpoint(address.protocol() == QAbstractSocket::IPv6Protocol
                          ? QLatin1Char('[') + text + QLatin1Char(']')
                          : text);
}

std::vector<AppwriteServerConfig> orderStageEndpoints(std::vector<AppwriteServerConfig> list,
                                                      const std::optional<QString>& preferred,
                                                      const std::optional<QString>& failed,
                                                      const EndpointShuffle& shuffle) {
  const auto isPreferred = [&](const AppwriteServerConfig& c) {
    return preferred && c.endpoint == *preferred;
  };
  if (std::any_of(list.begin(), list.end(), isPreferred))
    std::stable_partition(list.begin(), list.end(), isPreferred);
  else if (shuffle)
    shuffle(list);
  if (failed)
    std::stable_partition(list.begin(), list.end(),
                          [&](const AppwriteServerConfig& c) { return c.endpoint != *failed; });
  return list;
}

void secureShuffle(std::vector<AppwriteServerConfig>& list) {
  std::shuffle(list.begin(), list.end(), *QRandomGenerator::system());
}

// --- the real network ---------------------------------------------------------------------------

QCoro::Task<bool> tcpConnectWithin(QString host, quint16 port, Millis limit, Clock& clock) {
  std::unique_ptr<QTcpSocket, DeleteLater> socket(new QTcpSocket);
  socket->setProxy(QNetworkProxy::NoProxy);
  Completer<bool> done;
  QObject::connect(socket.get(), &QTcpSocket::connected, [done]() mutable { done.complete(true); });
  QObject::connect(socket.get(), &QTcpSocket::errorOccurred,
                   [done](QAbstractSocket::SocketError) mutable { done.complete(false); });
  TimerHandle timer = clock.singleShot(limit, [done]() mutable { done.complete(false); });
  socket->connectToHost(host, port);
  const bool connected = co_await done.future();
  socket->disconnect();
  socket->abort();
  co_return connected;
}

QCoro::Task<bool> QtAppwriteConnectNetwork::tcpReachable(QString endpoint) {
  const QUrl url(endpoint);
  if (!url.isValid() || url.host().isEmpty()) co_return false;
  const bool open = co_await tcpConnectWithin(url.host(), static_cast<quint16>(url.port(443)),
                                              kTcpReachableLimit, clock_);
  co_return open;
}

QCoro::Task<QList<QHostAddress>> QtAppwriteConnectNetwork::systemLookup(QString host) {
  Completer<QList<QHostAddress>> done;
  const int id = QHostInfo::lookupHost(host, [done](const QHostInfo& info) mutable {
    done.complete(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
  });
  TimerHandle timer = clock_.singleShot(kSystemLookupLimit, [done, id]() mutable {
    QHostInfo::abortHostLookup(id);
    done.complete(QList<QHostAddress>{});
  });
  co_return co_await done.future();
}

QCoro::Task<std::optional<QByteArray>> QtAppwriteConnectNetwork::dohQuery(QString url) {
  std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
  client->setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request{QUrl(url)};
  request.setRawHeader("Accept", "application/dns-json");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  if (!extraCa_.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    for (const QByteArray& pem : extraCa_)
      ssl.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
    request.setSslConfiguration(ssl);
  }
  QNetworkReply* reply =
      startCapped(request, [&](const QNetworkRequest& r) { return client->get(r); });
  // Bounds the size (and the whole time) of the answer; an oversized one ends as an error.
  ReplyLimits limits(reply, clock_, Millis(4000), Millis(4000), ReplyKind::dnsOverHttps);
  // The head within 3 s of connecting plus 1 s (4 s in all), the body within 2 s more.
  Completer<bool> head;
  Completer<bool> body;
  QObject::connect(reply, &QNetworkReply::metaDataChanged,
                   [head]() mutable { head.complete(true); });
  QObject::connect(reply, &QNetworkReply::finished, [head, body]() mutable {
    head.complete(true);
    body.complete(true);
  });
  TimerHandle headTimer =
      clock_.singleShot(Millis(4000), [head]() mutable { head.complete(false); });
  std::optional<QByteArray> result;
  const bool headed = co_await head.future();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (headed && status == 200) {
    TimerHandle bodyTimer =
        clock_.singleShot(Millis(2000), [body]() mutable { body.complete(false); });
    const bool complete = co_await body.future();
    const QByteArray bytes = complete ? limits.takeBody() : QByteArray();
    if (complete && !limits.failure() && !cutOffError(*reply, bytes.size())) {
      QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString text = strict.decode(bytes);
      if (!text.isNull() && !strict.hasError()) result = bytes;
    }
  }
  limits.stop();
  reply->disconnect();
  reply->abort();
  reply->deleteLater();
  co_return result;
}

QCoro::Task<QJsonValue> QtAppwriteConnectNetwork::readAccount(AppwriteClient client,
                                                              CancelToken cancel) {
  co_return co_await client.call(QByteArrayLiteral("GET"), QStringLiteral("/account"), {},
                                 std::nullopt, cancel);
}

// --- the staged connector
// -------------------------------------------------------------------------

struct StagedAppwriteConnector::Shared {
  Options options;
  std::shared_ptr<AppwriteConnectNetwork> network;
  Clock& clock;
};

namespace {

using SharedPtr = std::shared_ptr<StagedAppwriteConnector::Shared>;
using Servers = std::vector<AppwriteServerConfig>;

Servers withoutDuplicates(Servers list) {
  Servers unique;
  std::set<QString> seen;
  for (auto& c : list)
    if (seen.insert(c.endpoint).second) unique.push_back(std::move(c));
  return unique;
}

QString typeName(const std::exception& e) {
  if (dynamic_cast<const TimeoutError*>(&e)) return QStringLiteral("TimeoutError");
  if (dynamic_cast<const AppwriteException*>(&e)) return QStringLiteral("AppwriteException");
  return QStringLiteral("Exception");
}

// Whether the backend's answer shows the backend is there, without a valid session.
bool answersLikeBackend(const AppwriteException& e) {
  return e.code() == 400 || e.code() == 401 || e.code() == 404 ||
         e.type() == QStringLiteral("user_not_found");
}

bool isNetworkError(const AppwriteException& e) {
  if (e.transportError() && *e.transportError() != HttpErrorKind::badResponse) return true;
  return isNetworkText(e.message());
}

QCoro::Task<std::optional<AppwriteClient>> tryEndpoints(SharedPtr d, Servers list,
                                                        std::optional<QString> preferred,
                                                        Servers known,
                                                        std::optional<QString> failed,
                                                        CancelToken stageOver) {
  const Servers ordered =
      orderStageEndpoints(std::move(list), preferred, failed, d->options.shuffle);
  std::vector<QCoro::Task<bool>> probes;
  for (const auto& c : ordered) probes.push_back(d->network->tcpReachable(c.endpoint));
  Servers reachable;
  for (size_t i = 0; i < ordered.size(); ++i) {
    const bool open = co_await probes[i];
    if (open) reachable.push_back(ordered[i]);
  }
  const auto n = ordered.size();
  const auto k = reachable.size();
  if (k == 0) {
    Logger::bootstrap().warning(
        QStringLiteral("Ни один из %1 серверов этапа не доступен по TCP:443").arg(n));
    co_return std::nullopt;
  }
  Logger::bootstrap().info(QStringLiteral("TCP-доступны %1/%2 серверов этапа").arg(k).arg(n));
  for (size_t i = 0; i < k; ++i) {
    const QString label = QStringLiteral("сервер %1/%2").arg(i + 1).arg(k);
    try {
      AppwriteClientConfig config = d->options.base;
      config.endpoint = reachable[i].endpoint;
      config.projectId = reachable[i].projectId;
      if (!reachable[i].tlsHostName.isEmpty()) config.tlsHostName = reachable[i].tlsHostName;
      AppwriteClient client(config);
      // A read given up on (its own limit or the stage's budget) is aborted, not left reading.
      CancelToken giveUp;
      const Subscription stageGivesUp = stageOver.onCancel([giveUp]() mutable { giveUp.cancel(); });
      try {
        (void)co_await withTimeout(d->network->readAccount(client, giveUp), kAccountProbeLimit,
                                   d->clock);
      } catch (const TimeoutError&) {
        giveUp.cancel();
        throw;
      } catch (const AppwriteException& e) {
        if (answersLikeBackend(e)) {
          Logger::bootstrap().info(
              QStringLiteral("✅ %1: сервер ответил (код %2)").arg(label).arg(e.code()));
          co_return client;
        }
        if (isNetworkError(e))
          Logger::bootstrap().warning(label + QStringLiteral(": сетевая ошибка"));
        else
          Logger::bootstrap().warning(
              label + QStringLiteral(": неожиданный ответ сервера (код %1)")
                          .arg(e.code() != 0 ? QString::number(e.code()) : QStringLiteral("null")));
        continue;
      }
      Logger::bootstrap().info(
          QStringLiteral("✅ %1: подключение установлено (аутентифицирован)").arg(label));
      if (d->options.sessionSync) {
        Servers targets = known;
        targets.insert(targets.end(), ordered.begin(), ordered.end());
        d->options.sessionSync(client, withoutDuplicates(std::move(targets)));
      }
      co_return client;
    } catch (const TimeoutError&) {
      Logger::bootstrap().warning(label + QStringLiteral(": таймаут"));
    } catch (const std::exception& e) {
      if (isNetworkText(QString::fromUtf8(e.what())))
        Logger::bootstrap().warning(label + QStringLiteral(": сетевая ошибка"));
      else
        Logger::bootstrap().warning(label + QStringLiteral(": ошибка (%1)").arg(typeName(e)));
    }
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<AppwriteClient>> runStage(SharedPtr d, AppwriteStageReport report,
                                                    AppwriteConnectStage stage, Servers list,
                                                    Millis budget, AppwriteConnectHints hints,
                                                    Servers known) {
  const int number = appwriteConnectStagePosition(stage) + 1;
  report(stage, AppwriteStageStatus::running);
  if (list.empty()) {
    report(stage, AppwriteStageStatus::failed);
    co_return std::nullopt;
  }
  std::optional<AppwriteClient> client;
  CancelToken stageOver;
  try {
    client = co_await withTimeout(tryEndpoints(d, std::move(list), hints.preferred,
                                               std::move(known), hints.failed, stageOver),
                                  budget, d->clock);
  } catch (const TimeoutError&) {
    stageOver.cancel();
    Logger::bootstrap().warning(
        QStringLiteral("Этап %1/3: бюджет %2 сек исчерпан")
            .arg(number)
            .arg(std::chrono::duration_cast<std::chrono::seconds>(budget).count()));
  } catch (const std::exception& e) {
    Logger::bootstrap().warning(
        QStringLiteral("Этап %1/3: %2").arg(number).arg(QString::fromUtf8(e.what())));
  }
  report(stage, client ? AppwriteStageStatus::success : AppwriteStageStatus::failed);
  co_return client;
}

// One host of the API list: its own endpoint at once, its addresses when both look-ups ended.
struct ApiList {
  std::set<QString> seen;
  Servers list;
  void add(AppwriteServerConfig c) {
    if (seen.insert(c.endpoint).second) list.push_back(std::move(c));
  }
};

QCoro::Task<QList<QHostAddress>> boundedLookup(QCoro::Task<QList<QHostAddress>> lookup,
                                               Millis limit, Clock& clock) {
  try {
    co_return co_await withTimeout(std::move(lookup), limit, clock);
  } catch (...) {
    co_return QList<QHostAddress>{};
  }
}

QCoro::Task<QList<QHostAddress>> dohLookupOf(SharedPtr d, QString host) {
  const QStringList urls = dohQueryUrls(d->options.endpoints, host);
  auto all = [](SharedPtr d, QStringList urls) -> QCoro::Task<QList<QHostAddress>> {
    std::vector<QCoro::Task<std::optional<QByteArray>>> queries;
    for (const QString& url : urls) queries.push_back(d->network->dohQuery(url));
    QList<QHostAddress> addresses;
    for (auto& query : queries) {
      const std::optional<QByteArray> body = co_await query;
      if (!body) continue;
      for (const QHostAddress& a : parseDohAnswer(*body))
        if (!addresses.contains(a)) addresses << a;
    }
    co_return addresses;
  };
  co_return co_await boundedLookup(all(d, urls), kDohLookupLimit, d->clock);
}

QCoro::Task<> resolveApiHost(SharedPtr d, QString host, std::shared_ptr<ApiList> out) {
  auto system = boundedLookup(d->network->systemLookup(host), kSystemLookupLimit, d->clock);
  auto doh = boundedLookup(dohLookupOf(d, host), kDohHostLimit, d->clock);
  const QList<QHostAddress> fromSystem = co_await system;
  const QList<QHostAddress> fromDoh = co_await doh;
  for (const QList<QHostAddress>* found : {&fromSystem, &fromDoh})
    for (const QHostAddress& address : *found)
      out->add({.endpoint = appwriteAddressEndpoint(address), .tlsHostName = host});
}

QCoro::Task<Servers> apiListOf(SharedPtr d) {
  auto out = std::make_shared<ApiList>();
  const QStringList hosts = apiHostNames(d->options.endpoints);
  for (const QString& host : hosts) out->add({.endpoint = hostEndpoint(host)});
  std::vector<QCoro::Task<>> resolutions;
  for (const QString& host : hosts) resolutions.push_back(resolveApiHost(d, host, out));
  for (auto& r : resolutions) co_await r;
  co_return out->list;
}

QCoro::Task<AppwriteClient> connectStaged(SharedPtr d, AppwriteStageReport report,
                                          AppwriteConnectHints hints) {
  const AppwriteEndpointSettings& endpoints = d->options.endpoints;
  const Servers known = knownAppwriteServers(endpoints);
  std::optional<AppwriteClient> client = co_await runStage(
      d, report, AppwriteConnectStage::ip, ipStageServers(endpoints), kIpStageBudget, hints, known);
  if (!client)
    client = co_await runStage(d, report, AppwriteConnectStage::cdn, cdnStageServers(endpoints),
                               kCdnStageBudget, hints, known);
  if (!client) {
    Servers api;
    try {
      api = co_await withTimeout(apiListOf(d), kApiListLimit, d->clock);
    } catch (const std::exception& e) {
      Logger::bootstrap().warning(QStringLiteral("Этап 3/3: сбор списка серверов не удался: ") +
                                  QString::fromUtf8(e.what()));
    }
    client = co_await runStage(d, report, AppwriteConnectStage::api, std::move(api),
                               kApiStageBudget, hints, known);
  }
  if (!client) throw AppwriteConnectionException(bootT().bootstrap().errors().connectionFailed());
  co_return *client;
}

}  // namespace

StagedAppwriteConnector::StagedAppwriteConnector(Options options,
                                                 std::shared_ptr<AppwriteConnectNetwork> network,
                                                 Clock& clock)
    : d_(std::make_shared<Shared>(Shared{std::move(options), std::move(network), clock})) {}

QCoro::Task<AppwriteClient> StagedAppwriteConnector::connect(AppwriteStageReport report) {
  return connectStaged(d_, std::move(report), {});
}

QCoro::Task<AppwriteClient> StagedAppwriteConnector::connectWith(AppwriteStageReport report,
                                                                 AppwriteConnectHints hints) {
  return connectStaged(d_, std::move(report), std::move(hints));
}

QCoro::Task<std::vector<AppwriteServerConfig>> StagedAppwriteConnector::apiStageServers() {
  return apiListOf(d_);
}

QCoro::Task<QList<QHostAddress>> StagedAppwriteConnector::dohLookup(QString host) {
  return dohLookupOf(d_, host);
}

QList<QByteArray> appwriteExtraCaCertificates() {
  QFile ca(QString::fromUtf8(settings::kBackendExtraCaFile));
  if (ca.fileName().isEmpty() || !ca.open(QIODevice::ReadOnly)) return {};
  return {ca.readAll()};
}

std::shared_ptr<AppwriteConnectNetwork> makeAppwriteConnectNetwork(Ref& ref) {
  return std::make_shared<QtAppwriteConnectNetwork>(*ref.read(clockProvider),
                                                    appwriteExtraCaCertificates());
}

std::shared_ptr<AppwriteConnector> makeAppwriteConnector(Ref& ref) {
  StagedAppwriteConnector::Options options;
  // A session valid on one endpoint is brought to every other, so a later failover stays signed in.
  options.sessionSync = [](const AppwriteClient& client,
                           const std::vector<AppwriteServerConfig>& servers) {
    QStringList endpoints;
    for (const AppwriteServerConfig& server : servers) endpoints << server.endpoint;
    fireAndForget(AppwriteCookieSync::syncToAllServers(endpoints, client.endpoint()));
  };
  return std::make_shared<StagedAppwriteConnector>(
      std::move(options), ref.read(appwriteConnectNetworkProvider), *ref.read(clockProvider));
}

}  // namespace velmorin
