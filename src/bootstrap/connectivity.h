#pragma once

// Start-up reachability probes: three waves, one after the other; the first wave that passes
// answers true.
//   1. TCP to port 53 of two public DNS resolvers (2 s connect limit each; wave limit 3 s);
//   2. HTTPS HEAD to two DNS-over-HTTPS resolvers, certificate checks on, any HTTP status passes
//      (3 s limit each; wave limit 5 s);
//   3. TCP to port 443 of the backend's six fixed endpoints (2 s each; wave limit 3 s).
// A wave passes as soon as one of its probes answers true. Every wait runs on the given clock
// and every connection goes through a ProbeNetwork, so tests serve probes locally.

#include "core/async/clock.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace velmorin {

struct ProbeEndpoint {
  QString host;
  quint16 port = 0;
  friend bool operator==(const ProbeEndpoint&, const ProbeEndpoint&) = default;
};

/// Where the probes go.
struct ConnectivityTargets {
  std::vector<ProbeEndpoint> dnsResolvers;      // wave 1
  QStringList httpsUrls;                        // wave 2
  std::vector<ProbeEndpoint> backendEndpoints;  // wave 3
  /// The targets of the build settings: the general and the second resolver on port 53; the
  /// general resolver's "/resolve?name=<test domain>&type=A" and the DNS-over-HTTPS resolver's
  /// "/dns-query" over HTTPS; the backend's IP endpoints and CDN hosts on port 443.
  static ConnectivityTargets fromSettings();
  friend bool operator==(const ConnectivityTargets&, const ConnectivityTargets&) = default;
};

inline constexpr Millis kTcpProbeLimit{2000};
inline constexpr Millis kHttpsProbeLimit{3000};
inline constexpr Millis kDnsWaveLimit{3000};
inline constexpr Millis kHttpsWaveLimit{5000};
inline constexpr Millis kBackendWaveLimit{3000};

/// The network under the probes. Both calls answer false on any error and never fail.
class ProbeNetwork {
 public:
  virtual ~ProbeNetwork() = default;
  /// Opens a TCP connection within `limit` and closes it at once.
  virtual QCoro::Task<bool> tcpConnect(QString host, quint16 port, Millis limit) = 0;
  /// Sends a HEAD request with a fresh client that uses no proxy; true when any HTTP status
  /// arrived within `limit`. Certificates are checked; redirects are not followed.
  virtual QCoro::Task<bool> httpHead(QString url, Millis limit) = 0;
};

/// The real network (Qt sockets and a fresh network access manager per request), timed on a
/// clock.
class QtProbeNetwork final : public ProbeNetwork {
 public:
  explicit QtProbeNetwork(Clock& clock) : clock_(clock) {}
  QCoro::Task<bool> tcpConnect(QString host, quint16 port, Millis limit) override;
  QCoro::Task<bool> httpHead(QString url, Millis limit) override;

 private:
  Clock& clock_;
};

inline const auto connectivityTargetsProvider = Provider<ConnectivityTargets>(
    "connectivityTargetsProvider", [](Ref&) { return ConnectivityTargets::fromSettings(); });
/// The network of the probes; built on clockProvider's clock.
std::shared_ptr<ProbeNetwork> makeProbeNetwork(Ref& ref);
inline const auto probeNetworkProvider =
    Provider<std::shared_ptr<ProbeNetwork>>("probeNetworkProvider", makeProbeNetwork);

QCoro::Task<bool> pingHost(ProbeNetwork& net, ProbeEndpoint resolver);
QCoro::Task<bool> httpsCheck(ProbeNetwork& net, QString url);
QCoro::Task<bool> pingServer(ProbeNetwork& net, ProbeEndpoint endpoint);

/// Runs the three waves; true when one passes. Never fails.
QCoro::Task<bool> hasInternetConnectivity(std::shared_ptr<ProbeNetwork> net,
                                          ConnectivityTargets targets, Clock& clock);

}  // namespace velmorin
