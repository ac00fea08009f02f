#include "core/localization/locale_preferences.h"
#include "core/router/router_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/model/config_option_section.h"
#include "features/config_option/notifier/config_option_actions.h"
#include "features/config_option/presentation/config_options_view_model.h"
#include "features/config_option/presentation/option_pages_fixture.h"
#include "features/config_option/presentation/quick_settings_view_model.h"
#include "support/qml_page.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using prefs_test::run;

const char* const kQuickSettings =
    "qrc:/Velmorin/features/config_option/presentation/QuickSettingsModal.qml";
const char* const kConfigOptionsPage =
    "qrc:/Velmorin/features/config_option/presentation/ConfigOptionsPage.qml";

class OptionPagesQuickSettings : public option_pages_test::Fixture {
 protected:
  QString fieldText(test::QmlPage& page) {
    settle();
    return item(page, "proxyAddressField")->property("text").toString();
  }
  void setMode(ServiceMode mode) {
    run(container->notifier(ConfigOptions::serviceMode).update(mode));
    settle();
  }
};

TEST_F(OptionPagesQuickSettings, ProxyBlockFollowsTheModeAndThePort) {
  start();
  test::QmlPage page(*container, kQuickSettings);
  ASSERT_TRUE(page.isLoaded());
  auto* vm = page.find<QuickSettingsViewModel>("quickSettingsViewModel");
  ASSERT_TRUE(vm);

  const struct {
    ServiceMode mode;
    bool shown;
  } cases[] = {
      {ServiceMode::tun, false}, {ServiceMode::proxy, true}, {ServiceMode::systemProxy, true}};
  for (const auto& c : cases) {
    setMode(c.mode);
    EXPECT_EQ(vm->proxyShown(), c.shown) << name(c.mode).toStdString();
    EXPECT_EQ(item(page, "proxy-settings-empty")->property("visible").toBool(), !c.shown);
    EXPECT_EQ(item(page, "serviceMode_" + name(c.mode))->property("checked").toBool(), true);
  }
  EXPECT_EQ(fieldText(page), "127.0.0.1:12334");

  // The port changed elsewhere (the advanced settings) while the sheet is open.
  run(container->notifier(ConfigOptions::mixedPort).update(2080));
  EXPECT_EQ(fieldText(page), "127.0.0.1:2080");

  // Choosing a segment stores the mode; the labels are the short ones.
  setMode(ServiceMode::proxy);
  ASSERT_TRUE(click(page, "serviceMode_tun"));
  EXPECT_TRUE(
      waitUntil([&] { return container->read(ConfigOptions::serviceMode) == ServiceMode::tun; }));
  EXPECT_EQ(item(page, "serviceMode_tun")->property("text").toString(), "VPN");
  EXPECT_EQ(item(page, "serviceMode_systemProxy")->property("text").toString(), "System Proxy");

  // The keyboard focus thickens the focused segment's outline.
  const auto outline = [&](const QString& mode) {
    auto* background =
        item(page, "serviceMode_" + mode)->property("background").value<QQuickItem*>();
    return background->property("border").value<QObject*>()->property("width").toInt();
  };
  EXPECT_EQ(outline("proxy"), 1);
  item(page, "serviceMode_proxy")->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_EQ(outline("proxy"), 2);
  EXPECT_EQ(outline("tun"), 1);
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST_F(OptionPagesQuickSettings, WarpSwitchShowsOnlyWithConsent) {
  start();
  test::QmlPage page(*container, kQuickSettings);
  ASSERT_TRUE(page.isLoaded());
  settle();
  EXPECT_FALSE(item(page, "warpSwitch")->property("visible").toBool());  // nothing stored

  auto store = container->read(sharedPreferencesProvider).requireValue();
  ASSERT_TRUE(run(store->setBool(QStringLiteral("warp_consent_given"), true)));
  container->invalidate(warpOptionNotifierProvider);
  settle();
  EXPECT_TRUE(item(page, "warpSwitch")->property("visible").toBool());
  ASSERT_TRUE(click(page, "warpSwitch"));
  EXPECT_TRUE(waitUntil([&] { return container->read(ConfigOptions::enableWarp); }));
  EXPECT_TRUE(item(page, "warpSwitch")->property("checked").toBool());
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

TEST_F(OptionPagesQuickSettings, LongPressActionOpensTheWarpSection) {
  start();
  auto store = container->read(sharedPreferencesProvider).requireValue();
  ASSERT_TRUE(run(store->setBool(QStringLiteral("intro_completed"), true)));
  auto keepRouter = container->listen(
      routerProvider, [](const std::shared_ptr<Router>&) {}, false);
  settle();
  auto router = container->read(routerProvider);
  QuickSettingsViewModel vm;
  vm.attach(*container);
  vm.openWarpOptions();
  settle();
  EXPECT_EQ(router->location(), "/config-options?section=warp");
}

class OptionPagesConfigOptions : public option_pages_test::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    shellShown = true;
  }
  qint64 mixedPort() { return container->read(ConfigOptions::mixedPort); }
};

TEST_F(OptionPagesConfigOptions, ImportRunsOnlyAfterConfirmation) {
  start();
  ConfigOptionsViewModel vm;
  vm.attach(*container);
  QGuiApplication::clipboard()->setText(R"({"mixed-port": 3000})");

  for (const int answer : {1, DialogRequest::kDismissed, 0}) {  // Cancel, dismissed, OK
    auto imported = vm.confirmAndImport();
    settle();
    DialogRequest* request = context->dialogs().current();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->title(), "Import Options From Clipboard");
    EXPECT_EQ(request->message(),
              "This will rewrite all config options with provided values. Are you sure?");
    request->answer(answer);
    EXPECT_EQ(run(std::move(imported)), answer == 0);
    EXPECT_EQ(mixedPort(), answer == 0 ? 3000 : 12334);
  }

  // Confirmed with a clipboard without text: nothing changes and nothing is shown.
  QGuiApplication::clipboard()->clear();
  auto imported = vm.confirmAndImport();
  settle();
  context->dialogs().current()->answer(0);
  EXPECT_TRUE(run(std::move(imported)));
  EXPECT_EQ(mixedPort(), 3000);
  EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(OptionPagesConfigOptions, ExportShowsTheToastOnlyWhenCopied) {
  start();
  ConfigOptionsViewModel vm;
  vm.attach(*container);
  EXPECT_TRUE(run(vm.exportToClipboard(false)));
  EXPECT_EQ(toasts(), QStringList{"Added To Clipboard"});
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("\"mixed-port\": 12334"));
}

TEST_F(OptionPagesConfigOptions, FailedExportShowsNoToast) {
  start({ConfigOptions::singboxConfigOptions.overrideWith(
      [](Ref) -> QCoro::Task<SingboxConfigOption> {
        throw std::runtime_error("options not available");
        co_return SingboxConfigOption{};
      })});
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  ConfigOptionsViewModel vm;
  vm.attach(*container);
  for (const bool excludePrivate : {true, false})
    EXPECT_FALSE(run(vm.exportToClipboard(excludePrivate)));
  EXPECT_TRUE(toasts().isEmpty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(OptionPagesConfigOptions, ResetRestoresDefaultsWithoutAsking) {
  start();
  run(container->notifier(ConfigOptions::mixedPort).update(2080));
  ConfigOptionsViewModel vm;
  vm.attach(*container);
  run(vm.reset());
  EXPECT_EQ(mixedPort(), 12334);
  EXPECT_EQ(context->dialogs().current(), nullptr);
  EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(OptionPagesConfigOptions, SectionNamesMapToViewKeys) {
  ConfigOptionsViewModel vm;
  const struct {
    const char* section;
    const char* key;
  } cases[] = {{"warp", "configOptionSection_warp"},
               {"fragment", "configOptionSection_fragment"},
               {"", ""},
               {"WARP", ""},
               {"dns", ""}};
  for (const auto& c : cases) {
    vm.setSection(QString::fromUtf8(c.section));
    EXPECT_EQ(vm.sectionKey(), QString::fromUtf8(c.key)) << c.section;
  }
}

TEST_F(OptionPagesConfigOptions, PageShowsItsMenuAndTip) {
  start();
  test::QmlPage page(*container, kConfigOptionsPage);
  ASSERT_TRUE(page.isLoaded());
  settle();
  EXPECT_EQ(item(page, "experimentalTip")->property("text").toString(),
            "Features with Experimental flag are still in development and might cause issues.");
  const struct {
    const char* item;
    const char* text;
  } items[] = {{"exportAnonymousItem", "Copy Anonymous Options to Clipboard"},
               {"exportAllItem", "Copy All Options to Clipboard"},
               {"importItem", "Import Options From Clipboard"},
               {"resetItem", "Reset Options"}};
  for (const auto& i : items) {
    auto* menuItem = item(page, QString::fromUtf8(i.item));
    ASSERT_TRUE(menuItem) << i.item;
    EXPECT_EQ(menuItem->property("text").toString(), QString::fromUtf8(i.text));
  }
  page.close();
  EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join('\n').toStdString();
}

}  // namespace
}  // namespace velmorin
