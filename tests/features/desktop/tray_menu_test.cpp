#include "features/desktop/model/tray_menu.h"

#include "core/localization/translations.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using Kind = TrayMenuItem::Kind;

const Translations& english() {
  static const Translations t;
  return t;
}

// Status texts in the tooltip and the connection checkbox, per status.
TEST(DesktopTrayMenu, ConnectionEntryAndToolTipFollowTheStatus) {
  struct Case {
    ConnectionStatus status;
    QString toolTip;
    QString label;
    bool checked;
    bool disabled;
  };
  const Case cases[] = {
      {ConnectionStatus::disconnected(), "VelmorinVPN - Disconnected", "Connect", false, false},
      {ConnectionStatus::connecting(), "VelmorinVPN - Connecting", "Connecting", false, true},
      {ConnectionStatus::connected(), "VelmorinVPN - Connected", "Disconnect", true, false},
      {ConnectionStatus::disconnecting(), "VelmorinVPN - Disconnecting", "Disconnecting", false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status.toString().toStdString());
    EXPECT_EQ(trayToolTip(c.status, english()), c.toolTip);
    const auto menu = trayMenu(c.status, ServiceMode::systemProxy, english(), {});
    const TrayMenuItem& entry = menu.at(2);
    EXPECT_EQ(entry.kind, Kind::checkbox);
    EXPECT_EQ(entry.label, c.label);
    EXPECT_EQ(entry.checked, c.checked);
    EXPECT_EQ(entry.disabled, c.disabled);
  }
}

TEST(DesktopTrayMenu, EntriesInOrderAndTheirActions) {
  QStringList done;
  const TrayActions actions{
      .openWindow = [&] { done << "open"; },
      .toggleConnection = [&] { done << "toggle"; },
      .switchServiceMode = [&](const QString& mode) { done << "mode " + mode; },
      .openPage = [&](const QString& location) { done << "page " + location; },
      .quit = [&] { done << "quit"; },
  };
  const auto menu =
      trayMenu(ConnectionStatus::disconnected(), ServiceMode::tun, english(), actions);

  QStringList shape;
  for (const auto& item : menu)
    shape << (item.kind == Kind::separator ? QStringLiteral("---") : item.label);
  EXPECT_EQ(shape,
            QStringList({"Dashboard", "---", "Connect", "Connection mode", "Open", "---", "Quit"}));

  const auto& modes = menu.at(3).items;
  ASSERT_EQ(modes.size(), 3u);
  QStringList modeRows;
  for (const auto& m : modes)
    modeRows << QStringLiteral("%1|%2|%3").arg(m.label, m.key, m.checked ? "checked" : "");
  EXPECT_EQ(modeRows, QStringList({"Proxy Service Only|proxy|", "Set System Proxy|systemProxy|",
                                   "VPN|tun|checked"}));

  const auto& pages = menu.at(4).items;
  QStringList pageLabels;
  for (const auto& p : pages) pageLabels << p.label;
  EXPECT_EQ(pageLabels, QStringList({"Home", "Logs", "Settings", "About"}));

  menu.at(0).onClick();
  menu.at(2).onClick();
  modes.at(1).onClick();
  for (const auto& p : pages) p.onClick();
  menu.at(6).onClick();
  EXPECT_EQ(done, QStringList({"open", "toggle", "mode systemProxy", "page /", "page /logs",
                               "page /settings", "page /about", "quit"}));
}

// Country codes come from outside services: only two ASCII letters reach an asset path.
TEST(DesktopTrayMenu, FlagCodeMustBeTwoAsciiLetters) {
  for (const QString code : {"DE", "de", "Fr"}) EXPECT_TRUE(isFlagCode(code)) << code.toStdString();
  for (const QString& code :
       QStringList{"", "D", "DEU", "..", "d/", "/", "1A", QStringLiteral("\u00c4\u00dc"), "d "})
    EXPECT_FALSE(isFlagCode(code)) << code.toStdString();
  EXPECT_EQ(flagIconPath("DE"), "assets/images/flags/de.ico");
}

TEST(DesktopTrayMenu, IconChoice) {
  const auto connected = ConnectionStatus::connected();
  const auto present = [](const QString& path) { return path.endsWith("/de.ico"); };
  struct Case {
    const char* name;
    ConnectionStatus status;
    TrayIpState ip;
    bool showFlag;
    bool autoCheck;
    QString icon;
    std::optional<QString> missing;
  };
  const Case cases[] = {
      {"disconnected",
       ConnectionStatus::disconnected(),
       {.countryCode = "DE"},
       true,
       true,
       kTrayIconDisconnected,
       {}},
      {"connecting",
       ConnectionStatus::connecting(),
       {.countryCode = "DE"},
       true,
       true,
       kTrayIconDisconnected,
       {}},
      {"flag", connected, {.countryCode = "DE"}, true, true, "assets/images/flags/de.ico", {}},
      {"loading",
       connected,
       {.loading = true, .countryCode = "DE"},
       true,
       true,
       kTrayIconConnected,
       {}},
      {"lookup failed", connected, {}, true, true, kTrayIconConnected, {}},
      {"flag preference off",
       connected,
       {.countryCode = "DE"},
       false,
       true,
       kTrayIconConnected,
       {}},
      {"auto check off", connected, {.countryCode = "DE"}, true, false, kTrayIconConnected, {}},
      {"asset missing", connected, {.countryCode = "NL"}, true, true, kTrayIconConnected, "nl"},
      {"not a code", connected, {.countryCode = "../../x"}, true, true, kTrayIconConnected, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrayIconChoice choice = chooseTrayIcon(c.status, c.ip, c.showFlag, c.autoCheck, present);
    EXPECT_EQ(choice.path, c.icon);
    EXPECT_EQ(choice.missingFlag, c.missing);
  }
}

}  // namespace
}  // namespace velmorin
