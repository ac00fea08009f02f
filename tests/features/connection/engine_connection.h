// The connection repository over an engine library, in a throw-away home folder.
#pragma once

#include "core/platform/system_proxy_owner.h"
#include "features/connection/connection_test_support.h"
#include "features/connection/data/connection_repository.h"
#include "singbox/model/singbox_config_option.h"
#include "singbox/service/singbox_native_library.h"
#include "singbox/service/singbox_service.h"
#include "support/wait.h"

#include <QFile>
#include <QList>
#include <QTest>

#include <memory>

namespace velmorin::test {

/// The engine service on the library at a path, the bundled rule sets extracted into the working
/// folder, and a repository; connects hand it `options` as the test left them.
struct EngineConnection : ConnectionHome {
  /// Opens the engine service on `libraryPath` and extracts the rule sets.
  void openEngine(const QString& libraryPath) {
    SingboxBindings::setLibraryPath(libraryPath);
    engine = SingboxService::create();
    await(engine->init());
    ruleSets = std::make_shared<BundledRuleSetsService>(dirs.workingDir.filePath("rule-sets"));
    await(ruleSets->extract());
  }
  /// The repository, its status stream recorded in `statuses`.
  void buildRepository(std::shared_ptr<ConnectionPlatformSource> platform,
                       std::shared_ptr<SystemProxyOwner> systemProxy = nullptr) {
    repository = std::make_shared<ConnectionRepositoryImpl>(
        dirs, engine, std::move(platform), [this] { return ready(ruleSets); }, Clock::system(),
        std::move(systemProxy));
    statusSub = repository->watchConnectionStatus().listen(
        [this](const ConnectionStatus& s) { statuses << s; });
  }
  /// Connects with `config` and waits for the connection or its failure; true when connected.
  bool connect(const QString& config) {
    statuses.clear();
    if (!await(repository->connect(config, options, false).run()).isRight()) return false;
    return test::waitUntil([&] {
             return !statuses.isEmpty() && (statuses.last() == ConnectionStatus::connected() ||
                                            statuses.last().connectionFailure().has_value());
           }) &&
           statuses.last() == ConnectionStatus::connected();
  }
  bool disconnect() {
    return await(repository->disconnect().run()).isRight() && test::waitUntil([&] {
             return !statuses.isEmpty() && statuses.last() == ConnectionStatus::disconnected();
           });
  }
  /// The engine's log so far.
  QByteArray boxLog() const {
    QFile file(dirs.workingDir.filePath(QStringLiteral("box.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  /// Disconnects what is still connected and lets go of the engine.
  void closeEngine() {
    if (repository) (void)await(repository->disconnect().run());
    statusSub = {};
    repository.reset();
    engine.reset();
  }

  std::shared_ptr<SingboxService> engine;
  std::shared_ptr<BundledRuleSetsService> ruleSets;
  SingboxConfigOption options;
  std::shared_ptr<ConnectionRepositoryImpl> repository;
  StreamSubscription statusSub;
  QList<ConnectionStatus> statuses;
};

}  // namespace velmorin::test
