#include "features/desktop/notifier/system_tray_notifier.h"

#include "core/localization/translations.h"
#include "core/preferences/preferences.h"
#include "desktop_test_support.h"
#include "features/config_option/data/config_options.h"
#include "support/wait.h"

using namespace std::chrono_literals;

namespace velmorin::desktop_test {
namespace {

class DesktopTray : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    binding = std::make_unique<TrayBinding>(*container);
    run(container->future(systemTrayNotifierProvider));
  }
  void TearDown() override {
    binding.reset();
    DesktopFixture::TearDown();
  }
  void click(const QString& label) {
    const TrayMenuItem* item = tray->item(label);
    ASSERT_NE(item, nullptr) << label.toStdString();
    item->onClick();
    QCoreApplication::sendPostedEvents();
  }
  QStringList debugLines() const {
    return messages(QStringLiteral("SystemTrayNotifier"), LogSeverity::Debug);
  }

  std::unique_ptr<TrayBinding> binding;
};

TEST_F(DesktopTray, FollowsTheConnectionStatus) {
  EXPECT_EQ(tray->icon, "assets/images/tray_icon_disconnected.ico");
  EXPECT_EQ(tray->toolTip, "VelmorinVPN - Disconnected");
  ASSERT_NE(tray->item("Connect"), nullptr);
  EXPECT_FALSE(tray->item("Connect")->checked);

  setStatus(ConnectionStatus::connecting());
  EXPECT_EQ(tray->toolTip, "VelmorinVPN - Connecting");
  ASSERT_NE(tray->item("Connecting"), nullptr);
  EXPECT_TRUE(tray->item("Connecting")->disabled);

  // The lookup fails: the plain connected icon, the rest still shows connected.
  setStatus(ConnectionStatus::connected());
  EXPECT_EQ(tray->icon, "assets/images/tray_icon_connected.ico");
  EXPECT_EQ(tray->toolTip, "VelmorinVPN - Connected");
  ASSERT_NE(tray->item("Disconnect"), nullptr);
  EXPECT_TRUE(tray->item("Disconnect")->checked);

  click("Disconnect");
  EXPECT_EQ(connection->toggles, 1);
}

TEST_F(DesktopTray, ShowsTheExitCountryFlagWhenItsAssetExists) {
  ip->value = IpInfo{.ip = "203.0.113.7", .countryCode = "DE"};
  container->invalidate(ipInfoNotifierProvider);
  setStatus(ConnectionStatus::connected());
  EXPECT_EQ(tray->icon, "assets/images/flags/de.ico");
  EXPECT_TRUE(trayAssetExists(tray->icon));

  ip->value = IpInfo{.ip = "203.0.113.8", .countryCode = "ZZ"};
  container->invalidate(ipInfoNotifierProvider);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(tray->icon, "assets/images/tray_icon_connected.ico");
  EXPECT_TRUE(messages("SystemTrayNotifier", LogSeverity::Warning)
                  .contains("Flag asset for [zz] not found. Using default icon."));

  ASSERT_TRUE(run(container->notifier(Preferences::autoCheckIp).update(false)));
  ip->value = IpInfo{.ip = "203.0.113.7", .countryCode = "DE"};
  container->invalidate(ipInfoNotifierProvider);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(tray->icon, "assets/images/tray_icon_connected.ico");
}

TEST_F(DesktopTray, DiscardsTheExitIpWhenNoLongerConnected) {
  setStatus(ConnectionStatus::connected());
  const int buildsBefore = ip->builds;
  setStatus(ConnectionStatus::disconnected());
  EXPECT_GT(ip->builds, buildsBefore);  // the information was discarded and looked up again
}

TEST_F(DesktopTray, ChoosingAModeStoresItAndMovesTheCheckmark) {
  ASSERT_TRUE(tray->item("Set System Proxy")->checked);
  click("VPN");
  // The store writes in the background; the mode is published once it is written.
  EXPECT_TRUE(test::waitUntil(
      [&] { return container->read(ConfigOptions::serviceMode) == ServiceMode::tun; }));
  EXPECT_EQ(run(container->future(sharedPreferencesProvider))->getString("service-mode"), "vpn");
  EXPECT_TRUE(tray->item("VPN")->checked);
  EXPECT_FALSE(tray->item("Set System Proxy")->checked);
  EXPECT_TRUE(debugLines().contains("switching service mode: [ServiceMode.tun]"));
}

TEST_F(DesktopTray, FollowsTheInterfaceLanguage) {
  run(container->notifier(localePreferencesProvider).changeLocale(AppLocale::de));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(tray->item("Quit"), nullptr);
  EXPECT_EQ(tray->menu.back().label, container->read(translationsProvider)->tray().quit());
}

// A connect from the tray that fails says so from the tray (the window may be hidden); one that
// works says nothing.
TEST_F(DesktopTray, AFailedConnectFromTheTrayIsShownAsANotification) {
  click("Connect");
  QCoreApplication::processEvents();
  EXPECT_EQ(connection->toggles, 1);
  EXPECT_TRUE(tray->calls.filter("message").isEmpty());

  connection->toggleFailure = ConnectionFailure::missingPrivilege();
  click("Connect");
  QCoreApplication::processEvents();
  const FailurePair shown =
      ConnectionFailure::missingPrivilege().present(*container->read(translationsProvider));
  EXPECT_EQ(tray->calls.filter("message"),
            QStringList{"message " + shown.type + ": " + shown.message.value_or(QString())});
}

TEST_F(DesktopTray, IconClicksAndQuit) {
  ASSERT_TRUE(tray->handler);
  tray->handler(TrayMouseButton::left);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(window->calls.contains("show"));
  tray->handler(TrayMouseButton::right);
  EXPECT_EQ(tray->calls, QStringList({"popUp"}));

  click("Quit");
  QCoreApplication::processEvents();
  EXPECT_EQ(connection->disconnects, 1);
  EXPECT_EQ(tray->calls.last(), "destroy");
  EXPECT_EQ(window->calls.last(), "destroy");

  binding.reset();
  EXPECT_FALSE(tray->handler);
}

}  // namespace
}  // namespace velmorin::desktop_test
