#include "features/connection/notifier/option_change_reconnect.h"

#include "../desktop/desktop_test_support.h"
#include "core/directories/app_directories_provider.h"
#include "fake_singbox_service.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/notifier/config_option_notifier.h"
#include "features/connection/notifier/connection_control.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/desktop/notifier/window_notifier.h"
#include "features/server/notifier/server_list.h"
#include "singbox/service/singbox_service_provider.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace std::chrono_literals;
using prefs_test::run;

// The client as the boot steps leave it, down to the engine service (a fake): the real
// connection holder, repository, options and window notifier, the window hidden in the tray.
class ConnStateHiddenWindow : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    const QString folder = dir.path();
    const DirectoryLocations locations{home.filePath("data"), home.filePath("tmp")};
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        appDirectoriesProvider.overrideWith(
            [locations] { return std::make_shared<AppDirectories>(locations); }),
        singboxServiceProvider.overrideWithValue(engine),
        desktopWindowProvider.overrideWithValue(window), clockProvider.overrideWithValue(&clock),
        serverListProvider.overrideWithValue(
            {ServerEntity(QStringLiteral("7"), QStringLiteral("France"), QStringLiteral("Paris"),
                          QStringLiteral("trojan://pw@192.0.2.1:443"))})});
    run(container->future(sharedPreferencesProvider));
    run(container->future(appDirectoriesProvider));
  }
  void TearDown() override {
    container.reset();
    PrefsFixture::TearDown();
  }
  void settle() { test::drainEvents(); }

  QTemporaryDir home;
  FakeClock clock;
  std::shared_ptr<test::FakeSingboxService> engine = std::make_shared<test::FakeSingboxService>();
  std::shared_ptr<desktop_test::FakeDesktopWindow> window =
      std::make_shared<desktop_test::FakeDesktopWindow>();
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(ConnStateHiddenWindow, OptionChangeReconnectsWithNoPageShown) {
  container->read(optionChangeReconnectProvider);  // the boot step
  run(container->notifier(windowNotifierProvider).close());
  ASSERT_TRUE(window->calls.contains("hide"));

  run(container->read(connectionControlProvider)->toggleConnection());
  ASSERT_EQ(engine->count("start "), 1);
  engine->status.add(SingboxStatus::started());
  // Connected once the desktop's proxy setting points at the engine (its programs run first).
  ASSERT_TRUE(test::waitUntil([&] {
    settle();
    return run(container->future(serviceRunningProvider));
  }));
  run(container->future(configOptionNotifierProvider));
  settle();

  clock.advance(200ms);
  run(container->notifier(ConfigOptions::mixedPort).update(2090));
  run(container->future(ConfigOptions::singboxConfigOptions));
  settle();
  ASSERT_TRUE(test::waitUntil([&] { return engine->count("start ") == 2; }));
  EXPECT_EQ(engine->count("stop"), 1);
  // The engine got the new options before its second start.
  EXPECT_TRUE(engine->calls.filter("changeOptions ").last().contains("\"mixed-port\":2090"));
}

}  // namespace
}  // namespace velmorin
