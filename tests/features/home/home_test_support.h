// The home page's fixture: a connection state, pending-changes flag, server list, exit IP and
// statistics that the test sets, a connection control that counts its calls, a fake clock and a
// throw-away preference store.
#pragma once

#include "core/localization/current_translations.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/widget/view_context.h"
#include "features/connection/notifier/config_option_notifier.h"
#include "features/connection/notifier/connection_control.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/notifier/ip_info_notifier.h"
#include "features/server/notifier/server_list.h"
#include "features/stats/data/stats_repository.h"

#include "../proxy/proxy_test_support.h"
#include "support/fake_clock.h"

#include <functional>

namespace velmorin::home_test {

/// The connection state the test sets with setState(); disconnected at first.
class HeldConnectionNotifier final : public ConnectionNotifier {
 public:
  QCoro::Task<ConnectionStatus> build() override { co_return ConnectionStatus::disconnected(); }
};

/// The pending-changes flag the test sets with setState(); false at first.
class HeldConfigOptionNotifier final : public ConfigOptionNotifier {
 public:
  QCoro::Task<bool> build() override { co_return false; }
};

/// Counts the connects and disconnects asked for, and the engine's preparations.
class CountingControl final : public ConnectionControl {
 public:
  int toggles = 0;
  int prepares = 0;
  QCoro::Task<std::optional<ConnectionFailure>> toggleConnection() override {
    ++toggles;
    co_return std::nullopt;
  }
  QCoro::Task<> disconnect() override { co_return; }
  void prepareConnect() override { ++prepares; }
};

/// An exit-IP holder whose lookups answer what `answer` gives (once `gate` completes, while one
/// is set); refresh() looks up again.
class ScriptedIpInfoNotifier final : public IpInfoNotifier {
 public:
  using Gate = std::shared_ptr<std::optional<Completer<>>>;
  ScriptedIpInfoNotifier(std::shared_ptr<std::function<IpInfo()>> answer, Gate gate, int* refreshes)
      : answer_(std::move(answer)), gate_(std::move(gate)), refreshes_(refreshes) {}
  QCoro::Task<IpInfo> build() override {
    if (*gate_) {
      Completer<> wait = **gate_;
      co_await wait.future();
    }
    co_return (*answer_)();
  }
  QCoro::Task<> refresh(bool) override {
    ++*refreshes_;
    setState(AsyncValue<IpInfo>::loading());
    ref().invalidateSelf();
    co_return;
  }

 private:
  std::shared_ptr<std::function<IpInfo()>> answer_;
  Gate gate_;
  int* refreshes_;
};

class FakeStatsRepository final : public StatsRepository {
 public:
  StreamController<StatsResult> stats = StreamController<StatsResult>::unbuffered();
  Stream<StatsResult> watchStats() override { return stats.stream(); }
};

inline IpInfo addressIn(const QString& ip, const QString& countryCode) {
  IpInfo info;
  info.ip = ip;
  info.countryCode = countryCode;
  return info;
}

inline ServerEntity server(const QString& id, const QString& country = QStringLiteral("DE"),
                           const QString& city = QStringLiteral("Berlin")) {
  return ServerEntity(id, country, city, QStringLiteral("vless://u@127.0.0.1:9#") + id);
}

/// The home page's world, over test::ProxyFixture (engine running, fake proxy repository).
struct HomeFixture {
  HomeFixture() {
    auto servers = this->servers;
    auto answer = this->ipAnswer;
    auto gate = this->ipGate;
    int* refreshes = &ipRefreshes;
    std::vector<Override> overrides{
        connectionNotifierProvider.overrideWith(
            [] { return std::make_shared<HeldConnectionNotifier>(); }),
        configOptionNotifierProvider.overrideWith(
            [] { return std::make_shared<HeldConfigOptionNotifier>(); }),
        connectionControlProvider.overrideWithValue(
            std::static_pointer_cast<ConnectionControl>(control)),
        serverListProvider.overrideWith([servers](Ref) { return servers->stream(); }),
        ipInfoNotifierProvider.overrideWith([answer, gate, refreshes] {
          return std::make_shared<ScriptedIpInfoNotifier>(answer, gate, refreshes);
        }),
        statsRepositoryProvider.overrideWithValue(std::static_pointer_cast<StatsRepository>(stats)),
    };
    proxies = std::make_unique<test::ProxyFixture>(true, std::move(overrides));
    CurrentTranslations::instance().setRoot(Translations::build());
    // The holders the test sets exist before anybody listens.
    container().read(connectionNotifierProvider);
    container().read(configOptionNotifierProvider);
    test::settle();
  }

  ProviderContainer& container() { return *proxies->container; }
  FakeClock& clock() { return proxies->clock; }
  void setConnection(AsyncValue<ConnectionStatus> state) {
    container().notifier(connectionNotifierProvider).setState(std::move(state));
    test::settle();
  }

  /// The server list: loading until the test adds one.
  std::shared_ptr<StreamController<QList<ServerEntity>>> servers =
      std::make_shared<StreamController<QList<ServerEntity>>>();
  std::shared_ptr<CountingControl> control = std::make_shared<CountingControl>();
  std::shared_ptr<std::function<IpInfo()>> ipAnswer = std::make_shared<std::function<IpInfo()>>(
      [] { return addressIn(QStringLiteral("203.0.113.5"), QStringLiteral("DE")); });
  ScriptedIpInfoNotifier::Gate ipGate = std::make_shared<std::optional<Completer<>>>();
  int ipRefreshes = 0;
  std::shared_ptr<FakeStatsRepository> stats = std::make_shared<FakeStatsRepository>();
  ViewContext context;
  std::unique_ptr<test::ProxyFixture> proxies;
};

}  // namespace velmorin::home_test
