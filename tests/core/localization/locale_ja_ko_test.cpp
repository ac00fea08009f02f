// Japanese and Korean texts beyond their rows in the locale table (locales/ja_row.cpp,
// locales/ko_row.cpp): typed methods, the linked text, texts around build settings, the twins of
// texts English writes in capitals, and final marks.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"
#include "i18n/translation_tree.h"

#include "build_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace velmorin {
namespace {

TEST(LocaleJaKoJapanese, TypedMethodsLinkedTextAndBuildSettings) {
  const TranslationsJa ja;
  EXPECT_EQ(ja.account().lastActivityMinutes(7), "ログイン：7分前");
  EXPECT_EQ(ja.proxies().delaySemantics().result(80), "遅延：80ミリ秒");
  EXPECT_EQ(ja.bootstrap().steps().stage(2, "予備接続"), "ステージ2：予備接続");
  EXPECT_EQ(ja.bootstrap().steps().fallback(19), "ステップ #19");
  EXPECT_EQ(ja.settings().vpnExceptions().tileSubtitleSummary("2", "7"),
            "常にVPN経由：2 · 常に直接：7");
  EXPECT_EQ(ja.appUpdate().updateMsg(),
            "VelmorinVPN の新しいバージョンが利用可能です。今すぐ更新しますか？");
  EXPECT_EQ(ja[u"appUpdate.updateMsg"]->text(), ja.appUpdate().updateMsg());
  EXPECT_EQ(ja[u"account.subscriptionExpired"]->text(), "{date}に期限切れ");
  for (const char* key : {"bootstrap.errors.timeout", "bootstrap.errors.serversUnavailable",
                          "bootstrap.errors.connectionFailed"}) {
    EXPECT_TRUE(ja[key]->text().endsWith("サポート：" + i18n_test::kSupportAddress)) << key;
  }
  EXPECT_TRUE(ja[u"support.unavailable"]->text().endsWith("：" + i18n_test::kSupportAddress));
  EXPECT_TRUE(ja[u"bootstrap.errors.connectionFailed"]->text().contains(
      QStringLiteral("（Wi-Fi ↔\uFE0F モバイルデータ）")));
  EXPECT_EQ(ja.auth().forgotPassword().invalidEmail(),
            "有効なメール形式を入力してください（例：" +
                QString::fromUtf8(settings::kExampleEmail) + "）");
}

TEST(LocaleJaKoKorean, TypedMethodsLinkedTextAndBuildSettings) {
  const TranslationsKo ko;
  EXPECT_EQ(ko.account().lastActivityHours(3), "로그인: 3시간 전");
  EXPECT_EQ(ko.proxies().delaySemantics().result(80), "지연 시간: 80ms");
  EXPECT_EQ(ko.bootstrap().steps().stage(2, "백업 연결"), "단계 2: 백업 연결");
  EXPECT_EQ(ko.settings().vpnExceptions().pastedMsg("4"), "추가된 항목: 4");
  EXPECT_EQ(ko.appUpdate().updateMsg(),
            "VelmorinVPN의 새 버전이 있습니다. 지금 업데이트하시겠습니까?");
  EXPECT_EQ(ko[u"appUpdate.updateMsg"]->text(), ko.appUpdate().updateMsg());
  EXPECT_EQ(ko[u"account.subscriptionExpired"]->text(), "{date}에 만료됨");
  for (const char* key :
       {"support.unavailable", "bootstrap.errors.timeout", "bootstrap.errors.serversUnavailable",
        "bootstrap.errors.connectionFailed"}) {
    EXPECT_TRUE(ko[key]->text().endsWith(": " + i18n_test::kSupportAddress)) << key;
  }
  EXPECT_TRUE(ko[u"bootstrap.errors.connectionFailed"]->text().contains(
      QStringLiteral("Wi-Fi ↔\uFE0F 모바일 데이터")));
  EXPECT_EQ(
      ko.auth().forgotPassword().invalidEmail(),
      "유효한 이메일 형식을 입력하세요(예: " + QString::fromUtf8(settings::kExampleEmail) + ")");
  // The quoted column and button names are copies of those keys' texts.
  EXPECT_TRUE(ko.settings().vpnExceptions().pasteToVpn().contains(
      "\"" + ko.settings().vpnExceptions().columnVpn() + "\""));
  EXPECT_TRUE(ko.settings().vpnExceptions().emptyListMsg().contains(
      "\"" + ko.settings().vpnExceptions().btnDirect() + "\""));
}

// Neither language has letter case: what English writes in capitals reads as its plain twin.
TEST(LocaleJaKoTexts, CapitalsReadAsTheirPlainTwins) {
  const std::map<const char*, const char*> twins{
      {"account.logoutUpper", "account.logout"},
      {"account.retryUpper", "account.retry"},
      {"account.cancelUpper", "account.cancel"},
      {"account.logoutAllUpper", "account.logoutAllDevices"}};
  for (AppLocale locale : {AppLocale::ja, AppLocale::ko}) {
    const auto t = buildTranslations(locale);
    for (const auto& [upper, twin] : twins)
      EXPECT_EQ((*t)[upper]->text(), (*t)[twin]->text()) << upper;
    EXPECT_EQ((*t)[u"profile.overviewPageTitle"]->text(),
              (*t)[u"profile.detailsPageTitle"]->text());
  }
}

// Each text ends with the mark of its English text (full-width in Japanese).
TEST(LocaleJaKoTexts, EachTextEndsWithTheMarkOfItsEnglishText) {
  const Translations en;
  const auto mark = [](const QString& s) -> QString {
    if (s.endsWith("...")) return "...";
    return !s.isEmpty() && QStringLiteral(".?!:…。？！：").contains(s.back()) ? QString(s.back())
                                                                              : QString();
  };
  const std::map<QString, QString> japanese{{"", ""},    {"...", "..."}, {"…", "…"}, {".", "。"},
                                            {"?", "？"}, {"!", "！"},    {":", "："}};
  const auto ja = buildTranslations(AppLocale::ja);
  const auto ko = buildTranslations(AppLocale::ko);
  for (const QString& key : i18n_test::plainTextKeys()) {
    const QString english = mark(en[key]->text());
    EXPECT_EQ(mark((*ko)[key]->text()), english) << "ko " << key.toStdString();
    // Japanese labels may drop a colon or a full stop, never gain a mark English lacks.
    const QString mine = mark((*ja)[key]->text());
    if (!mine.isEmpty()) EXPECT_EQ(mine, japanese.at(english)) << "ja " << key.toStdString();
  }
}

}  // namespace
}  // namespace velmorin
