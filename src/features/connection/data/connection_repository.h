#pragma once

#include "core/async/clock.h"
#include "core/async/serial_queue.h"
#include "core/async/stream.h"
#include "core/async/worker_pool.h"
#include "core/directories/app_directories.h"
#include "core/logger/layer_loggers.h"
#include "core/model/exception_handler.h"
#include "core/model/result_task.h"
#include "core/platform/system_proxy_desktop.h"
#include "features/connection/data/config_path_service.h"
#include "features/connection/model/connection_failure.h"
#include "features/connection/model/connection_status.h"
#include "features/encrypt/data/encryption_service.h"
#include "singbox/model/singbox_config_option.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

/// Removes the engine's working files ("temp_config.json", "temp_config_full.json", server
/// credentials in the clear) from the private temporary folder `tempDir`: a run that was killed
/// leaves them; every start removes them before the first connect.
void removeEngineWorkingFiles(const QDir& tempDir);

class BundledRuleSetsService;
class ConnectionPlatformSource;
class SystemProxyOwner;
class SingboxService;
class SingboxStatus;

/// Brings the tunnel up and down and follows the engine's status as a ConnectionStatus.
class ConnectionRepository {
 public:
  virtual ~ConnectionRepository() = default;

  /// Checks the TUN privilege the options need, sets the engine up once, sends the options, stores
  /// the configuration ("config.json" encrypted, "temp_config.json" plain), localises the rule sets
  /// where it can and starts the engine. Success means the engine was asked to start; the status
  /// stream tells when it runs.
  virtual ResultTask<ConnectionFailure, Unit> connect(const QString& configContent,
                                                      const SingboxConfigOption& options,
                                                      bool disableMemoryLimit) = 0;
  /// Stops the engine (checking the TUN privilege when the running options use TUN), then deletes
  /// the temporary configuration files.
  virtual ResultTask<ConnectionFailure, Unit> disconnect() = 0;
  /// The disconnect of a reconnect (a server switch, changed options), followed by a connect:
  /// the same, except that the desktop's proxy setting stays on the engine's port between the
  /// two runs.
  virtual ResultTask<ConnectionFailure, Unit> disconnectToReconnect() { return disconnect(); }
  virtual Stream<ConnectionStatus> watchConnectionStatus() = 0;
  /// The first step of quitting, before the engine is stopped: gives the desktop's proxy setting
  /// back and deletes the temporary configuration files, whatever the engine does meanwhile; a
  /// run that comes up afterwards leaves the setting alone. Never fails.
  virtual QCoro::Task<> giveBackBeforeQuit() { co_return; }

  /// Sets the engine up (loads it) unless that was done, in turn with the connects and
  /// disconnects; a connect does it itself when nothing did before.
  virtual ResultTask<ConnectionFailure, Unit> setup() = 0;
  virtual ResultTask<ConnectionFailure, Unit> applyConfigOption(
      const SingboxConfigOption& options) = 0;
  /// The options last sent by applyConfigOption; absent before the first connect.
  virtual const std::optional<SingboxConfigOption>& configOptionsSnapshot() const = 0;
};

/// The connection status of an engine status.
ConnectionStatus toConnectionStatus(const SingboxStatus& status);

/// The one implementation. Connect and disconnect procedures run one at a time, in the order
/// they were run (a tray toggle, a button tap and a reconnect queue up behind each other).
/// Make it with std::make_shared: running tasks keep it alive.
class ConnectionRepositoryImpl final
    : public ConnectionRepository,
      public ExceptionHandler,
      public InfraLogger,
      public std::enable_shared_from_this<ConnectionRepositoryImpl> {
 public:
  using RuleSetsServiceGetter =
      std::function<QCoro::Task<std::shared_ptr<BundledRuleSetsService>>()>;

  /// `clock` measures the 5 s the rule-set service is waited for. With `systemProxy`, an engine
  /// started on options with "set-system-proxy" (and no TUN) gets the desktop's proxy pointed at
  /// its mixed port once it runs, and the status says connected only once the desktop points
  /// there; every stop gives the desktop its values back (a disconnect answers once they are
  /// back), except the stop of a reconnect: the setting stays until the next run is up, the
  /// next connect fails, or kReconnectHold passes.
  ConnectionRepositoryImpl(Directories directories, std::shared_ptr<SingboxService> singboxService,
                           std::shared_ptr<ConnectionPlatformSource> platformSource,
                           RuleSetsServiceGetter ruleSetsService, Clock& clock = Clock::system(),
                           std::shared_ptr<SystemProxyOwner> systemProxy = nullptr);
  ~ConnectionRepositoryImpl() override;

  ResultTask<ConnectionFailure, Unit> connect(const QString& configContent,
                                              const SingboxConfigOption& options,
                                              bool disableMemoryLimit) override;
  ResultTask<ConnectionFailure, Unit> disconnect() override;
  ResultTask<ConnectionFailure, Unit> disconnectToReconnect() override;
  Stream<ConnectionStatus> watchConnectionStatus() override;
  QCoro::Task<> giveBackBeforeQuit() override;

  /// How long the desktop's proxy stays on the engine's port after the stop of a reconnect
  /// when no new run comes up.
  static constexpr Millis kReconnectHold{30000};
  ResultTask<ConnectionFailure, Unit> setup() override;
  ResultTask<ConnectionFailure, Unit> applyConfigOption(
      const SingboxConfigOption& options) override;
  const std::optional<SingboxConfigOption>& configOptionsSnapshot() const override {
    return snapshot_;
  }

  /// "temp_config.json" and "temp_config_full.json" in the private temporary folder.
  QString tempConfigFile() const;
  QString patchedConfigFile() const;

 private:
  using Outcome = Result<ConnectionFailure, Unit>;
  QCoro::Task<Outcome> runConnect(QString configContent, SingboxConfigOption options,
                                  bool disableMemoryLimit);
  QCoro::Task<Outcome> runStart(QString configContent, SingboxConfigOption options,
                                bool disableMemoryLimit);
  ResultTask<ConnectionFailure, Unit> stop(bool reconnecting);
  QCoro::Task<Outcome> runDisconnect(bool reconnecting);
  /// The set-up as a step of a procedure: not queued, never throws.
  ResultTask<ConnectionFailure, Unit> guardedSetup();
  QCoro::Task<Outcome> runSetup();
  QCoro::Task<Outcome> runApplyConfigOption(SingboxConfigOption options);
  /// Writes the engine's working files ("temp_config.json", the localised configuration, the TUN
  /// marker) and answers the file to start the engine on; never throws.
  QCoro::Task<Result<ConnectionFailure, QString>> prepareStart(QString configContent,
                                                               SingboxConfigOption options);
  /// The file to start the engine on; never fails.
  QCoro::Task<QString> localizeRuleSets(QString plainFile, SingboxConfigOption options);
  /// Writes a file on the file workers: flushed to the disk when `durable`, else a working file
  /// the next connect writes again.
  QCoro::Task<> writeFile(const QString& path, const QString& text, bool durable);
  /// Writes a configuration file; a failure is logged with `failureMessage` and given back.
  QCoro::Task<std::optional<ConnectionFailure>> storeConfig(QString path, QString text,
                                                            QString failureMessage, bool durable);
  void deleteTempFile(const QString& path);
  /// Follows the engine's status for the system proxy and the connection status (once).
  void followStatusForSystemProxy();
  void onEngineStatus(const SingboxStatus& status);
  /// Points the desktop at the engine, then publishes `status` unless a newer one came.
  QCoro::Task<> engageThenPublish(DesktopProxyTarget target, SingboxStatus status, quint64 seq);
  /// Gives the desktop its values back, then publishes `status` unless a newer one came.
  QCoro::Task<> releaseThenPublish(SingboxStatus status, quint64 seq);
  /// Gives the desktop its values back (ending a reconnect's hold).
  QCoro::Task<> releaseSystemProxy();
  /// The desktop's proxy for the options the engine runs on; nothing when they leave the desktop
  /// alone (TUN, plain proxy).
  std::optional<DesktopProxyTarget> systemProxyTarget() const;

  Directories directories_;
  std::shared_ptr<SingboxService> singbox_;
  std::shared_ptr<ConnectionPlatformSource> platform_;
  RuleSetsServiceGetter ruleSetsService_;
  Clock& clock_;
  EncryptionService encryption_;
  ConfigPathService configPaths_;
  std::optional<SingboxConfigOption> snapshot_;
  std::shared_ptr<SystemProxyOwner> systemProxy_;
  std::optional<StreamSubscription> systemProxyStatus_;
  /// The connection status while the system proxy is followed: the engine's, with "connected"
  /// held back until the desktop points at the engine.
  StreamController<ConnectionStatus> status_ =
      StreamController<ConnectionStatus>::behavior(ConnectionStatus::disconnected());
  quint64 statusSeq_ = 0;
  /// Set by the stop of a reconnect until the next run is up (or the hold ends).
  bool holdSystemProxy_ = false;
  /// The next run started while held.
  bool runAfterHold_ = false;
  /// Quitting: the desktop's setting was given back for good.
  bool quitting_ = false;
  TimerHandle holdEnd_;
  bool setupDone_ = false;
  SerialQueue procedures_;
  // Two: the kept configuration goes to the disk while the working files are written.
  WorkerPool files_{2};
};

}  // namespace velmorin
