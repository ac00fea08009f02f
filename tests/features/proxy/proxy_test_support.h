// Fakes and fixtures of the outbound-group tests: a repository driven by the test, a container
// with the engine running or not, a fake clock and a throw-away preference store.
#pragma once

#include "core/appwrite/appwrite_client.h"
#include "core/haptic/haptic_service_provider.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/async_provider.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/storage/secure_storage_provider.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/data/proxy_repository.h"
#include "features/server/notifier/server_list.h"
#include "singbox/service/singbox_service.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/temp_secure_storage.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <optional>
#include <stdexcept>

namespace velmorin::test {

/// A repository whose streams the test feeds; selections and URL tests are recorded as
/// "select <group> <outbound>" and "urlTest <group>" when they run.
class FakeProxyRepository final : public ProxyRepository {
 public:
  StreamController<ProxyGroupsResult> groups = StreamController<ProxyGroupsResult>::unbuffered();
  StreamController<ProxyGroupsResult> active = StreamController<ProxyGroupsResult>::unbuffered();
  QStringList calls;
  std::optional<ProxyFailure> answer;  // the failure of the next calls, none for success
  std::optional<Completer<>> gate;     // while set, calls wait for it

  Stream<ProxyGroupsResult> watchProxies() override { return groups.stream(); }
  Stream<ProxyGroupsResult> watchActiveProxies() override { return active.stream(); }
  ResultTask<ProxyFailure, Unit> selectProxy(const QString& group,
                                             const QString& outbound) override {
    return record(QStringLiteral("select %1 %2").arg(group, outbound));
  }
  ResultTask<ProxyFailure, Unit> urlTest(const QString& group) override {
    return record(QStringLiteral("urlTest ") + urlTestGroupFor(group));
  }

 private:
  ResultTask<ProxyFailure, Unit> record(QString call) {
    QStringList* log = &calls;
    auto failure = answer;
    auto wait = gate;
    return ResultTask<ProxyFailure, Unit>(
        [log, call, failure, wait]() -> QCoro::Task<Result<ProxyFailure, Unit>> {
          *log << call;
          if (wait) co_await wait->future();
          if (failure) co_return Left{*failure};
          co_return Right{Unit{}};
        });
  }
};

/// An engine service whose statistics the test feeds and whose selection and URL-test calls
/// are recorded as "select <group> <outbound>" and "urlTest <group>" when they run.
class RecordingEngineService final : public SingboxService {
 public:
  StreamController<SingboxStats> stats = StreamController<SingboxStats>::unbuffered();
  QStringList calls;
  std::optional<QString> answer;  // the engine's error text, none for success
  bool throws = false;            // the run itself fails

  QCoro::Task<> init() override { co_return; }
  ResultTask<QString, Unit> setup(const Directories&, bool) override { return call({}); }
  ResultTask<QString, Unit> changeOptions(const QString&) override { return call({}); }
  ResultTask<QString, QString> generateFullConfigByPath(const QString&) override {
    return ResultTask<QString, QString>(
        []() -> QCoro::Task<Result<QString, QString>> { co_return Right{QString()}; });
  }
  ResultTask<QString, Unit> start(const QString&, bool) override { return call({}); }
  ResultTask<QString, Unit> stop() override { return call({}); }
  Stream<SingboxStatus> watchStatus() override { return {}; }
  Stream<SingboxStats> watchStats() override { return stats.stream(); }
  Stream<QList<SingboxOutboundGroup>> watchGroups() override { return {}; }
  Stream<QList<SingboxOutboundGroup>> watchActiveGroups() override { return {}; }
  ResultTask<QString, Unit> selectOutbound(const QString& group, const QString& outbound) override {
    return call(QStringLiteral("select %1 %2").arg(group, outbound));
  }
  ResultTask<QString, Unit> urlTest(const QString& group) override {
    return call(QStringLiteral("urlTest ") + group);
  }
  Stream<QStringList> watchLogs(const QString&) override { return {}; }
  ResultTask<QString, Unit> clearLogs() override { return call({}); }

 private:
  ResultTask<QString, Unit> call(QString text) {
    QStringList* log = &calls;
    auto error = answer;
    const bool fail = throws;
    return ResultTask<QString, Unit>(
        [log, text, error, fail]() -> QCoro::Task<Result<QString, Unit>> {
          if (!text.isEmpty()) *log << text;
          if (fail) throw std::runtime_error("library missing");
          if (error) co_return Left{*error};
          co_return Right{Unit{}};
        });
  }
};

inline ProxyItemEntity item(const QString& tag, qint64 delay = 0,
                            ProxyType type = ProxyType::vless) {
  return ProxyItemEntity(tag, type, delay);
}

inline ProxyGroupEntity selector(const QString& tag, const QString& selected,
                                 QList<ProxyItemEntity> items) {
  return ProxyGroupEntity(tag, ProxyType::selector, selected, std::move(items));
}

inline ProxyGroupsResult groupsOf(QList<ProxyGroupEntity> groups) {
  return ProxyGroupsResult::success(std::move(groups));
}

/// Runs what the event loop has to do now (posted disposals, queued calls).
inline void settle() { drainEvents(); }

/// A container whose engine runs (or not) as `running` says, over a fake repository and clock,
/// with no backend: its connector fails every stage at once and never touches the network (a real
/// one would look the backend up over DNS-over-HTTPS, with time limits on the fake clock that a
/// test's advance would cut through).
struct ProxyFixture {
  explicit ProxyFixture(bool running = true, std::vector<Override> extra = {}) {
    const QString folder = dir.path();
    std::vector<Override> overrides{
        appwriteConnectorProvider.overrideWithValue(
            std::shared_ptr<AppwriteConnector>(std::make_shared<UnavailableAppwriteConnector>())),
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        serviceRunningProvider.overrideWith(
            [this](Ref) -> QCoro::Task<bool> { co_return engineRunning; }),
        proxyRepositoryProvider.overrideWithValue(repository),
        clockProvider.overrideWithValue(&clock),
        // The selection (which the delay chip follows) keeps its record here, beside no backend.
        secureStorageProvider.overrideWithValue(secureStorageIn(dir)),
        serverListProvider.overrideWithValue(QList<ServerEntity>())};
    for (auto& o : extra) overrides.push_back(std::move(o));
    engineRunning = running;
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    await(container->future(sharedPreferencesProvider));
  }

  /// Switches the engine on or off as the connection would.
  void setRunning(bool running) {
    engineRunning = running;
    container->invalidate(serviceRunningProvider);
    settle();
  }

  QTemporaryDir dir;
  FakeClock clock;
  bool engineRunning = true;
  std::shared_ptr<FakeProxyRepository> repository = std::make_shared<FakeProxyRepository>();
  std::unique_ptr<ProviderContainer> container;
};

}  // namespace velmorin::test
