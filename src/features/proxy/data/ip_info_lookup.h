#pragma once

#include "core/http_client/http_client_provider.h"
#include "core/logger/layer_loggers.h"
#include "core/model/exception_handler.h"
#include "core/state/provider.h"
#include "features/proxy/model/ip_info.h"
#include "features/proxy/model/proxy_failure.h"

#include <QList>

#include <array>
#include <functional>
#include <memory>

namespace velmorin {

/// One IP-information service: its address and the reader of its answer.
struct IpService {
  QString url;
  std::function<IpInfo(const QJsonObject&)> parse;
};

/// The four services' scheme-and-host parts, in the order they are asked (build settings).
using IpServiceHosts = std::array<QString, 4>;
IpServiceHosts ipServiceHostSettings();

/// The table of services, in order: each host with its service's path ("/json/", "/geoip/",
/// "/", "/json/") and its reader.
QList<IpService> ipServiceTable(const IpServiceHosts& hosts);

/// Reads one service's answer body: a JSON object in that service's shape, else IpInfoFormatError.
IpInfo readServiceAnswer(const IpService& service, const QByteArray& body);

/// Finds the exit IP: asks the services one at a time through the shared HTTP client (through
/// the engine's mixed port while it runs, directly otherwise) and stops at the first usable
/// answer.
class IpInfoLookup : public ExceptionHandler, public InfraLogger {
 public:
  IpInfoLookup(std::shared_ptr<AppHttpClient> client, QList<IpService> services);

  /// Each run yields the first service's IpInfo, or ProxyFailure::unexpected carrying
  /// unableToRetrieveIp (with the last error met) when every service failed. The token aborts
  /// the requests in flight; the remaining services then fail at once.
  ResultTask<ProxyFailure, IpInfo> getCurrentIpInfo(CancelToken cancelToken) const;

  const QList<IpService>& services() const { return services_; }

 private:
  std::shared_ptr<AppHttpClient> client_;
  QList<IpService> services_;
};

/// The hosts of the four services; tests point them at local servers.
inline const auto ipServiceHostsProvider = Provider<IpServiceHosts>(
    "ipServiceHostsProvider", [](Ref&) { return ipServiceHostSettings(); });

/// The lookup of the run, over the shared HTTP client; made anew when the client is replaced.
inline const auto ipInfoLookupProvider =
    Provider<std::shared_ptr<IpInfoLookup>>("ipInfoLookupProvider", [](Ref& ref) {
      return std::make_shared<IpInfoLookup>(ref.watch(httpClientProvider),
                                            ipServiceTable(ref.watch(ipServiceHostsProvider)));
    });

}  // namespace velmorin
