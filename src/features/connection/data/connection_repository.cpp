#include "features/connection/data/connection_repository.h"

#include "core/async/fire_and_forget.h"
#include "core/async/timeout.h"
#include "core/directories/private_files.h"
#include "core/platform/system_proxy_owner.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/data/tun_leftovers.h"
#include "features/rule_sets/data/bundled_rule_sets_service.h"
#include "singbox/model/singbox_status.h"
#include "singbox/service/singbox_service.h"

#include <QFile>

namespace velmorin {
namespace {

using namespace std::chrono_literals;

constexpr Millis kRuleSetsWait = 5s;

// The engine's working files, in the private temporary folder: the configuration as given and
// as patched for the engine. Both hold server credentials in the clear.
const QString kTempConfigName = QStringLiteral("temp_config.json");
const QString kPatchedConfigName = QStringLiteral("temp_config_full.json");

// Not coroutines: lambdas with captures are made outside any coroutine frame.
QCoro::Task<> writeOnWorker(WorkerPool& pool, QString path, QByteArray bytes, bool durable) {
  return pool.run([path = std::move(path), bytes = std::move(bytes), durable] {
    if (durable)
      writePrivateFileAtomically(path, bytes);
    else
      writePrivateWorkingFile(path, bytes);
  });
}

ConnectionFailure failureOfAlert(SingboxAlert alert, const std::optional<QString>& message) {
  switch (alert) {
    case SingboxAlert::emptyConfiguration:
      return ConnectionFailure::invalidConfig(message);
    case SingboxAlert::requestNotificationPermission:
      return ConnectionFailure::missingNotificationPermission(message);
    case SingboxAlert::requestVPNPermission:
      return ConnectionFailure::missingVpnPermission(message);
    case SingboxAlert::startCommandServer:
    case SingboxAlert::createService:
    case SingboxAlert::startService:
      break;
  }
  return message ? ConnectionFailure::unexpected(*message)
                 : ConnectionFailure::unexpected(std::nullopt, StackTrace());
}

}  // namespace

ConnectionStatus toConnectionStatus(const SingboxStatus& status) {
  switch (status.kind()) {
    case SingboxStatus::Kind::starting:
      return ConnectionStatus::connecting();
    case SingboxStatus::Kind::started:
      return ConnectionStatus::connected();
    case SingboxStatus::Kind::stopping:
      return ConnectionStatus::disconnecting();
    case SingboxStatus::Kind::stopped:
      break;
  }
  if (!status.alert()) return ConnectionStatus::disconnected();
  return ConnectionStatus::disconnected(failureOfAlert(*status.alert(), status.message()));
}

ConnectionRepositoryImpl::ConnectionRepositoryImpl(
    Directories directories, std::shared_ptr<SingboxService> singboxService,
    std::shared_ptr<ConnectionPlatformSource> platformSource, RuleSetsServiceGetter ruleSetsService,
    Clock& clock, std::shared_ptr<SystemProxyOwner> systemProxy)
    : directories_(std::move(directories)),
      singbox_(std::move(singboxService)),
      platform_(std::move(platformSource)),
      ruleSetsService_(std::move(ruleSetsService)),
      clock_(clock),
      configPaths_(directories_.workingDir),
      systemProxy_(std::move(systemProxy)) {}

ConnectionRepositoryImpl::~ConnectionRepositoryImpl() = default;

void removeEngineWorkingFiles(const QDir& tempDir) {
  for (const QString& name : {kTempConfigName, kPatchedConfigName}) {
    if (QFile::exists(tempDir.filePath(name)) && QFile::remove(tempDir.filePath(name)))
      Logger::forType(typeid(ConnectionRepositoryImpl))
          .info(QStringLiteral("Working file a killed run left removed: ") + name);
  }
}

QString ConnectionRepositoryImpl::tempConfigFile() const {
  return directories_.tempDir.filePath(kTempConfigName);
}

QString ConnectionRepositoryImpl::patchedConfigFile() const {
  return directories_.tempDir.filePath(kPatchedConfigName);
}

// --- the two procedures -------------------------------------------------------------------------

ResultTask<ConnectionFailure, Unit> ConnectionRepositoryImpl::connect(
    const QString& configContent, const SingboxConfigOption& options, bool disableMemoryLimit) {
  logger().info(QStringLiteral("Connect method called"));
  auto self = shared_from_this();
  return TaskExceptionHandler::handleExceptions(
      ResultTask<ConnectionFailure, Unit>([self, configContent, options, disableMemoryLimit] {
        return self->procedures_.run([self, configContent, options, disableMemoryLimit] {
          return self->runConnect(configContent, options, disableMemoryLimit);
        });
      }),
      [self](const AnyError& error, const StackTrace& stackTrace) {
        self->logger().error(QStringLiteral("An error occurred in the connect method"), error,
                             stackTrace);
        return ConnectionFailure::unexpected(error, stackTrace);
      });
}

ResultTask<ConnectionFailure, Unit> ConnectionRepositoryImpl::disconnect() { return stop(false); }

ResultTask<ConnectionFailure, Unit> ConnectionRepositoryImpl::disconnectToReconnect() {
  return stop(true);
}

ResultTask<ConnectionFailure, Unit> ConnectionRepositoryImpl::stop(bool reconnecting) {
  logger().info(QStringLiteral("Disconnect method called"));
  auto self = shared_from_this();
  return TaskExceptionHandler::handleExceptions(
      ResultTask<ConnectionFailure, Unit>([self, reconnecting] {
        return self->procedures_.run(
            [self, reconnecting] { return self->runDisconnect(reconnecting); });
      }),
      [self](const AnyError& error, const StackTrace& stackTrace) {
        self->logger().error(QStringLiteral("An error occurred in the disconnect method"), error,
                             stackTrace);
        return ConnectionFailure::unexpected(error, stackTrace);
      });
}

QCoro::Task<Result<ConnectionFailure, Unit>> ConnectionRepositoryImpl::runConnect(
    QString configContent, SingboxConfigOption options, bool disableMemoryLimit) {
  Outcome outcome =
      co_await runStart(std::move(configContent), std::move(options), disableMemoryLimit);
  // The run a reconnect held the desktop's proxy for does not come.
  if (outcome.isLeft() && holdSystemProxy_) co_await releaseSystemProxy();
  co_return outcome;
}

QCoro::Task<Result<ConnectionFailure, Unit>> ConnectionRepositoryImpl::runStart(
    QString configContent, SingboxConfigOption options, bool disableMemoryLimit) {
  logger().info(QStringLiteral("Config options received: ") + options.formatMasked() +
                QStringLiteral("\nMemory Limit: ") +
                (disableMemoryLimit ? QStringLiteral("false") : QStringLiteral("true")));

  logger().debug(QStringLiteral("Step 2: Checking TUN mode privileges..."));
  if (!options.enableTun) {
    logger().debug(QStringLiteral("TUN mode is disabled, skipping privilege check"));
  } else {
    logger().info(QStringLiteral("TUN mode enabled, checking for privileges..."));
    const bool privileged = co_await platform_->checkPrivilege();
    if (!privileged) {
      logger().warning(QStringLiteral("Missing privileges for TUN mode"));
      co_return Left{ConnectionFailure::missingPrivilege()};
    }
    logger().info(QStringLiteral("TUN privileges are granted"));
  }

  logger().debug(QStringLiteral("Step 3: Setting up singbox instance..."));
  const auto setUp = co_await guardedSetup().run();
  if (setUp.isLeft()) co_return setUp;

  logger().debug(QStringLiteral("Step 4: Applying config options to singbox..."));
  const auto applied = co_await applyConfigOption(options).run();
  if (applied.isLeft()) co_return applied;
  logger().info(QStringLiteral("Config options applied successfully"));

  logger().debug(QStringLiteral("Encrypting config content for persistent storage..."));
  const QString encrypted = encryption_.encrypt(configContent);
  const QString activeConfig = configPaths_.activeConfigFile();
  logger().info(QStringLiteral("Writing encrypted config to: ") + activeConfig);
  // The kept copy goes to the disk while the engine's working files are made; the engine starts
  // once both are there. Neither task throws, so both are always awaited.
  auto stored = storeConfig(activeConfig, encrypted,
                            QStringLiteral("Failed to write encrypted config"), true);
  const auto prepared = co_await prepareStart(configContent, options);
  const auto storeFailed = co_await std::move(stored);
  if (storeFailed) co_return Left{*storeFailed};
  logger().debug(QStringLiteral("Encrypted config written successfully"));
  if (prepared.isLeft()) co_return Left{prepared.left()};
  const QString startFile = prepared.right();

  logger().info(QStringLiteral("Step 5: Starting singbox service..."));
  const auto started = co_await singbox_->start(startFile, disableMemoryLimit).run();
  if (started.isLeft()) {
    logger().error(QStringLiteral("Failed to start singbox"), AnyError::of(started.left()));
    co_return Left{ConnectionFailure::unexpected(started.left())};
  }
  logger().info(QStringLiteral("Connect method finished successfully, service is starting."));
  co_return Right{Unit{}};
}

QCoro::Task<Result<ConnectionFailure, Unit>> ConnectionRepositoryImpl::runDisconnect(
    bool reconnecting) {
  // The engine runs on the options of the last connect (none: it was never started here).
  logger().debug(QStringLiteral("Checking TUN mode privileges before disconnect..."));
  if (!snapshot_ || !snapshot_->enableTun) {
    logger().debug(QStringLiteral("TUN mode is disabled, skipping privilege check"));
  } else {
    logger().info(QStringLiteral("TUN mode is enabled, checking privileges..."));
    const bool privileged = co_await platform_->checkPrivilege();
    if (!privileged)
      logger().warning(
          QStringLiteral("Missing privileges for tun mode, but proceeding with disconnect"));
    else
      logger().info(QStringLiteral("TUN privileges are present"));
  }

  if (systemProxy_ && reconnecting) {
    // Held from before the engine's stop on, until the next run is up; a connect that never
    // comes ends the hold after a while.
    holdSystemProxy_ = true;
    runAfterHold_ = false;
    std::weak_ptr<ConnectionRepositoryImpl> weak = weak_from_this();
    holdEnd_ = clock_.singleShot(kReconnectHold, [weak] {
      const auto self = weak.lock();
      if (!self || !self->holdSystemProxy_) return;
      self->holdSystemProxy_ = false;  // the timer is not cancelled from its own callback
      fireAndForget(self->systemProxy_->release());
    });
  }
  logger().info(QStringLiteral("Stopping singbox service..."));
  const auto stopped = co_await singbox_->stop().run();
  if (stopped.isLeft()) {
    logger().error(QStringLiteral("Failed to stop singbox"), AnyError::of(stopped.left()));
    co_return Left{ConnectionFailure::unexpected(stopped.left())};
  }
  logger().info(QStringLiteral("Singbox stopped successfully"));
  if (systemProxy_ && !reconnecting) co_await releaseSystemProxy();

  deleteTempFile(tempConfigFile());
  deleteTempFile(patchedConfigFile());
  QFile::remove(tunRunMarker(directories_.workingDir));
  logger().info(QStringLiteral("Disconnect method finished successfully"));
  co_return Right{Unit{}};
}

QCoro::Task<Result<ConnectionFailure, QString>> ConnectionRepositoryImpl::prepareStart(
    QString configContent, SingboxConfigOption options) {
  const QString plainFile = tempConfigFile();
  const auto tempFailed = co_await storeConfig(
      plainFile, configContent, QStringLiteral("Failed to write temporary config file"), false);
  if (tempFailed) co_return Left{*tempFailed};
  logger().debug(QStringLiteral("Temporary config file created successfully"));

  logger().debug(QStringLiteral("Step 4.5: Localizing remote rule-sets (if bundled)..."));
  const QString startFile = co_await localizeRuleSets(plainFile, options);

  if (options.enableTun) {
    // Until the engine stops, a killed client leaves routes behind: the next run looks for this.
    const auto markFailed =
        co_await storeConfig(tunRunMarker(directories_.workingDir), QString(),
                             QStringLiteral("Failed to write the TUN marker"), true);
    if (markFailed) co_return Left{*markFailed};
  }
  co_return Right{startFile};
}

// --- the steps ----------------------------------------------------------------------------------

ResultTask<ConnectionFailure, Unit> ConnectionRepositoryImpl::setup() {
  // In turn with the connects and disconnects: a set-up asked for ahead of a connect (the engine
  // loads while the user is about to connect) is over before that connect runs, which skips it.
  auto self = shared_from_this();
  ResultTask<ConnectionFailure, Unit> setUp = guardedSetup();
  return ResultTask<ConnectionFailure, Unit>(
      [self, setUp] { return self->procedures_.run([setUp] { return setUp.run(); }); });
}

ResultTask<ConnectionFailure, Unit> ConnectionRepositoryImpl::guardedSetup() {
  auto self = shared_from_this();
  return exceptionHandler([self] { return self->runSetup(); },
                          [self](const AnyError& error, const StackTrace& stackTrace) {
                            self->logger().error(
                                QStringLiteral("Unexpected error during singbox setup"), error,
                                stackTrace);
                            return ConnectionFailure::unexpected(error, stackTrace);
                          });
}

QCoro::Task<Result<ConnectionFailure, Unit>> ConnectionRepositoryImpl::runSetup() {
  if (setupDone_) {
    logger().debug(QStringLiteral("Singbox already initialized, skipping setup"));
    co_return Right{Unit{}};
  }
  logger().info(QStringLiteral("Setting up singbox..."));
  const auto result = co_await singbox_->setup(directories_, false).run();
  if (result.isLeft()) {
    logger().error(QStringLiteral("Singbox setup failed"), AnyError::of(result.left()));
    co_return Left{ConnectionFailure::unexpected(result.left())};
  }
  setupDone_ = true;
  logger().info(QStringLiteral("Singbox setup successful"));
  followStatusForSystemProxy();
  co_return Right{Unit{}};
}

ResultTask<ConnectionFailure, Unit> ConnectionRepositoryImpl::applyConfigOption(
    const SingboxConfigOption& options) {
  auto self = shared_from_this();
  return exceptionHandler([self, options] { return self->runApplyConfigOption(options); },
                          [](const AnyError& error, const StackTrace& stackTrace) {
                            return ConnectionFailure::unexpected(error, stackTrace);
                          });
}

QCoro::Task<Result<ConnectionFailure, Unit>> ConnectionRepositoryImpl::runApplyConfigOption(
    SingboxConfigOption options) {
  snapshot_ = options;
  const auto sent = co_await singbox_->changeOptions(options.toJsonText()).run();
  if (sent.isLeft()) co_return Left{ConnectionFailure::invalidConfigOption(sent.left())};
  co_return Right{Unit{}};
}

QCoro::Task<QString> ConnectionRepositoryImpl::localizeRuleSets(QString plainFile,
                                                                SingboxConfigOption options) {
  try {
    const std::shared_ptr<BundledRuleSetsService> service =
        co_await withTimeout(ruleSetsService_(), kRuleSetsWait, clock_);
    if (service->isEmpty()) co_return plainFile;

    QString fullConfig;
    const auto generated = co_await singbox_->generateFullConfigByPath(plainFile).run();
    if (generated.isLeft())
      logger().warning(QStringLiteral("rule-set localization: generate config failed: ") +
                       generated.left());
    else
      fullConfig = generated.right();
    if (fullConfig.isEmpty()) co_return plainFile;

    const std::optional<QString> patched = service->patchConfig(fullConfig);
    if (!patched) {
      logger().debug(QStringLiteral("rule-set localization: nothing to replace"));
      co_return plainFile;
    }
    const QString patchedFile = patchedConfigFile();
    co_await writeFile(patchedFile, *patched, false);

    options.executeConfigAsIs = true;
    const auto sent = co_await singbox_->changeOptions(options.toJsonText()).run();
    if (sent.isRight()) {
      logger().info(QStringLiteral("using bundled rule-sets: ") + patchedFile);
      co_return patchedFile;
    }
    logger().warning(QStringLiteral("rule-set localization: changeOptions failed, skipping"));
  } catch (...) {
    logger().warning(QStringLiteral("rule-set localization skipped"), AnyError::current(),
                     StackTrace::current());
  }
  co_return plainFile;
}

// --- files --------------------------------------------------------------------------------------

QCoro::Task<> ConnectionRepositoryImpl::writeFile(const QString& path, const QString& text,
                                                  bool durable) {
  return writeOnWorker(files_, path, text.toUtf8(), durable);
}

QCoro::Task<std::optional<ConnectionFailure>> ConnectionRepositoryImpl::storeConfig(
    QString path, QString text, QString failureMessage, bool durable) {
  try {
    co_await writeFile(path, text, durable);
  } catch (...) {
    const AnyError error = AnyError::current();
    const StackTrace trace = StackTrace::current();
    logger().error(failureMessage, error, trace);
    co_return ConnectionFailure::unexpected(error, trace);
  }
  co_return std::nullopt;
}

void ConnectionRepositoryImpl::deleteTempFile(const QString& path) {
  if (!QFile::exists(path)) return;
  QFile file(path);
  if (file.remove()) {
    logger().info(QStringLiteral("Temporary config file deleted: ") + path);
    return;
  }
  logger().warning(QStringLiteral("Could not delete temp config file on disconnect"),
                   AnyError::of(std::runtime_error(file.errorString().toStdString())),
                   StackTrace::current());
}

// --- status -------------------------------------------------------------------------------------

std::optional<DesktopProxyTarget> ConnectionRepositoryImpl::systemProxyTarget() const {
  // The options the engine was started on; TUN and plain proxy modes leave the desktop alone.
  if (!snapshot_ || !snapshot_->setSystemProxy || snapshot_->enableTun) return std::nullopt;
  return DesktopProxyTarget{QStringLiteral("127.0.0.1"), static_cast<int>(snapshot_->mixedPort),
                            DesktopProxyTarget::bypassList(snapshot_->bypassLan)};
}

void ConnectionRepositoryImpl::followStatusForSystemProxy() {
  if (!systemProxy_ || systemProxyStatus_) return;
  std::weak_ptr<ConnectionRepositoryImpl> weak = weak_from_this();
  systemProxyStatus_ = singbox_->watchStatus().listen(
      [weak](const SingboxStatus& status) {
        if (const auto self = weak.lock()) self->onEngineStatus(status);
      },
      [weak](const AnyError& error, const StackTrace& stackTrace) {
        if (const auto self = weak.lock()) self->status_.addError(error, stackTrace);
      });
}

void ConnectionRepositoryImpl::onEngineStatus(const SingboxStatus& status) {
  const quint64 seq = ++statusSeq_;
  switch (status.kind()) {
    case SingboxStatus::Kind::started:
      if (const auto target = systemProxyTarget(); target && !quitting_) {
        // Connected once programs that follow the desktop's setting reach the engine.
        fireAndForget(engageThenPublish(*target, status, seq));
        return;
      }
      if (holdSystemProxy_) fireAndForget(releaseSystemProxy());  // now in a mode without it
      break;
    case SingboxStatus::Kind::stopping:
    case SingboxStatus::Kind::stopped:
      // Held: the stop of the reconnect itself, or the next run that failed to start. Otherwise
      // the button says disconnected only once the desktop has its values back.
      if (!holdSystemProxy_ || runAfterHold_) {
        fireAndForget(releaseThenPublish(status, seq));
        return;
      }
      break;
    case SingboxStatus::Kind::starting:
      if (holdSystemProxy_) runAfterHold_ = true;
      break;
  }
  status_.add(toConnectionStatus(status));
}

QCoro::Task<> ConnectionRepositoryImpl::engageThenPublish(DesktopProxyTarget target,
                                                          SingboxStatus status, quint64 seq) {
  auto self = shared_from_this();
  holdSystemProxy_ = false;
  holdEnd_.cancel();
  co_await systemProxy_->engage(std::move(target));
  if (seq == statusSeq_) status_.add(toConnectionStatus(status));
}

QCoro::Task<> ConnectionRepositoryImpl::releaseThenPublish(SingboxStatus status, quint64 seq) {
  auto self = shared_from_this();
  co_await releaseSystemProxy();
  if (seq == statusSeq_) status_.add(toConnectionStatus(status));
}

QCoro::Task<> ConnectionRepositoryImpl::releaseSystemProxy() {
  auto self = shared_from_this();
  holdSystemProxy_ = false;
  holdEnd_.cancel();
  co_await systemProxy_->release();
}

QCoro::Task<> ConnectionRepositoryImpl::giveBackBeforeQuit() {
  auto self = shared_from_this();
  quitting_ = true;
  if (systemProxy_) co_await releaseSystemProxy();
  deleteTempFile(tempConfigFile());
  deleteTempFile(patchedConfigFile());
}

Stream<ConnectionStatus> ConnectionRepositoryImpl::watchConnectionStatus() {
  if (!systemProxy_) return singbox_->watchStatus().map(&toConnectionStatus);
  followStatusForSystemProxy();
  return status_.stream();
}

}  // namespace velmorin
