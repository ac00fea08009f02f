#include "core/appwrite/appwrite_client.h"

#include "core/appwrite/appwrite_exception.h"
#include "core/appwrite/appwrite_health_monitor.h"
#include "core/async/timeout.h"

#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"
#include "core/logger/logger.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"

#include <optional>

#include "build_settings.h"

namespace velmorin {

int appwriteConnectStagePosition(AppwriteConnectStage stage) { return static_cast<int>(stage); }

QString appwriteStageStatusName(AppwriteStageStatus status) {
  switch (status) {
    case AppwriteStageStatus::pending:
      return QStringLiteral("pending");
    case AppwriteStageStatus::running:
      return QStringLiteral("running");
    case AppwriteStageStatus::success:
      return QStringLiteral("success");
    case AppwriteStageStatus::failed:
      return QStringLiteral("failed");
    case AppwriteStageStatus::skipped:
      return QStringLiteral("skipped");
  }
  return {};
}

QString AppwriteConnectStageTitle::title(AppwriteConnectStage stage, const Translations& t) {
  switch (stage) {
    case AppwriteConnectStage::ip:
      return t.bootstrap().stages().direct();
    case AppwriteConnectStage::cdn:
      return t.bootstrap().stages().backup();
    case AppwriteConnectStage::api:
      return t.bootstrap().stages().alternative();
  }
  return {};
}

QString AppwriteConnectStageTitle::title(AppwriteConnectStage stage) {
  return title(stage, bootT());
}

AppwriteConnectStages allStagesPending() {
  AppwriteConnectStages stages;
  for (const auto stage : kAppwriteConnectStages) stages[stage] = AppwriteStageStatus::pending;
  return stages;
}

void AppwriteConnectStagesNotifier::set(AppwriteConnectStage stage, AppwriteStageStatus status) {
  AppwriteConnectStages next = state();
  next[stage] = status;
  // Russian on purpose, the same in every interface language.
  Logger::bootstrap().info(
      QStringLiteral("Подключение к БД: этап %1/3 «%2» → %3")
          .arg(appwriteConnectStagePosition(stage) + 1)
          .arg(AppwriteConnectStageTitle::title(stage), appwriteStageStatusName(status)));
  setState(std::move(next));
}

QCoro::Task<AppwriteClient> UnavailableAppwriteConnector::connect(AppwriteStageReport report) {
  for (const auto stage : kAppwriteConnectStages) {
    report(stage, AppwriteStageStatus::running);
    report(stage, AppwriteStageStatus::failed);
  }
  throw AppwriteConnectionException(bootT().bootstrap().errors().connectionFailed());
  co_return AppwriteClient{};
}

ScriptedAppwriteConnector::ScriptedAppwriteConnector(Clock& clock, std::vector<Step> script,
                                                     Outcome outcome, Millis outcomeAfter)
    : clock_(clock), script_(std::move(script)), outcome_(outcome), outcomeAfter_(outcomeAfter) {}

QCoro::Task<AppwriteClient> ScriptedAppwriteConnector::connect(AppwriteStageReport report) {
  ++*attempts_;
  // The connector may be replaced while an attempt runs; keep what the attempt needs.
  Clock& clock = clock_;
  const auto script = script_;
  const Outcome outcome = outcome_;
  const Millis outcomeAfter = outcomeAfter_;
  for (const Step& step : script) {
    co_await clock.sleep(step.after);
    report(step.stage, step.status);
  }
  if (outcome == Outcome::hang) {
    // Never answers while the clock runs; once the clock is gone the attempt ends (abandoned),
    // so a wait nobody can end does not keep this frame for good.
    Completer<AppwriteClient> never;
    TimerHandle holder = clock.periodic(std::chrono::hours(24), [never] {});
    co_return co_await std::move(never).future();
  }
  co_await clock.sleep(outcomeAfter);
  if (outcome == Outcome::fail)
    throw AppwriteConnectionException(bootT().bootstrap().errors().connectionFailed());
  co_return AppwriteClient(AppwriteClientConfig{.endpoint = QStringLiteral("scripted")});
}

QCoro::Task<AppwriteClient> buildAppwriteClient(Ref ref) {
  // Read, not watched: whoever changes the mode also replaces the client.
  if (ref.read(appwriteOfflineModeProvider)) {
    Logger::bootstrap().info(QStringLiteral("Offline mode: returning stub Appwrite client"));
    co_return AppwriteClient{};
  }
  auto connector = ref.read(appwriteConnectorProvider);
  auto store = ref.read(secureStorageProvider);
  AppwriteConnectHints hints;
  hints.failed = ref.read(appwriteFailedEndpointProvider);
  try {
    hints.preferred = store->read(QString::fromLatin1(kLastActiveEndpointKey));
  } catch (const std::exception& e) {
    Logger::bootstrap().warning(
        QStringLiteral("Secure store read failed: no preferred endpoint (%1)")
            .arg(QString::fromUtf8(e.what())));
  }
  if (hints.preferred && hints.preferred == hints.failed) hints.preferred.reset();
  std::shared_ptr<AppwriteHealthMonitor> monitor;
  if (connector->monitored()) monitor = ref.read(appwriteHealthMonitorProvider);
  ref.notifier(appwriteConnectStagesProvider).reset();
  // Stages are told while this build is current; a newer attempt (or the container's end) wins.
  AppwriteStageReport report = [ref](AppwriteConnectStage stage,
                                     AppwriteStageStatus status) mutable {
    if (ref.mounted()) ref.notifier(appwriteConnectStagesProvider).set(stage, status);
  };
  std::optional<AppwriteClient> client;
  std::exception_ptr failure;
  try {
    client = co_await connector->connectWith(report, hints);
  } catch (...) {
    failure = std::current_exception();
  }
  if (ref.mounted()) {
    auto& stages = ref.notifier(appwriteConnectStagesProvider);
    for (const auto& [stage, status] : AppwriteConnectStages(stages.state()))
      if (status == AppwriteStageStatus::pending) stages.set(stage, AppwriteStageStatus::skipped);
  }
  if (failure) std::rethrow_exception(failure);
  if (!ref.mounted()) co_return *client;  // superseded: the newer build records its own outcome
  try {
    store->write(QString::fromLatin1(kLastActiveEndpointKey), client->endpoint());
  } catch (const std::exception& e) {
    Logger::bootstrap().warning(
        QStringLiteral("Secure store write failed: last active endpoint not saved (%1)")
            .arg(QString::fromUtf8(e.what())));
  }
  ref.notifier(appwriteFailedEndpointProvider).set(std::nullopt);
  if (monitor) monitor->start();
  co_return *client;
}

}  // namespace velmorin
