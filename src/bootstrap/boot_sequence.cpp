#include "bootstrap/boot_sequence.h"

#include "bootstrap/boot_rows.h"
#include "bootstrap/bootstrap_gate.h"
#include "bootstrap/readable_error.h"
#include "core/app_info/app_info_provider.h"
#include "core/appwrite/appwrite_client.h"
#include "core/async/completer.h"
#include "core/async/fire_and_forget.h"
#include "core/async/next_turn.h"
#include "core/async/timeout.h"
#include "core/directories/app_directories_provider.h"
#include "core/logger/logger.h"
#include "core/logger/logger_controller.h"
#include "core/preferences/preferences.h"
#include "core/preferences/preferences_migration.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/connection/data/connection_repository.h"
#include "features/connection/data/tun_leftovers.h"
#include "features/connection/notifier/option_change_reconnect.h"
#include "features/desktop/notifier/auto_start_notifier.h"
#include "features/desktop/notifier/system_tray_notifier.h"
#include "features/desktop/notifier/window_notifier.h"
#include "features/log/data/log_path_resolver.h"
#include "features/log/data/log_repository.h"
#include "features/rule_sets/data/bundled_rule_sets_service_provider.h"
#include "features/shortcut/data/deep_link_service.h"
#include "features/shortcut/notifier/deep_link_listener.h"
#include "singbox/service/singbox_service_provider.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin {
namespace {

using Operation = std::function<QCoro::Task<>()>;

/// The stack an error carries (a failure's own), else where it was caught.
StackTrace stackOf(const AnyError& error) {
  const Failure* failure = error.as<Failure>();
  const UnexpectedFailure* unexpected = failure ? failure->unexpected() : nullptr;
  return unexpected && !unexpected->stackTrace.isEmpty() ? unexpected->stackTrace
                                                         : StackTrace::current();
}

/// Awaits an async provider's value, dropping it.
template <typename P>
Operation awaitValue(ProviderContainer& container, const P& provider) {
  return [&container, &provider]() -> QCoro::Task<> {
    return [](ProviderContainer* c, const P* p) -> QCoro::Task<> {
      auto value = c->future(*p);
      co_await value;
    }(&container, &provider);
  };
}

/// One run of the steps. Lives until the last step ended, shared by its coroutines.
class BootSequence : public std::enable_shared_from_this<BootSequence> {
 public:
  explicit BootSequence(BootstrapGate& gate)
      : gate_(&gate),
        container_(gate.container()),
        clock_(*container_.read(clockProvider)),
        started_(clock_.now()) {}

  QCoro::Task<> perform();

 private:
  bool alive() const { return !gate_.isNull(); }

  /// Runs `operation` on the next row: running, pause, run; done, or the user's decision.
  QCoro::Task<> step(Operation operation);
  /// Runs `operation` (within `limit` when given) and logs its time, or its failure before
  /// rethrowing it.
  QCoro::Task<> init(QString name, Operation operation, std::optional<Millis> limit = std::nullopt);
  /// init() whose failure is only logged.
  QCoro::Task<> safeInit(QString name, Operation operation,
                         std::optional<Millis> limit = std::nullopt);

  QCoro::Task<> openWindow();
  QCoro::Task<> initDeepLinks();
  QCoro::Task<> loadAppInfo();
  QCoro::Task<> migratePreferences();
  QCoro::Task<> initEngine();
  static QCoro::Task<> raiseLogLevel();
  /// The last step: logs the time since the start, then a short pause.
  QCoro::Task<> finish();
  void attachFileLog();
  void startUpdateCheck();
  qint64 elapsedMs() const {
    return std::chrono::duration_cast<Millis>(clock_.now() - started_).count();
  }

  QPointer<BootstrapGate> gate_;
  ProviderContainer& container_;
  Clock& clock_;
  std::chrono::steady_clock::time_point started_;
  int nextRow_ = kFirstInitStepRow;
  std::optional<AppInfoEntity> appInfo_;
};

QCoro::Task<> BootSequence::init(QString name, Operation operation, std::optional<Millis> limit) {
  const auto start = clock_.now();
  try {
    QCoro::Task<> work = operation();
    if (limit) {
      QCoro::Task<> bounded = withTimeout(std::move(work), *limit, clock_);
      co_await bounded;
    } else {
      co_await work;
    }
  } catch (...) {
    const AnyError error = AnyError::current();
    Logger::bootstrap().error(QStringLiteral("[%1] failed").arg(name), error, stackOf(error));
    throw;
  }
  const auto elapsed = std::chrono::duration_cast<Millis>(clock_.now() - start).count();
  Logger::bootstrap().debug(QStringLiteral("[%1] %2ms").arg(name).arg(elapsed));
}

QCoro::Task<> BootSequence::safeInit(QString name, Operation operation,
                                     std::optional<Millis> limit) {
  try {
    QCoro::Task<> running = init(std::move(name), std::move(operation), limit);
    co_await running;
  } catch (...) {
    // logged by init
  }
}

QCoro::Task<> BootSequence::step(Operation operation) {
  const int index = nextRow_++;
  for (;;) {
    if (!alive()) co_return;
    gate_->steps().set(index, StepStatus::running);
    co_await clock_.sleep(kStepPause);
    std::exception_ptr failure;
    try {
      QCoro::Task<> work = operation();
      co_await work;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!alive()) co_return;
    if (!failure) {
      gate_->steps().set(index, StepStatus::done);
      co_return;
    }
    gate_->steps().set(index, StepStatus::failed);
    const QString text = readableError(failure);
    bool retry = false;
    if (gate_->phase() == BootPhase::done) {
      // The application is already shown ("Launch as is"): no screen can ask any more.
      Logger::bootstrap().warning(QStringLiteral("Step \"%1\" failed after launch → skipped: %2")
                                      .arg(gate_->steps().label(index), text));
    } else {
      QCoro::Task<bool> question = gate_->onStepError(index, text);
      const bool answer = co_await question;
      retry = answer;
      // The answer comes from inside a button's action (or "Launch as is", which goes on
      // marking rows after answering): act on it once that action has finished.
      QCoro::Task<> later = nextTurn();
      co_await later;
    }
    if (!alive()) co_return;
    const QString label = gate_->steps().label(index);
    if (!retry) {
      gate_->steps().set(index, StepStatus::skipped);
      gate_->report().add(text, index, label, IssueType::skipped);
      co_return;
    }
    // Russian on purpose, the same in every interface language, as the report's other messages.
    gate_->report().add(QStringLiteral("Повтор после ошибки: ") + text, index, label,
                        IssueType::warning);
  }
}

QCoro::Task<> BootSequence::openWindow() {
  ProviderContainer* c = &container_;
  QCoro::Task<> setUp = safeInit(QStringLiteral("window"), awaitValue(*c, windowNotifierProvider));
  co_await setUp;
  QCoro::Task<> open = safeInit(QStringLiteral("open window"),
                                [c] { return c->notifier(windowNotifierProvider).open(); });
  co_await open;
}

QCoro::Task<> BootSequence::initDeepLinks() {
  const std::shared_ptr<DeepLinkService> service = container_.read(deepLinkServiceProvider);
  co_await service->init();
  container_.read(deepLinkListenerProvider);
}

QCoro::Task<> BootSequence::loadAppInfo() {
  auto loading = container_.future(appInfoProvider);
  AppInfoEntity info = co_await loading;
  appInfo_ = std::move(info);
}

QCoro::Task<> BootSequence::migratePreferences() {
  const std::shared_ptr<PreferenceStore> store =
      container_.read(sharedPreferencesProvider).requireValue();
  try {
    PreferencesMigration migration(store);
    co_await migration.migrate();
  } catch (...) {
    const AnyError error = AnyError::current();
    Logger::bootstrap().error(QStringLiteral("migration failed"), error, stackOf(error));
    throw;
  }
}

QCoro::Task<> BootSequence::initEngine() {
  const std::shared_ptr<SingboxService> engine = container_.read(singboxServiceProvider);
  co_await engine->init();
  // Before the connection is used: the working files and the routes a killed run (in TUN mode)
  // left go (the marker lives in the working folder; without directories there is none to find).
  const AsyncValue<Directories> directories = container_.read(appDirectoriesProvider);
  if (const Directories* d = directories.valueOrNull()) {
    removeEngineWorkingFiles(d->tempDir);
    QCoro::Task<> leftovers = removeTunLeftovers(engine, d->workingDir);
    co_await leftovers;
  }
}

void BootSequence::attachFileLog() {
  try {
    LoggerController::init(container_.read(logPathResolverProvider).appFile());
  } catch (...) {
    Logger::bootstrap().warning(QStringLiteral("LoggerController.init skipped: ") +
                                AnyError::current().toString());
  }
}

void BootSequence::startUpdateCheck() {
  try {
    const bool automatic = container_.read(Preferences::autoCheckForUpdates);
    const bool offline = container_.read(appwriteOfflineModeProvider);
    if (!offline && automatic)
      fireAndForget(container_.notifier(appUpdateNotifierProvider).check());
  } catch (...) {
    Logger::bootstrap().warning(QStringLiteral("Update check skipped: ") +
                                AnyError::current().toString());
  }
}

QCoro::Task<> BootSequence::perform() {
  // The operations hold `self`, which keeps this sequence alive while they run.
  const std::shared_ptr<BootSequence> self = shared_from_this();
  ProviderContainer* c = &container_;
  const auto asks = [self](QString name, Operation operation) -> Operation {
    return [self, name, operation] { return self->init(name, operation); };
  };
  const auto safe = [self](QString name, Operation operation,
                           std::optional<Millis> limit) -> Operation {
    return [self, name, operation, limit] { return self->safeInit(name, operation, limit); };
  };
  struct Entry {
    Operation operation;
    /// Runs after the step, on no row.
    std::function<void()> after;
  };
  const std::vector<Entry> steps{
      {[self] { return self->openWindow(); }, {}},
      {asks(QStringLiteral("directories"), awaitValue(*c, appDirectoriesProvider)),
       [self] { self->attachFileLog(); }},
      {safe(QStringLiteral("bundled rule-sets"), awaitValue(*c, bundledRuleSetsServiceProvider),
            kRuleSetsLimit),
       {}},
      {asks(QStringLiteral("deep link"), [self] { return self->initDeepLinks(); }), {}},
      {asks(QStringLiteral("app info"), [self] { return self->loadAppInfo(); }), {}},
      {asks(QStringLiteral("preferences"), awaitValue(*c, sharedPreferencesProvider)), {}},
      {asks(QStringLiteral("migration"), [self] { return self->migratePreferences(); }), {}},
      {asks(QStringLiteral("autostart"), awaitValue(*c, autoStartNotifierProvider)), {}},
      {asks(QStringLiteral("logs"), awaitValue(*c, logRepositoryProvider)), {}},
      {asks(QStringLiteral("logger"), &BootSequence::raiseLogLevel),
       [self] {
         Logger::bootstrap().info(QStringLiteral("appInfo: ") + (self->appInfo_
                                                                     ? self->appInfo_->toString()
                                                                     : QStringLiteral("n/a")));
       }},
      // From here on the connection follows option changes, with or without a page shown.
      {asks(QStringLiteral("sing-box"), [self] { return self->initEngine(); }),
       [c] { c->read(optionChangeReconnectProvider); }},
      {safe(QStringLiteral("system tray"), awaitValue(*c, systemTrayNotifierProvider), kTrayLimit),
       {}},
      {[self] { return self->finish(); }, {}},
  };
  for (const Entry& entry : steps) {
    QCoro::Task<> running = step(entry.operation);
    co_await running;
    if (!alive()) co_return;
    if (entry.after) entry.after();
  }
  startUpdateCheck();
}

QCoro::Task<> BootSequence::raiseLogLevel() {
  LoggerController::postInit();
  co_return;
}

QCoro::Task<> BootSequence::finish() {
  Logger::bootstrap().info(QStringLiteral("bootstrap [%1ms]").arg(elapsedMs()));
  co_await clock_.sleep(kFinalPause);
}

QCoro::Task<> runSequence(QPointer<BootstrapGate> gate) {
  std::exception_ptr failure;
  try {
    QCoro::Task<> steps = performMainBootstrap(*gate);
    co_await steps;
  } catch (...) {
    failure = std::current_exception();
  }
  if (gate.isNull()) co_return;
  if (failure)
    gate->failBooting(readableError(failure));
  else
    gate->completeBooting();
}

}  // namespace

QCoro::Task<> performMainBootstrap(BootstrapGate& gate) {
  // Not a coroutine (its frame would hold a type of this file's anonymous namespace): the run
  // starts at once and keeps its sequence alive itself.
  return std::make_shared<BootSequence>(gate)->perform();
}

void runMainBootstrap(BootstrapGate& gate) {
  fireAndForget(runSequence(QPointer<BootstrapGate>(&gate)));  // reports through the gate
}

}  // namespace velmorin
