// Thai and Vietnamese texts beyond their rows in the locale table (locales/th_row.cpp,
// locales/vi_row.cpp): typed methods, the linked text, texts around build settings, Thai
// punctuation kept where English has it, and texts shared by several keys.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"
#include "i18n/translation_tree.h"

#include "build_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmorin {
namespace {

void expectOneText(const Translations& t, const std::vector<const char*>& keys) {
  for (const char* key : keys) EXPECT_EQ(t[key]->text(), t[keys.front()]->text()) << key;
}

TEST(LocaleThViThai, TypedMethodsLinkedTextAndBuildSettings) {
  const TranslationsTh th;
  EXPECT_EQ(th.proxies().delaySemantics().result(80), "ความหน่วง: 80 มิลลิวินาที");
  EXPECT_EQ(th.account().lastActivityDays(2), "เข้าสู่ระบบ: 2 วันที่แล้ว");
  EXPECT_EQ(th.bootstrap().steps().fallback(19), "ขั้นตอน #19");
  EXPECT_EQ(th.appUpdate().updateMsg(), "มีเวอร์ชันใหม่ของ VelmorinVPN ต้องการอัปเดตตอนนี้หรือไม่?");
  EXPECT_EQ(th[u"appUpdate.updateMsg"]->text(), th.appUpdate().updateMsg());
  for (const char* key :
       {"support.unavailable", "bootstrap.errors.timeout", "bootstrap.errors.serversUnavailable",
        "bootstrap.errors.connectionFailed"}) {
    EXPECT_TRUE(th[key]->text().endsWith(": " + i18n_test::kSupportAddress)) << key;
  }
  EXPECT_TRUE(th[u"bootstrap.errors.connectionFailed"]->text().contains(
      QStringLiteral("(Wi-Fi ↔\uFE0F อินเทอร์เน็ตมือถือ)")));
  EXPECT_EQ(th.settings().vpnExceptions().inputHint(),
            QString::fromUtf8(settings::kExampleDomain) + ", " +
                QString::fromUtf8(settings::kExampleIpv4) + " หรือ 192.168.0.0/16");
  // The quoted labels are the texts of those keys.
  EXPECT_TRUE(th.settings().vpnExceptions().pasteToVpn().endsWith(
      "\"" + th.settings().vpnExceptions().columnVpn() + "\""));
  EXPECT_TRUE(th[u"connection.batteryOptimization.warningMessage"]->text().endsWith(
      th.settings().pageTitle() + " → \"" + th.settings().general().ignoreBatteryOptimizations() +
      "\""));
  expectOneText(th, {"proxy.disableProxy", "config.ipv6Modes.disable",
                     "premium.benefitsDialog.close", "account.close"});
  expectOneText(th, {"profile.save.buttonText", "account.save", "logs.pageTitle"});
  expectOneText(th, {"bootstrap.skip", "settings.network.perAppProxyModes.exclude"});
  expectOneText(th, {"profile.sortBy.lastUpdate", "profile.detailsForm.lastUpdate"});
}

// Colons, parentheses, semicolons, quotes, dashes and exclamation marks stand where English has
// them; one question loses its mark to "หรือไม่".
TEST(LocaleThViThai, PunctuationFollowsTheEnglishText) {
  const TranslationsTh th;
  const Translations en;
  for (const QString& key : i18n_test::plainTextKeys()) {
    const QString mine = th[key]->text(), english = en[key]->text();
    for (const QChar mark : QStringLiteral(":();\"—!?")) {
      if (mark == '?' && key == "appUpdate.storeFixMsg") continue;
      EXPECT_EQ(mine.count(mark), english.count(mark))
          << key.toStdString() << " " << QString(mark).toStdString();
    }
  }
  EXPECT_EQ(th[u"appUpdate.storeFixMsg"]->text().count('?'), 0);
}

TEST(LocaleThViVietnamese, TypedMethodsLinkedTextAndSharedTexts) {
  const TranslationsVi vi;
  EXPECT_EQ(vi.proxies().delaySemantics().result(80), "Độ trễ: 80ms");
  EXPECT_EQ(vi.account().lastActivityMinutes(7), "Đăng nhập: 7 phút trước");
  EXPECT_EQ(vi.bootstrap().steps().stage(2, "Kết nối dự phòng"), "Giai đoạn 2: Kết nối dự phòng");
  EXPECT_EQ(vi.appUpdate().updateMsg(),
            "Đã có phiên bản mới của VelmorinVPN. Bạn có muốn cập nhật ngay không?");
  EXPECT_EQ(vi[u"appUpdate.updateMsg"]->text(), vi.appUpdate().updateMsg());
  for (const char* key :
       {"support.unavailable", "bootstrap.errors.timeout", "bootstrap.errors.serversUnavailable",
        "bootstrap.errors.connectionFailed"}) {
    EXPECT_TRUE(vi[key]->text().endsWith(": " + i18n_test::kSupportAddress)) << key;
  }
  EXPECT_EQ(vi.auth().forgotPassword().invalidEmail(),
            "Nhập định dạng email hợp lệ (vd: " + QString::fromUtf8(settings::kExampleEmail) + ")");
  expectOneText(vi, {"settings.pageTitle", "appUpdate.installBtnTxt"});
  expectOneText(vi, {"settings.network.perAppProxyModes.exclude", "appUpdate.ignoreBtnTxt",
                     "bootstrap.skip"});
  expectOneText(vi,
                {"profile.delete.buttonTxt", "settings.vpnExceptions.deleteTooltip",
                 "bootstrap.clearDialog.clear", "settings.clearAll.confirm", "logs.clearTooltip"});
  expectOneText(vi, {"stats.connection", "tray.status.connect", "connection.connectAnyWay"});
  // The warning points to the setting by its own text.
  EXPECT_TRUE(vi[u"connection.batteryOptimization.warningMessage"]->text().contains(
      "\"" + vi.settings().general().ignoreBatteryOptimizations() + "\""));
}

}  // namespace
}  // namespace velmorin
