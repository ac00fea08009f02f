// The connection repository over an engine library, in a throw-away home folder.
#pragma once

#include "features/config_option/data/config_option_repository.h"
#include "features/connection/connection_test_support.h"
#include "features/connection/data/connection_repository.h"
#include "singbox/service/singbox_native_library.h"
#include "singbox/service/singbox_service.h"

#include <QList>

#include <memory>

namespace velmorin::test {

/// The engine service on the library at a path, the bundled rule sets extracted into the working
/// folder, and a repository reading `options` as the test left them.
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
  void buildRepository(std::shared_ptr<ConnectionPlatformSource> platform) {
    auto optionsRepo = std::make_shared<ConfigOptionRepository>([this]() -> QCoro::Task<SingboxConfigOption> {
      SingboxConfigOption current = options;
      co_return current;
    });
    repository = std::make_shared<ConnectionRepositoryImpl>(
        dirs, engine, std::move(platform), optionsRepo, [this] { return ready(ruleSets); });
    statusSub = repository->watchConnectionStatus().listen(
        [this](const ConnectionStatus& s) { statuses << s; });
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
