// Turkish and Urdu texts beyond their rows in the locale table (locales/tr_row.cpp,
// locales/ur_row.cpp): typed methods, the linked text, the texts around the build settings, texts
// shared by several keys, the twins of texts English writes in capitals, and final marks.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include "build_settings.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace i18n_test;

/// The two clear-data dialogs: a heading, three list lines, an empty line and a closing line, each
/// dialog's closing line beginning its own way.
void expectClearDialogs(const Translations& t, const QString& settingsClosing,
                        const QString& bootClosing) {
  const QStringList settingsDialog = t.settings().clearAll().dialogMsg().split('\n');
  const QStringList bootDialog = t.bootstrap().clearDialog().message().split('\n');
  ASSERT_EQ(settingsDialog.size(), 6);
  ASSERT_EQ(bootDialog.size(), 6);
  EXPECT_TRUE(settingsDialog[4].isEmpty() && bootDialog[4].isEmpty());
  EXPECT_TRUE(settingsDialog[5].startsWith(settingsClosing)) << settingsDialog[5].toStdString();
  EXPECT_TRUE(bootDialog[5].startsWith(bootClosing)) << bootDialog[5].toStdString();
}

TEST(LocaleTrUrTurkish, TextsAroundSettingsAndOtherKeys) {
  const TranslationsTr tr;
  // The product name opens the text.
  expectSettingTexts(
      tr,
      {.updateMsg =
           u"VelmorinVPN uygulamasının yeni bir sürümü mevcut. Şimdi güncellemek ister misiniz?"_s,
       .unavailablePrefix = u"Destek sohbeti geçici olarak kullanılamıyor.\nBize yazın: "_s,
       .networkSwitch = u"(Wi-Fi \u2194\uFE0F mobil veri)"_s,
       .failedEnd = u"filtrelemesinden de kaynaklanabilir. Destek: "_s,
       .invalidEmailPrefix = u"Geçerli bir e-posta biçimi girin (ör. "_s,
       .hintOr = u"veya"_s});
  expectTextsQuoteTheirLabels(tr, "\"", "\"");

  EXPECT_EQ(tr.account().lastActivityMinutes(1), u"Giriş: 1 dk önce"_s);
  EXPECT_EQ(tr.account().lastActivityHours(23), u"Giriş: 23 sa önce"_s);
  EXPECT_EQ(tr.account().lastActivityDays(6), u"Giriş: 6 gün önce"_s);
  EXPECT_EQ(tr.account().lastActivityDate(u"14.12.2026"_s), u"Giriş: 14.12.2026"_s);
  EXPECT_EQ(tr.account().serverError(u"503"_s), u"Sunucu hatası (durum 503)"_s);
  EXPECT_EQ(tr.proxies().delaySemantics().result(0), u"Gecikme: 0 ms"_s);
  EXPECT_EQ(tr.bootstrap().steps().stage(2, tr.bootstrap().stages().backup()),
            u"Aşama 2: Yedek bağlantı"_s);
  EXPECT_EQ(tr.bootstrap().steps().fallback(20), u"Adım #20"_s);
  EXPECT_EQ(tr.bootstrap().stepError().title(tr.bootstrap().steps().vpnCore()),
            u"Hata: VPN çekirdeği"_s);
  EXPECT_EQ(tr.settings().vpnExceptions().pastedMsg(u"12"_s), u"Eklenen girişler: 12"_s);
  EXPECT_EQ(tr.settings().vpnExceptions().tileSubtitleSummary(u"3"_s, u"0"_s),
            u"Her zaman VPN ile: 3 · Her zaman doğrudan: 0"_s);

  // The showing code fills these in itself; in Turkish the date opens the sentence.
  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(tr[key]->text(), u"Hata: {error}"_s) << key;
  }
  EXPECT_EQ(tr.account().subscriptionExpired(), u"{date} tarihinde sona erdi"_s);
  EXPECT_EQ(tr.account().deleteAccountError(), u"Hesap silinemedi: {error}"_s);
  EXPECT_EQ(tr.settings().experimental(), QString());

  // The about page's labels are not the consent text's link labels.
  EXPECT_EQ(tr.about().termsAndConditions(), u"Şartlar ve koşullar"_s);
  EXPECT_EQ(tr[u"about.privacyPolicy"]->text(), u"Gizlilik politikası"_s);
  // The two clear-data dialogs differ only in how their closing sentence begins.
  EXPECT_TRUE(tr.settings().clearAll().dialogMsg().startsWith(u"Şunlar kaldırılacak:\n"_s));
  expectClearDialogs(tr, u"Ardından uygulama yeniden başlatılacak"_s,
                     u"Temizlik sonrası uygulama yeniden başlatılacak"_s);
}

TEST(LocaleTrUrTurkish, CapitalsAreTheTurkishUpperCaseOfTheirTwins) {
  const TranslationsTr tr;
  const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
  const std::map<const char*, const char*> twins{
      {"account.close", "premium.benefitsDialog.close"},
      {"account.cancelUpper", "account.cancel"},
      {"account.logoutUpper", "account.logout"},
      {"account.logoutAllUpper", "account.logoutAllDevices"},
      {"account.retryUpper", "account.retry"}};
  for (const auto& [upper, twin] : twins)
    EXPECT_EQ(tr[upper]->text(), turkish.toUpper(tr[twin]->text())) << upper;
  // i and ı keep their own capitals.
  EXPECT_EQ(tr.account().cancelUpper(), u"İPTAL"_s);
  EXPECT_EQ(tr.account().logoutUpper(), u"ÇIKIŞ YAP"_s);
  EXPECT_EQ(tr.account().thisDevice(), u"BU CİHAZ"_s);
  EXPECT_EQ(tr.account().iPaid(), u"ÖDEDİM"_s);
  EXPECT_EQ(tr.bootstrap().screen().diagnostics(), u"OTOMATİK TANILAMA"_s);
  EXPECT_EQ(tr.account().logoutAllConfirm(),
            u"Bu, TÜM oturumları sonlandıracak. Devam edilsin mi?"_s);
}

// Exactly these groups, so two different things never end up with one word by accident.
TEST(LocaleTrUrTurkish, KeysShareATextOnlyWhereIntended) {
  const TranslationsTr tr;
  const std::map<std::string, std::set<std::string>> expected{
      {"Etkin", {"general.toggle.enabled", "config.ipv6Modes.enable"}},
      {"Devre dışı", {"general.toggle.disabled", "config.ipv6Modes.disable"}},
      {"Atla", {"bootstrap.skip", "settings.network.perAppProxyModes.exclude"}},
      {"Yükleme", {"stats.uplink", "profile.subscription.upload"}},
      {"İndirme", {"stats.downlink", "profile.subscription.download"}},
      {"Beklenmeyen hata",
       {"failure.unexpected", "failure.clash.unexpected", "failure.connectivity.unexpected",
        "failure.profiles.unexpected", "failure.geoAssets.unexpected"}},
  };
  EXPECT_EQ(textsSharedAcrossMeanings(tr), expected);
  expectOneTextPerGroup(tr,
                        {{"proxies.ipInfoSemantics.address", "settings.vpnExceptions.typeIp"},
                         {"config.shortServiceModes.systemProxy", "bootstrap.steps.systemProxy"},
                         {"proxy.systemProxyDetected", "bootstrap.screen.proxyDetected"}});
}

TEST(LocaleTrUrTurkish, EachTextEndsWithTheMarkOfItsEnglishText) {
  expectFinalMarksOfEnglish(TranslationsTr(), {});
}

TEST(LocaleTrUrUrdu, TextsAroundSettingsAndOtherKeys) {
  const TranslationsUr ur;
  const QString email = QString::fromUtf8(settings::kSupportEmail);
  // The product name opens the text.
  EXPECT_EQ(ur.appUpdate().updateMsg(),
            u"VelmorinVPN کا نیا ورژن دستیاب ہے۔ کیا ابھی اپ ڈیٹ کرنا چاہیں گے؟"_s);
  EXPECT_EQ(ur[u"appUpdate.updateMsg"]->text(), ur.appUpdate().updateMsg());
  // The support address ends the text as a left-to-right run, with nothing after it.
  EXPECT_EQ(ur.support().unavailable(),
            u"سپورٹ چیٹ عارضی طور پر دستیاب نہیں۔\nہمیں ای میل کریں: "_s + email);
  EXPECT_EQ(ur.bootstrap().errors().timeout(),
            u"کنکشن کا وقت ختم ہو گیا۔\nانٹرنیٹ اور اینٹی وائرس چیک کریں۔\nسپورٹ: "_s + email);
  EXPECT_EQ(ur.bootstrap().errors().serversUnavailable(),
            u"سرورز دستیاب نہیں۔\nانٹرنیٹ اور اینٹی وائرس چیک کریں۔\nسپورٹ: "_s + email);
  const QString failed = ur.bootstrap().errors().connectionFailed();
  EXPECT_FALSE(failed.contains('\n'));
  EXPECT_TRUE(failed.contains(u"(Wi-Fi \u2194\uFE0F "_s)) << failed.toStdString();
  EXPECT_TRUE(
      failed.endsWith(u"یہ خرابی اجازت فہرستوں کی وجہ سے بھی ہو سکتی ہے۔ سپورٹ: "_s + email));
  // The example values of English, joined by the Urdu comma and word.
  EXPECT_EQ(
      ur.auth().forgotPassword().invalidEmail(),
      u"درست ای میل فارمیٹ درج کریں (مثلاً "_s + QString::fromUtf8(settings::kExampleEmail) + ')');
  EXPECT_EQ(ur.settings().vpnExceptions().inputHint(),
            QString::fromUtf8(settings::kExampleDomain) + u"، "_s +
                QString::fromUtf8(settings::kExampleIpv4) + u" یا 192.168.0.0/16"_s);

  // Texts that name other texts quote them; the settings path points left.
  const auto& ex = ur.settings().vpnExceptions();
  const auto quoted = [](const QString& label) { return '"' + label + '"'; };
  EXPECT_TRUE(ex.tip().contains(quoted(ex.columnDirect())) &&
              ex.tip().contains(quoted(ex.columnVpn())));
  EXPECT_TRUE(ex.pasteToVpn().contains(quoted(ex.columnVpn())));
  EXPECT_TRUE(ex.pasteToDirect().contains(quoted(ex.columnDirect())));
  EXPECT_TRUE(ex.emptyListMsg().contains(quoted(ex.btnVpn())) &&
              ex.emptyListMsg().contains(quoted(ex.btnDirect())));
  EXPECT_TRUE(ur[u"connection.batteryOptimization.warningMessage"]->text().endsWith(
      ur.settings().pageTitle() + u" \u2190 "_s +
      quoted(ur[u"settings.general.ignoreBatteryOptimizations"]->text()) + u"\u06D4"_s));

  EXPECT_EQ(ur.account().lastActivityMinutes(1), u"لاگ ان: 1 منٹ پہلے"_s);
  EXPECT_EQ(ur.account().serverError(u"503"_s), u"سرور کی خرابی (اسٹیٹس 503)"_s);
  EXPECT_EQ(ur.proxies().delaySemantics().result(0), u"تاخیر: 0 ملی سیکنڈ"_s);
  EXPECT_EQ(ur.bootstrap().steps().stage(2, ur.bootstrap().stages().backup()),
            u"مرحلہ 2: بیک اپ کنکشن"_s);
  EXPECT_EQ(ur.bootstrap().stepError().title(11), u"خرابی: 11"_s);
  EXPECT_EQ(ur.settings().vpnExceptions().tileSubtitleSummary(u"3"_s, u"0"_s),
            u"ہمیشہ VPN سے: 3 · ہمیشہ براہ راست: 0"_s);

  // The showing code fills these in itself.
  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(ur[key]->text(), u"خرابی: {error}"_s) << key;
  }
  EXPECT_EQ(ur.account().subscriptionExpired(), u"میعاد ختم {date}"_s);
  EXPECT_EQ(ur.account().deleteAccountError(), u"اکاؤنٹ حذف نہیں ہو سکا: {error}"_s);
  EXPECT_EQ(ur.settings().experimental(), QString());

  // The two clear-data dialogs share their first five lines; Urdu semicolons end the first two list
  // lines.
  const QStringList lines = ur.settings().clearAll().dialogMsg().split('\n');
  EXPECT_EQ(lines.mid(0, 5), ur.bootstrap().clearDialog().message().split('\n').mid(0, 5));
  EXPECT_TRUE(lines.value(1).endsWith(u"\u061B"_s) && lines.value(2).endsWith(u"\u061B"_s) &&
              lines.value(3).endsWith(u"\u06D4"_s));
  expectClearDialogs(ur, u"اس کے بعد ایپ دوبارہ شروع ہو گی"_s,
                     u"صفائی کے بعد ایپ دوبارہ شروع ہو گی"_s);
  EXPECT_EQ(lines.value(5).section(u" \u2014 "_s, 1),
            ur.bootstrap().clearDialog().message().split('\n').value(5).section(u" \u2014 "_s, 1));
}

TEST(LocaleTrUrUrdu, CaseTwinsSharedTextsAndMarks) {
  const TranslationsUr ur;
  // Urdu has no capitals: the texts English writes in capitals equal their ordinary twins.
  expectOneTextPerGroup(ur, {{"account.cancelUpper", "account.cancel"},
                             {"account.retryUpper", "account.retry"},
                             {"account.logoutUpper", "account.logout"}});
  EXPECT_EQ(ur.account().logoutAllUpper(), u"تمام آلات سے لاگ آؤٹ"_s);
  EXPECT_EQ(ur.account().logoutAllDevices(), u"تمام آلات سے لاگ آؤٹ کریں"_s);
  EXPECT_EQ(ur.bootstrap().screen().diagnostics(), u"خودکار تشخیص"_s);

  const std::map<std::string, std::set<std::string>> expected{
      {"فعال", {"general.toggle.enabled", "config.ipv6Modes.enable"}},
      {"غیر فعال", {"general.toggle.disabled", "config.ipv6Modes.disable"}},
      {"اپ لوڈ", {"stats.uplink", "profile.subscription.upload"}},
      {"ڈاؤن لوڈ", {"stats.downlink", "profile.subscription.download"}},
  };
  EXPECT_EQ(textsSharedAcrossMeanings(ur), expected);

  expectFinalMarksOfEnglish(ur, {{".", u"\u06D4"_s}, {"?", u"\u061F"_s}});
  // Colons, exclamation marks and parentheses stand as often as in English.
  const Translations en;
  for (const QString& key : plainTextKeys()) {
    for (const QChar c : u":!()"_s)
      EXPECT_EQ(ur[key]->text().count(c), en[key]->text().count(c)) << key.toStdString();
  }
}

TEST(LocaleTrUrRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  // The Turkish and Urdu verbs follow the link, so the intro text has a closing piece.
  expectLinksCalledInOrder(
      AppLocale::tr, 3,
      {u"tap:Şartlar ve koşullar"_s, u"tos:Hizmet Şartları"_s, u"privacy:Gizlilik Politikası"_s});
  expectLinksCalledInOrder(
      AppLocale::ur, 3,
      {u"tap:شرائط و ضوابط"_s, u"tos:سروس کی شرائط"_s, u"privacy:رازداری کی پالیسی"_s});
}

}  // namespace
}  // namespace velmorin
