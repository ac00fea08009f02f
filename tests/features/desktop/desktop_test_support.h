#pragma once

#include "../../core/preferences/prefs_test_support.h"
#include "core/async/clock.h"
#include "core/async/completer.h"
#include "core/localization/locale_preferences.h"
#include "core/state/clock_provider.h"
#include "features/connection/notifier/connection_control.h"
#include "features/desktop/data/desktop_window.h"
#include "features/desktop/data/system_tray_platform.h"
#include "features/proxy/notifier/ip_info_notifier.h"
#include "support/fake_clock.h"

#include <QStringList>

namespace velmorin::desktop_test {

using prefs_test::run;

/// Records every window operation as a line ("show", "setSize 868x668").
class FakeDesktopWindow final : public DesktopWindow {
 public:
  void attach(QWindow*) override { calls << QStringLiteral("attach"); }
  QCoro::Task<> ensureInitialized() override { co_return; }
  void setMinimumSize(QSize s) override {
    calls << QStringLiteral("setMinimumSize %1x%2").arg(s.width()).arg(s.height());
  }
  void setSize(QSize s) override {
    calls << QStringLiteral("setSize %1x%2").arg(s.width()).arg(s.height());
  }
  bool isMinimized() const override { return minimized; }
  void restore() override { calls << QStringLiteral("restore"); }
  void show() override { calls << QStringLiteral("show"); }
  void focus() override { calls << QStringLiteral("focus"); }
  void hide() override { calls << QStringLiteral("hide"); }
  void destroy() override { calls << QStringLiteral("destroy"); }
  void setPreventClose(bool prevent) override { preventClose = prevent; }
  void setCloseHandler(std::function<void()> handler) override {
    closeHandler = std::move(handler);
  }

  QStringList calls;
  bool minimized = false;
  bool preventClose = false;
  std::function<void()> closeHandler;
};

/// Keeps what the tray was last given; `calls` records destroy and pop-ups.
class FakeSystemTray final : public SystemTrayPlatform {
 public:
  void setIcon(const QString& path) override { icon = path; }
  void setToolTip(const QString& text) override { toolTip = text; }
  void setContextMenu(const std::vector<TrayMenuItem>& items) override {
    menu = items;
    ++menuSets;
  }
  void popUpContextMenu() override { calls << QStringLiteral("popUp"); }
  void showMessage(const QString& title, const QString& text) override {
    calls << QStringLiteral("message %1: %2").arg(title, text);
  }
  void destroy() override { calls << QStringLiteral("destroy"); }
  void setMouseDownHandler(std::function<void(TrayMouseButton)> h) override {
    handler = std::move(h);
  }

  /// The menu item labelled `label`, looked up in submenus too.
  const TrayMenuItem* item(const QString& label) const { return find(menu, label); }

  QString icon;
  QString toolTip;
  std::vector<TrayMenuItem> menu;
  int menuSets = 0;
  QStringList calls;
  std::function<void(TrayMouseButton)> handler;

 private:
  static const TrayMenuItem* find(const std::vector<TrayMenuItem>& items, const QString& label) {
    for (const auto& i : items) {
      if (i.label == label) return &i;
      if (const auto* inner = find(i.items, label)) return inner;
    }
    return nullptr;
  }
};

/// Disconnects when told to: at once, never (a stuck engine), or with a failure.
class FakeConnectionControl final : public ConnectionControl {
 public:
  enum class Disconnect { succeeds, hangs, fails };

  QCoro::Task<std::optional<ConnectionFailure>> toggleConnection() override {
    ++toggles;
    co_return toggleFailure;
  }
  QCoro::Task<> disconnect() override {
    ++disconnects;
    steps << QStringLiteral("disconnect");
    if (mode == Disconnect::fails) throw std::runtime_error("engine refused");
    if (mode == Disconnect::hangs) co_await stuck.future();
  }

  QCoro::Task<> giveBackBeforeQuit() override {
    steps << QStringLiteral("give back");
    co_return;
  }

  Disconnect mode = Disconnect::succeeds;
  /// The quit road's steps in order.
  QStringList steps;
  int toggles = 0;
  std::optional<ConnectionFailure> toggleFailure;
  int disconnects = 0;
  Completer<void> stuck;
};

/// The connection status shown, set by the test.
class TestStatus : public Notifier<ConnectionStatus> {
 public:
  ConnectionStatus build() override { return ConnectionStatus::disconnected(); }
  void set(ConnectionStatus status) { setState(std::move(status)); }
};
inline const auto testStatusProvider = NotifierProvider<TestStatus>("testStatusProvider");

/// What the fake exit-IP holder answers, shared with the test.
struct IpSource {
  std::optional<IpInfo> value;  // none: the lookup fails
  int builds = 0;
  int refreshes = 0;
};

class FakeIpInfoNotifier final : public IpInfoNotifier {
 public:
  explicit FakeIpInfoNotifier(std::shared_ptr<IpSource> source) : source_(std::move(source)) {}
  QCoro::Task<IpInfo> build() override {
    ++source_->builds;
    if (!source_->value) throw std::runtime_error("unknown ip");
    co_return *source_->value;
  }
  QCoro::Task<> refresh(bool) override {
    ++source_->refreshes;
    co_return;
  }

 private:
  std::shared_ptr<IpSource> source_;
};

/// Preferences in a temporary folder, a fake clock, and fakes of the window, the tray, the
/// connection and the exit-IP lookup.
class DesktopFixture : public prefs_test::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    const QString folder = dir.path();
    auto ipSource = ip;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        environmentProvider.overrideWithValue(Environment::prod),
        clockProvider.overrideWithValue(&clock),
        desktopWindowProvider.overrideWithValue(window),
        systemTrayPlatformProvider.overrideWithValue(trayPlatform()),
        connectionControlProvider.overrideWithValue(connection),
        shownConnectionStatusProvider.overrideWith(
            [](Ref& ref) { return ref.watch(testStatusProvider); }),
        ipInfoNotifierProvider.overrideWith(
            [ipSource] { return std::make_shared<FakeIpInfoNotifier>(ipSource); }),
    });
    run(container->future(sharedPreferencesProvider));
  }
  void TearDown() override {
    container.reset();
    PrefsFixture::TearDown();
  }

  /// The tray the container gets: the recording fake unless a test takes the real one.
  virtual std::shared_ptr<SystemTrayPlatform> trayPlatform() { return tray; }

  void setStatus(ConnectionStatus status) {
    container->notifier(testStatusProvider).set(std::move(status));
    QCoreApplication::sendPostedEvents();
  }

  FakeClock clock;
  std::shared_ptr<FakeDesktopWindow> window = std::make_shared<FakeDesktopWindow>();
  std::shared_ptr<FakeSystemTray> tray = std::make_shared<FakeSystemTray>();
  std::shared_ptr<FakeConnectionControl> connection = std::make_shared<FakeConnectionControl>();
  std::shared_ptr<IpSource> ip = std::make_shared<IpSource>();
  std::unique_ptr<ProviderContainer> container;
};

}  // namespace velmorin::desktop_test
