#pragma once

#include "core/router/router_test_support.h"
#include "features/app/presentation/app_wrappers.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/connection/fake_connection_repository.h"

#include <vector>

namespace velmorin::shell_test {

/// A router fixture (fakes of the account services, a fake clock, a temporary preference store
/// with the intro passed) whose container can take further overrides.
class ShellFixture : public router_test::RouterFixture {
 protected:
  void SetUp() override {
    RouterFixture::SetUp();
    storeIntroCompleted(true);
    makeShellContainer(std::nullopt);
  }

  /// A new container signed in as `user` (or signed out) with `extra` overrides.
  void makeShellContainer(std::optional<AppwriteUser> user, std::vector<Override> extra = {}) {
    makeContainer(std::nullopt);  // lets go of the router of the previous container
    container.reset();
    const QString folder = dir.path();
    std::vector<Override> all = overrides(sharedPreferencesProvider.overrideWith([folder](Ref) {
      return loadSharedPreferences(folder);
    }),
                                          std::move(user));
    // The connection wrapper's holder runs on a fake repository.
    repository = std::make_shared<test::FakeConnectionRepository>();
    all.push_back(connectionRepositoryProvider.overrideWithValue(repository));
    for (auto& o : extra) all.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(all));
    router();
  }

  /// Stores the interface language before the container reads it.
  void storeLocale(const QString& code) {
    auto store = router_test::run(PreferenceStore::load(dir.path()));
    ASSERT_TRUE(router_test::run(store->setString(QStringLiteral("locale"), code)));
  }

  std::shared_ptr<test::FakeConnectionRepository> repository;

  /// Log lines "<logger>: <message>" of level warning.
  QStringList warnings() const {
    QStringList lines;
    for (const LogRecord& r : printer->records) {
      if (r.level == LogSeverity::Warning) lines << r.loggerName + QStringLiteral(": ") + r.message;
    }
    return lines;
  }
};

}  // namespace velmorin::shell_test
