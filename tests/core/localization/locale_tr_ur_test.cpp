// Turkish and Urdu texts beyond their rows in the locale table (locales/tr_row.cpp,
// locales/ur_row.cpp): typed methods, the linked text, the texts around the build settings, texts
// shared by several keys, the twins of texts English writes in capitals, and final marks.

#include "core/localization/locale_test_support.h"
#include "core/localization/translation_table.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace i18n_test;

/// The keys whose value is a plain text.
QStringList plainKeys() {
  const Translations en;
  QStringList keys;
  for (int i = 0; i < i18n::keyCount(); ++i) {
    if (en.valueAt(i).kind() == TranslationValue::Kind::text) keys << QString::fromLatin1(i18n::keyInfo(i).key);
  }
  return keys;
}

/// Plain texts that read as one text although their English texts differ beyond letter case.
std::map<std::string, std::set<std::string>> textsSharedAcrossMeanings(const Translations& t) {
  const Translations en;
  std::map<QString, std::set<std::string>> byText;
  for (const QString& key : plainKeys()) byText[t[key]->text()].insert(key.toStdString());
  std::map<std::string, std::set<std::string>> shared;
  for (const auto& [text, keys] : byText) {
    std::set<QString> english;
    for (const std::string& k : keys) english.insert(en[QString::fromStdString(k)]->text().toLower());
    if (english.size() > 1) shared[text.toStdString()] = keys;
  }
  return shared;
}

/// Each plain text ends with the locale's form of the mark that ends its English text.
void expectFinalMarksOfEnglish(const Translations& t, const std::map<QString, QString>& localForm) {
  const Translations en;
  const auto mark = [](const QString& s) -> QString {
    if (s.endsWith("...")) return "...";
    return !s.isEmpty() && u".?!:\u2026\u06D4\u061F"_s.contains(s.back()) ? QString(s.back()) : QString();
  };
  for (const QString& key : plainKeys()) {
    const QString english = mark(en[key]->text());
    EXPECT_EQ(mark(t[key]->text()), localForm.count(english) ? localForm.at(english) : english) << key.toStdString();
  }
}

TEST(LocaleTrUrTurkish, TextsAroundSettingsAndOtherKeys) {
  const TranslationsTr tr;
  // The product name opens the text.
  expectSettingTexts(
      tr, {.updateMsg = u"VelmorinVPN uygulamasının yeni bir sürümü mevcut. Şimdi güncellemek ister misiniz?"_s,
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
  EXPECT_EQ(tr.bootstrap().steps().stage(2, tr.bootstrap().stages().backup()), u"Aşama 2: Yedek bağlantı"_s);
  EXPECT_EQ(tr.bootstrap().steps().fallback(20), u"Adım #20"_s);
  EXPECT_EQ(tr.bootstrap().stepError().title(tr.bootstrap().steps().vpnCore()), u"Hata: VPN çekirdeği"_s);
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
  const QStringList settingsDialog = tr.settings().clearAll().dialogMsg().split('\n');
  const QStringList bootDialog = tr.bootstrap().clearDialog().message().split('\n');
  ASSERT_EQ(settingsDialog.size(), 6);
  ASSERT_EQ(bootDialog.size(), 6);
  EXPECT_EQ(settingsDialog.first(), u"Şunlar kaldırılacak:"_s);
  EXPECT_TRUE(settingsDialog[5].startsWith(u"Ardından uygulama yeniden başlatılacak"_s));
  EXPECT_TRUE(bootDialog[5].startsWith(u"Temizlik sonrası uygulama yeniden başlatılacak"_s));
}

TEST(LocaleTrUrTurkish, CapitalsAreTheTurkishUpperCaseOfTheirTwins) {
  const TranslationsTr tr;
  const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
  const std::map<const char*, const char*> twins{{"account.close", "premium.benefitsDialog.close"},
                                                  {"account.cancelUpper", "account.cancel"},
                                                  {"account.logoutUpper", "account.logout"},
                                                  {"account.logoutAllUpper", "account.logoutAllDevices"},
                                                  {"account.retryUpper", "account.retry"}};
  for (const auto& [upper, twin] : twins) EXPECT_EQ(tr[upper]->text(), turkish.toUpper(tr[twin]->text())) << upper;
  // i and ı keep their own capitals.
  EXPECT_EQ(tr.account().cancelUpper(), u"İPTAL"_s);
  EXPECT_EQ(tr.account().logoutUpper(), u"ÇIKIŞ YAP"_s);
  EXPECT_EQ(tr.account().thisDevice(), u"BU CİHAZ"_s);
  EXPECT_EQ(tr.account().iPaid(), u"ÖDEDİM"_s);
  EXPECT_EQ(tr.bootstrap().screen().diagnostics(), u"OTOMATİK TANILAMA"_s);
  EXPECT_EQ(tr.account().logoutAllConfirm(), u"Bu, TÜM oturumları sonlandıracak. Devam edilsin mi?"_s);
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
  expectOneTextPerGroup(tr, {{"proxies.ipInfoSemantics.address", "settings.vpnExceptions.typeIp"},
                             {"config.shortServiceModes.systemProxy", "bootstrap.steps.systemProxy"},
                             {"proxy.systemProxyDetected", "bootstrap.screen.proxyDetected"}});
}

TEST(LocaleTrUrTurkish, EachTextEndsWithTheMarkOfItsEnglishText) { expectFinalMarksOfEnglish(TranslationsTr(), {}); }

TEST(LocaleTrUrRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  // The Turkish verb follows the link, so the intro text has a closing piece.
  expectLinksCalledInOrder(AppLocale::tr, 3,
                           {u"tap:Şartlar ve koşullar"_s, u"tos:Hizmet Şartları"_s, u"privacy:Gizlilik Politikası"_s});
}

}  // namespace
}  // namespace velmorin
