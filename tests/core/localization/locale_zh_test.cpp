// Chinese texts beyond their row in the locale table (locales/zh_row.cpp): typed methods, the
// linked text, the texts around build settings, texts shared by several keys and final marks.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"
#include "i18n/translation_tree.h"

#include "build_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace velmorin {
namespace {

TEST(LocaleZhTexts, TypedMethodsLinkedTextAndBuildSettings) {
  const TranslationsZh zh;
  EXPECT_EQ(zh.proxies().delaySemantics().result(150), "延迟：150毫秒");
  EXPECT_EQ(zh.settings().vpnExceptions().tileSubtitleSummary("2", "7"),
            "始终走 VPN：2 · 始终直连：7");
  EXPECT_EQ(zh.account().lastActivityHours(3), "登录：3 小时前");
  EXPECT_EQ(zh.bootstrap().steps().stage(2, "备用连接"), "阶段 2：备用连接");
  EXPECT_EQ(zh.bootstrap().stepError().title(QStringLiteral("系统托盘")), "错误：系统托盘");
  EXPECT_EQ(zh.appUpdate().updateMsg(), "VelmorinVPN 有新版本。是否立即更新？");
  EXPECT_EQ(zh[u"appUpdate.updateMsg"]->text(), zh.appUpdate().updateMsg());
  EXPECT_EQ(zh[u"settings.experimental"]->text(), "");

  const QString email = QString::fromUtf8(settings::kSupportEmail);
  for (const char* key :
       {"support.unavailable", "bootstrap.errors.timeout", "bootstrap.errors.serversUnavailable",
        "bootstrap.errors.connectionFailed"}) {
    EXPECT_TRUE(zh[key]->text().endsWith(QStringLiteral("：") + email)) << key;
  }
  EXPECT_TRUE(zh[u"bootstrap.errors.connectionFailed"]->text().contains(
      QStringLiteral("（Wi-Fi ↔\uFE0F 移动数据）")));
  EXPECT_EQ(zh.settings().vpnExceptions().inputHint(),
            QString::fromUtf8(settings::kExampleDomain) + "、" +
                QString::fromUtf8(settings::kExampleIpv4) + " 或 192.168.0.0/16");
  EXPECT_EQ(zh.auth().forgotPassword().invalidEmail(),
            "请输入有效的邮箱格式（如 " + QString::fromUtf8(settings::kExampleEmail) + "）");
  // The showing code fills these in itself.
  EXPECT_EQ(zh[u"account.subscriptionExpired"]->text(), "已过期 {date}");
  EXPECT_EQ(zh[u"account.deleteAccountError"]->text(), "删除账户失败：{error}");
}

// Keys read as one text although their English texts differ beyond letter case: exactly these
// groups, so two different things never end up with one word by accident.
TEST(LocaleZhTexts, KeysShareATextOnlyWhereIntended) {
  const TranslationsZh zh;
  const std::map<std::string, std::set<std::string>> expected{
      {"连接", {"tray.status.connect", "connection.connectAnyWay", "stats.connection"}},
      {"代理",
       {"proxies.pageTitle", "config.shortServiceModes.proxy",
        "settings.network.perAppProxyModes.include"}},
      {"上传", {"stats.uplink", "profile.subscription.upload"}},
      {"下载", {"stats.downlink", "profile.subscription.download", "settings.geoAssets.download"}},
      {"配置", {"profile.overviewPageTitle", "profile.detailsPageTitle"}},
      {"删除", {"profile.delete.buttonTxt", "settings.vpnExceptions.deleteTooltip"}},
      {"开机启动", {"settings.general.autoStart", "bootstrap.steps.autoLaunch"}},
      {"配置无效", {"failure.singbox.invalidConfig", "failure.profiles.invalidConfig"}},
      {"恢复访问", {"auth.forgotPassword.subtitle", "account.resumeAccess"}},
  };
  EXPECT_EQ(i18n_test::textsSharedAcrossMeanings(zh), expected);
  // The texts English writes in capitals equal their ordinary twins.
  for (const auto& [upper, twin] :
       std::map<const char*, const char*>{{"account.close", "premium.benefitsDialog.close"},
                                          {"account.cancelUpper", "account.cancel"},
                                          {"account.logoutUpper", "account.logout"},
                                          {"account.logoutAllUpper", "account.logoutAllDevices"},
                                          {"account.retryUpper", "account.retry"}}) {
    EXPECT_EQ(zh[upper]->text(), zh[twin]->text()) << upper;
  }
}

TEST(LocaleZhTexts, EachTextEndsWithTheMarkOfItsEnglishText) {
  // Full-width marks for the English ones; ellipses stay as they are.
  i18n_test::expectFinalMarksOfEnglish(TranslationsZh(),
                                       {{".", "。"}, {"?", "？"}, {"!", "！"}, {":", "："}});
}

}  // namespace
}  // namespace velmorin
