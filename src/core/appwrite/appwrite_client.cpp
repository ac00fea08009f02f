#include "core/appwrite/appwrite_client.h"

#include "core/appwrite/appwrite_exception.h"
#include "core/async/timeout.h"

#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"
#include "core/logger/logger.h"

#include <optional>

#include "build_settings.h"

namespace velmorin {

int appwriteConnectStagePosition(AppwriteConnectStage stage) { return static_cast<int>(stage); }

QString appwriteStageStatusName(AppwriteStageStatus status) {
  switch (status) {
    case AppwriteStageStatus::pending: return QStringLiteral("pending");
    case AppwriteStageStatus::running: return QStringLiteral("running");
    case AppwriteStageStatus::success: return QStringLiteral("success");
    case AppwriteStageStatus::failed: return QStringLiteral("failed");
    case AppwriteStageStatus::skipped: return QStringLiteral("skipped");
  }
  return {};
}

QString AppwriteConnectStageTitle::title(AppwriteConnectStage stage, const Translations& t) {
  switch (stage) {
    case AppwriteConnectStage::ip: return t.bootstrap().stages().direct();
    case AppwriteConnectStage::cdn: return t.bootstrap().stages().backup();
    case AppwriteConnectStage::api: return t.bootstrap().stages().alternative();
  }
  return {};
}

QString AppwriteConnectStageTitle::title(AppwriteConnectStage stage) { return title(stage, bootT()); }

AppwriteConnectStages allStagesPending() {
  AppwriteConnectStages stages;
  for (const auto stage : kAppwriteConnectStages) stages[stage] = AppwriteStageStatus::pending;
  return stages;
}

void AppwriteConnectStagesNotifier::set(AppwriteConnectStage stage, AppwriteStageStatus status) {
  AppwriteConnectStages next = state();
  next[stage] = status;
  Logger::bootstrap().info(QStringLiteral("Подключение к БД: этап %1/3 «%2» → %3")
                               .arg(appwriteConnectStagePosition(stage) + 1)
                               .arg(AppwriteConnectStageTitle::title(stage), appwriteStageStatusName(status)));
  setState(std::move(next));
}

QCoro::Task<AppwriteClient> UnavailableAppwriteConnector::connect(AppwriteConnectStagesNotifier& stages) {
  for (const auto stage : kAppwriteConnectStages) {
    stages.set(stage, AppwriteStageStatus::running);
    stages.set(stage, AppwriteStageStatus::failed);
  }
  throw AppwriteConnectionException(bootT().bootstrap().errors().connectionFailed());
  co_return AppwriteClient{};
}

ScriptedAppwriteConnector::ScriptedAppwriteConnector(Clock& clock, std::vector<Step> script,
                                                     Outcome outcome, Millis outcomeAfter)
    : clock_(clock), script_(std::move(script)), outcome_(outcome), outcomeAfter_(outcomeAfter) {}

QCoro::Task<AppwriteClient> ScriptedAppwriteConnector::connect(AppwriteConnectStagesNotifier& stages) {
  ++*attempts_;
  // The connector may be replaced while an attempt runs; keep what the attempt needs.
  Clock& clock = clock_;
  const auto script = script_;
  const Outcome outcome = outcome_;
  const Millis outcomeAfter = outcomeAfter_;
  for (const Step& step : script) {
    co_await clock.sleep(step.after);
    stages.set(step.stage, step.status);
  }
  if (outcome == Outcome::hang) {
    Completer<AppwriteClient> never;
    co_return co_await never.future();
  }
  co_await clock.sleep(outcomeAfter);
  if (outcome == Outcome::fail)
    throw AppwriteConnectionException(bootT().bootstrap().errors().connectionFailed());
  co_return AppwriteClient(AppwriteClientConfig{.endpoint = QStringLiteral("scripted")});
}

namespace {

QStringList endpointsOf(const char* joined) {
  QStringList endpoints;
  for (const QString& host : QString::fromUtf8(joined).split(QLatin1Char(','), Qt::SkipEmptyParts))
    endpoints << QStringLiteral("https://") + host.trimmed() + QStringLiteral("/v1");
  return endpoints;
}

// The answers that show the backend is there: a user, or a refusal of the missing session.
bool answersLikeBackend(const AppwriteException& e) {
  return e.code() == 400 || e.code() == 401 || e.code() == 404 || e.type() == QStringLiteral("user_not_found");
}

}  // namespace

EndpointListConnector::EndpointListConnector()
    : EndpointListConnector(
          {{AppwriteConnectStage::ip, endpointsOf(settings::kBackendIpEndpoints)},
           {AppwriteConnectStage::cdn, endpointsOf(settings::kBackendCdnHosts)},
           {AppwriteConnectStage::api, {}}},
          AppwriteClientConfig{.tlsHostName = QString::fromUtf8(settings::kBackendTlsHostName)}) {}

EndpointListConnector::EndpointListConnector(std::vector<Stage> stages, AppwriteClientConfig base, Clock& clock)
    : stages_(std::move(stages)), base_(std::move(base)), clock_(clock) {}

QCoro::Task<AppwriteClient> EndpointListConnector::connect(AppwriteConnectStagesNotifier& stages) {
  const auto plan = stages_;
  const AppwriteClientConfig base = base_;
  Clock& clock = clock_;
  for (const Stage& stage : plan) {
    stages.set(stage.stage, AppwriteStageStatus::running);
    for (const QString& endpoint : stage.endpoints) {
      AppwriteClientConfig config = base;
      config.endpoint = endpoint;
      AppwriteClient client(config);
      bool accepted = false;
      try {
        auto probe = client.call(QByteArrayLiteral("GET"), QStringLiteral("/account"));
        (void)co_await withTimeout(std::move(probe), kProbeLimit, clock);
        accepted = true;
      } catch (const AppwriteException& e) {
        accepted = answersLikeBackend(e);
        if (!accepted)
          Logger::bootstrap().warning(QStringLiteral("%1: ошибка (%2)").arg(endpoint, e.message()));
      } catch (const std::exception& e) {
        Logger::bootstrap().warning(QStringLiteral("%1: ошибка (%2)").arg(endpoint, QString::fromUtf8(e.what())));
      }
      if (accepted) {
        stages.set(stage.stage, AppwriteStageStatus::success);
        co_return client;
      }
    }
    stages.set(stage.stage, AppwriteStageStatus::failed);
  }
  throw AppwriteConnectionException(bootT().bootstrap().errors().connectionFailed());
}

QCoro::Task<AppwriteClient> buildAppwriteClient(Ref ref) {
  if (ref.watch(appwriteOfflineModeProvider)) {
    Logger::bootstrap().info(QStringLiteral("Offline mode: returning stub Appwrite client"));
    co_return AppwriteClient{};
  }
  auto connector = ref.read(appwriteConnectorProvider);
  auto& stages = ref.notifier(appwriteConnectStagesProvider);
  stages.reset();
  // The stage holder is kept for the run, so it outlives this attempt.
  std::optional<AppwriteClient> client;
  std::exception_ptr failure;
  try {
    client = co_await connector->connect(stages);
  } catch (...) {
    failure = std::current_exception();
  }
  for (const auto& [stage, status] : AppwriteConnectStages(stages.state()))
    if (status == AppwriteStageStatus::pending) stages.set(stage, AppwriteStageStatus::skipped);
  if (failure) std::rethrow_exception(failure);
  co_return *client;
}

}  // namespace velmorin
