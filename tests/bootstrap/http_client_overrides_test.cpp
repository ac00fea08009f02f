#include "bootstrap/http_client_overrides.h"

#include "core/http_client/http_client_provider.h"
#include "features/config_option/data/config_options.h"

#include "core/preferences/prefs_test_support.h"

namespace velmorin {
namespace {

using namespace prefs_test;

// The running client's HTTP client follows the loaded application information and the engine
// options' mixed port, so a lookup made while connected goes through the engine.
class IpInfoRunningClient : public PrefsFixture {};

TEST_F(IpInfoRunningClient, TheClientSendsTheAppsUserAgentAndFollowsTheOptionsMixedPort) {
  const QString folder = dir.path();
  std::vector<Override> overrides = httpClientOverrides();
  overrides.push_back(environmentProvider.overrideWithValue(Environment::prod));
  overrides.push_back(sharedPreferencesProvider.overrideWith(
      [folder](Ref) { return loadSharedPreferences(folder); }));
  ProviderContainer container(std::move(overrides));
  run(container.future(sharedPreferencesProvider));
  const AppInfoEntity info = run(container.future(appInfoProvider));

  EXPECT_EQ(container.read(httpUserAgentProvider), info.userAgent());

  std::vector<int> ports;
  const Subscription sub =
      container.read(mixedPortSourceProvider)->watchMixedPort([&ports](int port) {
        ports.push_back(port);
      });
  EXPECT_TRUE(run(container.notifier(ConfigOptions::mixedPort).update(2080)));
  EXPECT_EQ(ports, (std::vector<int>{12334, 2080}));
  EXPECT_NE(container.read(httpClientProvider), nullptr);
}

}  // namespace
}  // namespace velmorin
