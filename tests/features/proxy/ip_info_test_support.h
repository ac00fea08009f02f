#pragma once

#include "core/async/clock.h"
#include "core/preferences/prefs_test_support.h"
#include "core/state/async_provider.h"
#include "core/state/clock_provider.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/data/ip_info_lookup.h"
#include "servers/local_http_server.h"
#include "support/fake_clock.h"

#include <array>
#include <memory>

namespace velmorin::ip_info_test {

using prefs_test::run;
using testing::LocalHttpServer;

/// Answers of the four services in their documented shapes, each for a different address.
inline const std::array<QByteArray, 4> kGoodAnswers{
    R"({"ip":"203.0.113.1","network":"203.0.113.0/24","version":"IPv4","city":"Frankfurt am Main",
        "region":"Hesse","region_code":"HE","country":"DE","country_name":"Germany",
        "country_code":"DE","country_code_iso3":"DEU","in_eu":true,"postal":"60313",
        "latitude":50.11,"longitude":8.68,"timezone":"Europe/Berlin","utc_offset":"+0100",
        "asn":"AS64500","org":"Example Transit"})",
    R"({"organization_name":"Example Hosting","region":"North Holland","accuracy":20,
        "asn":64501,"organization":"AS64501 Example Hosting","timezone":"Europe/Amsterdam",
        "longitude":"4.9","country_code3":"NLD","area_code":"0","ip":"203.0.113.2",
        "city":"Amsterdam","country":"Netherlands","continent_code":"EU","country_code":"NL",
        "latitude":"52.37","asn_organization":"Example Hosting"})",
    R"({"ip":"203.0.113.3","success":true,"type":"IPv4","continent":"Europe",
        "continent_code":"EU","country":"France","country_code":"FR","region":"Ile-de-France",
        "region_code":"IDF","city":"Paris","latitude":48.85,"longitude":2.35,"is_eu":true,
        "postal":"75001","calling_code":"33","capital":"Paris","borders":"AD,BE,CH,DE,ES,IT,LU,MC",
        "flag":{"img":"","emoji":"","emoji_unicode":""},
        "connection":{"asn":64502,"org":"Exemple Reseau","isp":"Exemple Reseau","domain":"example.fr"},
        "timezone":{"id":"Europe/Paris","abbr":"CET","is_dst":false,"offset":3600,"utc":"+01:00"}})",
    R"({"ip":"203.0.113.4","hostname":"host.example","city":"Tehran","region":"Tehran",
        "country":"IR","loc":"35.69,51.42","org":"AS64503 Example Pars","postal":"",
        "timezone":"Asia/Tehran","readme":"https://example.com/missingauth"})"};

/// The four IP-information services on local servers; each answers `replies[i]` (by default its
/// good answer).
class GeoServers {
 public:
  GeoServers() {
    for (int i = 0; i < 4; ++i) {
      replies[i] = {200, kGoodAnswers[i]};
      servers[i] = std::make_unique<LocalHttpServer>([this, i](const auto&) { return replies[i]; });
    }
  }
  IpServiceHosts hosts() const {
    IpServiceHosts out;
    for (int i = 0; i < 4; ++i) out[i] = servers[i]->url(QString());
    return out;
  }
  /// The service's full address, path included.
  QString url(int i) const { return ipServiceTable(hosts())[i].url; }
  int requests(int i) const { return servers[i]->requests().size(); }
  int totalRequests() const { return requests(0) + requests(1) + requests(2) + requests(3); }
  void failAll() {
    for (auto& r : replies) r = {404, "not found"};
  }

  std::array<LocalHttpServer::Reply, 4> replies;
  std::array<std::unique_ptr<LocalHttpServer>, 4> servers;
};

/// A mixed port that stays as set (0: none, so requests go directly).
class FixedMixedPort final : public MixedPortSource {
 public:
  explicit FixedMixedPort(int port = 0) : port_(port) {}
  Subscription watchMixedPort(std::function<void(int)> onPort) override {
    onPort(port_);
    return {};
  }

 private:
  int port_;
};

/// Whether the engine runs, as the test sets it.
class RunningFlag : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void set(bool running) { setState(running); }
};
inline const auto testRunningProvider = NotifierProvider<RunningFlag>("testRunningProvider");

/// A temporary preference store, every log record, a fake clock, the four services and the
/// engine's running state as a flag.
class IpInfoFixture : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    const QString folder = dir.path();
    const IpServiceHosts hosts = geo.hosts();
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        clockProvider.overrideWithValue(&clock),
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        httpUserAgentProvider.overrideWithValue(QStringLiteral("VelmorinVPN/test")),
        mixedPortSourceProvider.overrideWithValue(std::make_shared<FixedMixedPort>(mixedPort())),
        ipServiceHostsProvider.overrideWithValue(hosts),
        serviceRunningProvider.overrideWith(
            [](Ref ref) -> QCoro::Task<bool> { co_return ref.watch(testRunningProvider); }),
    });
    run(container->future(sharedPreferencesProvider));
  }
  void TearDown() override {
    container.reset();
    PrefsFixture::TearDown();
  }
  virtual int mixedPort() const { return 0; }

  FakeClock clock;
  GeoServers geo;
  std::unique_ptr<ProviderContainer> container;
};

}  // namespace velmorin::ip_info_test
