#pragma once

// The staged connect to the backend: the fixed IP endpoints, then the CDN hosts, then the API
// hosts with every address the system resolver and DNS-over-HTTPS give for them. Each stage runs
// under a time budget; the first endpoint that opens on TCP and answers the account read like the
// backend wins.

#include "core/appwrite/appwrite_client.h"

#include <QHostAddress>

#include <functional>
#include <optional>
#include <vector>

namespace velmorin {

/// One endpoint of the backend project. Two configs are the same endpoint when their endpoint
/// texts are equal.
struct AppwriteServerConfig {
  QString endpoint;  // "https://" + host or address (IPv6 in brackets) [+ ":" port] + "/v1"
  QString projectId = QString::fromLatin1(kAppwriteProjectId);
  /// The host name validated for an address endpoint; empty for host endpoints.
  QString tlsHostName;
};

/// Where the endpoints are: by default the build settings.
struct AppwriteEndpointSettings {
  QStringList ipAddresses;  // "address[:port]"
  QString ipTlsHostName;
  QStringList cdnHosts;  // "host[:port]"
  QString apiDomain;
  /// The two DNS-over-HTTPS services, by address and by host name ("host[:port]").
  QStringList dohAddresses;
  QStringList dohHosts;
  static AppwriteEndpointSettings fromBuild();
};

std::vector<AppwriteServerConfig> ipStageServers(const AppwriteEndpointSettings& s);
std::vector<AppwriteServerConfig> cdnStageServers(const AppwriteEndpointSettings& s);
/// "api01." … "api10." + the API domain.
QStringList apiHostNames(const AppwriteEndpointSettings& s);
/// The IP list, the CDN list, then the ten API host endpoints.
std::vector<AppwriteServerConfig> knownAppwriteServers(const AppwriteEndpointSettings& s);
/// The four query URLs of one look-up: first service by address, second by address, first by
/// name, second by name.
QStringList dohQueryUrls(const AppwriteEndpointSettings& s, const QString& host);
/// The addresses of a DNS JSON answer (records of type 1 and 28 whose data is an address).
QList<QHostAddress> parseDohAnswer(const QByteArray& body);
/// "https://" + address (IPv6 in brackets) + "/v1".
QString appwriteAddressEndpoint(const QHostAddress& address);

/// The order a stage tries its endpoints in: the preferred one first when the stage has it (the
/// rest in list order), else shuffled with `shuffle`; a failed endpoint moves to the end.
using EndpointShuffle = std::function<void(std::vector<AppwriteServerConfig>&)>;
std::vector<AppwriteServerConfig> orderStageEndpoints(std::vector<AppwriteServerConfig> list,
                                                      const std::optional<QString>& preferred,
                                                      const std::optional<QString>& failed,
                                                      const EndpointShuffle& shuffle);
/// Shuffles uniformly with the system's secure random generator.
void secureShuffle(std::vector<AppwriteServerConfig>& list);

/// Whether a TCP connection to `host`:`port` opens (without proxy) within `limit`; closed at once.
QCoro::Task<bool> tcpConnectWithin(QString host, quint16 port, Millis limit, Clock& clock);

/// The network under the staged connect. No call throws except `readAccount`.
class AppwriteConnectNetwork {
 public:
  virtual ~AppwriteConnectNetwork() = default;
  /// Whether a TCP connection to the endpoint's host and port (443 by default) opens within 3 s.
  virtual QCoro::Task<bool> tcpReachable(QString endpoint) = 0;
  /// The system resolver, all address families; nothing on failure.
  virtual QCoro::Task<QList<QHostAddress>> systemLookup(QString host) = 0;
  /// One DNS-over-HTTPS JSON query without proxy: the body of a 200 answer, else nothing.
  virtual QCoro::Task<std::optional<QByteArray>> dohQuery(QString url) = 0;
  /// The account read of the probe; throws what the client throws. Cancelling `cancel` aborts
  /// the read itself.
  virtual QCoro::Task<QJsonValue> readAccount(AppwriteClient client, CancelToken cancel) = 0;
};

/// The real network, timed on `clock`.
class QtAppwriteConnectNetwork final : public AppwriteConnectNetwork {
 public:
  explicit QtAppwriteConnectNetwork(Clock& clock, QList<QByteArray> extraCaCertificates = {})
      : clock_(clock), extraCa_(std::move(extraCaCertificates)) {}
  QCoro::Task<bool> tcpReachable(QString endpoint) override;
  QCoro::Task<QList<QHostAddress>> systemLookup(QString host) override;
  QCoro::Task<std::optional<QByteArray>> dohQuery(QString url) override;
  QCoro::Task<QJsonValue> readAccount(AppwriteClient client, CancelToken cancel) override;

 private:
  Clock& clock_;
  QList<QByteArray> extraCa_;
};

/// The PEM authority of the build's setting, if any.
QList<QByteArray> appwriteExtraCaCertificates();
/// The network under the staged connect and the health monitor, on clockProvider's clock.
std::shared_ptr<AppwriteConnectNetwork> makeAppwriteConnectNetwork(Ref& ref);
inline const auto appwriteConnectNetworkProvider =
    Provider<std::shared_ptr<AppwriteConnectNetwork>>("appwriteConnectNetworkProvider",
                                                      makeAppwriteConnectNetwork);

inline constexpr Millis kTcpReachableLimit{3000};
inline constexpr Millis kAccountProbeLimit{5000};
inline constexpr Millis kSystemLookupLimit{3000};
inline constexpr Millis kDohHostLimit{10000};
inline constexpr Millis kDohLookupLimit{6000};
inline constexpr Millis kApiListLimit{15000};
inline constexpr Millis kIpStageBudget{25000};
inline constexpr Millis kCdnStageBudget{25000};
inline constexpr Millis kApiStageBudget{30000};

/// The staged connector behind appwriteConnectorProvider.
class StagedAppwriteConnector final : public AppwriteConnector {
 public:
  /// Called with the client of an endpoint whose account read succeeded (a stored session is
  /// valid), the endpoints to bring the session to, and that endpoint as the source.
  using SessionSync =
      std::function<void(const AppwriteClient&, const std::vector<AppwriteServerConfig>&)>;

  struct Options {
    AppwriteEndpointSettings endpoints = AppwriteEndpointSettings::fromBuild();
    /// Everything of a new client but its endpoint and TLS host name.
    AppwriteClientConfig base;
    EndpointShuffle shuffle = secureShuffle;
    SessionSync sessionSync;
  };

  StagedAppwriteConnector(Options options, std::shared_ptr<AppwriteConnectNetwork> network,
                          Clock& clock);

  QCoro::Task<AppwriteClient> connect(AppwriteStageReport report) override;
  QCoro::Task<AppwriteClient> connectWith(AppwriteStageReport report,
                                          AppwriteConnectHints hints) override;

  /// The API list: the ten host endpoints, then one per distinct address found for them.
  QCoro::Task<std::vector<AppwriteServerConfig>> apiStageServers();
  /// The addresses DNS-over-HTTPS gives for `host` (at most 6 s; nothing after that).
  QCoro::Task<QList<QHostAddress>> dohLookup(QString host);

  struct Shared;

 private:
  std::shared_ptr<Shared> d_;
};

}  // namespace velmorin
