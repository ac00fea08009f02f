// Reads 100,000 share links and builds configurations from a list of 10,000 servers; prints the
// rates. Run a Release build for figures worth comparing.

#include "features/config/data/dynamic_config_service.h"
#include "features/config/data/share_link_reader.h"

#include <QStringList>

#include <chrono>
#include <cstdio>

using namespace velmorin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLinks = 100'000;
constexpr int kServers = 10'000;
constexpr int kConfigs = 1'000;

QString sampleLink(int i) {
  const QString n = QString::number(i);
  switch (i % 9) {
    case 0:
      return "vless://11111111-2222-3333-4444-55555555" + n.rightJustified(4, u'0') + "@v" + n +
             ".example:443?security=reality&pbk=PUBLICKEY&sid=ab&type=grpc&serviceName=svc&pqv=xyz#"
             "n";
    case 1:
      return "vmess://"
             "eyJhZGQiOiJ2bS5leGFtcGxlIiwicG9ydCI6NDQzLCJpZCI6InUiLCJhaWQiOjIsIm5ldCI6ImgyIiwi"
             "aG9zdCI6ImEsIGIifQ==";
    case 2:
      return "trojan://p%40ss" + n + "@t" + n + ".example:443?type=ws&path=%2Fws&ed=2048#n";
    case 3:
      return "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpzZWNyZXQ@s" + n + ".example:8388#n";
    case 4:
      return "tuic://uuid:pw@tu" + n + ".example:443?sni=x&alpn=h3&congestion_control=bbr";
    case 5:
      return "ssh://root:pw@ssh" + n + ".example?pk=KEY&host_key=a,b";
    case 6:
      return "wg://priv%2Bkey@wg" + n +
             ".example?public_key=PUB&address=10.0.0.2/32&reserved=1,2,3";
    case 7:
      return "hysteria://hy" + n + ".example:443?peer=p&auth=a&upmbps=100&downmbps=200";
    default:
      return "hy2://p%40ss:w/rd@h" + n + ".example:443?sni=x&obfs=salamander&obfs-password=o";
  }
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  QStringList links;
  links.reserve(kLinks);
  for (int i = 0; i < kLinks; ++i) links.append(sampleLink(i));

  auto start = Clock::now();
  int outbounds = 0;
  for (const QString& link : links)
    outbounds += parseUrlToOutbound(link, QStringLiteral("tag")) ? 1 : 0;
  double seconds = secondsSince(start);
  std::printf("share links: %d read (%d outbounds) in %.3f s: %.0f links/s\n", kLinks, outbounds,
              seconds, kLinks / seconds);

  QList<ServerEntity> servers;
  servers.reserve(kServers);
  for (int i = 0; i < kServers; ++i) {
    servers.append(ServerEntity(QString::number(i), QStringLiteral("Country"),
                                QStringLiteral("City"), sampleLink(i)));
  }
  const DynamicConfigService service;
  const struct {
    const char* what;
    ServerEntity selected;
  } selections[] = {{"automatic choice", ServerEntity::automatic()},
                    {"last server selected", servers.last()}};
  for (const auto& selection : selections) {
    qsizetype bytes = 0;
    start = Clock::now();
    for (int i = 0; i < kConfigs; ++i) {
      bytes +=
          service.generateConfig(servers, selection.selected, QStringLiteral("Automatic")).size();
    }
    seconds = secondsSince(start);
    std::printf(
        "configuration from %d servers, %s: %.0f configurations/s (%.1f us each, %lld chars)\n",
        kServers, selection.what, kConfigs / seconds, seconds / kConfigs * 1e6,
        static_cast<long long>(bytes / kConfigs));
  }
  return outbounds > 0 ? 0 : 1;
}
