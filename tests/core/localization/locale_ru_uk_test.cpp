// Russian and Ukrainian texts beyond their rows in the locale table (locales/ru_row.cpp,
// locales/uk_row.cpp): typed methods, texts shared by several keys, line structure, placeholders,
// the terms kept in Latin letters and Ukrainian final punctuation.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"
#include "i18n/translation_tree.h"

#include "build_paths.h"
#include "build_settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace velmorin {
namespace {

const QJsonArray& schemaKeys() {
  static const QJsonArray keys = [] {
    QFile f(QString::fromUtf8(build_paths::kI18nDataDir) + QStringLiteral("/schema.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object().value("keys").toArray();
  }();
  return keys;
}

using i18n_test::expectOneTextPerGroup;

// Every value as one text: plain texts as they are, builders with fixed sample arguments, rich
// texts joined. Enough to check characters and compare with English.
QString sampleText(const Translations& t, const QString& key) {
  const auto v = t[key];
  switch (v->kind()) {
    case TranslationValue::Kind::text:
      return v->text();
    case TranslationValue::Kind::rich:
      return plainText(v->buildRich(QMap<QString, LinkFn>{}));
    case TranslationValue::Kind::builder: {
      QVariantMap args;
      for (const QString& name : v->argumentNames()) args.insert(name, 7);
      return v->build(args);
    }
  }
  return {};
}

struct LocaleCase {
  AppLocale locale;
  // Every word in Latin letters that the locale's own texts may hold.
  std::set<QString> latinWords;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << languageCode(c.locale).toStdString(); }

const LocaleCase kRu{
    AppLocale::ru,
    {"VPN", "WARP", "Cloudflare", "WireGuard", "DNS", "TLS", "SNI", "TUN", "Mux", "MTU", "IP",
     "IPv6", "URL", "LAN", "QR", "Clash", "API", "SingBox", "Microsoft", "Store", "Telegram", "Wi",
     "Fi", "Android", "SberPay", "Deep", "Link", "Premium", "Email", "email", "exe",
     // Region codes.
     "ir", "cn", "ru", "af", "id"}};
const LocaleCase kUk{
    AppLocale::uk, {"VPN",   "WARP",     "Cloudflare", "WireGuard", "IP",   "IPv6",    "DNS",
                    "Fake",  "TLS",      "SNI",        "TUN",       "Mux",  "MTU",     "URL",
                    "QR",    "ASN",      "GeoIP",      "GeoSite",   "Geo",  "Clash",   "API",
                    "LAN",   "Wi",       "Fi",         "Deep",      "Link", "Android", "Microsoft",
                    "Store", "Telegram", "Github",     "SberPay",   "exe",  "Premium", "email",
                    "Email", "ir",       "cn",         "ru",        "af",   "id"}};

class LocaleRuUkTexts : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleRuUkTexts, KeepTheLinesPlaceholdersAndAddressesOfEnglish) {
  const auto t = buildTranslations(GetParam().locale);
  const Translations en;
  for (const QJsonValue& e : schemaKeys()) {
    const QString key = e.toObject().value("key").toString();
    const QString mine = sampleText(*t, key), english = sampleText(en, key);
    // Empty lines in the same places as English.
    const QStringList a = mine.split('\n'), b = english.split('\n');
    ASSERT_EQ(a.size(), b.size()) << key.toStdString();
    for (int i = 0; i < a.size(); ++i)
      EXPECT_EQ(a[i].isEmpty(), b[i].isEmpty()) << key.toStdString();
    // The showing code fills these in itself, so they stay spelt as in English.
    for (const char* token : {"{error}", "{date}"})
      EXPECT_EQ(mine.count(QLatin1String(token)), english.count(QLatin1String(token)))
          << key.toStdString();
    EXPECT_EQ(mine.contains("..."), english.contains("...")) << key.toStdString();
    EXPECT_FALSE(mine.contains(QLatin1String("  "))) << key.toStdString();
  }
  for (const char* key :
       {"support.unavailable", "bootstrap.errors.timeout", "bootstrap.errors.serversUnavailable",
        "bootstrap.errors.connectionFailed"}) {
    EXPECT_TRUE((*t)[key]->text().endsWith(QStringLiteral(": ") + i18n_test::kSupportAddress))
        << key;
  }
  EXPECT_TRUE((*t)[u"bootstrap.errors.connectionFailed"]->text().contains(
      QString::fromUtf8("(Wi-Fi ↔\uFE0F ")));
  const QString hint = t->settings().vpnExceptions().inputHint();
  EXPECT_TRUE(hint.startsWith(QString::fromUtf8(settings::kExampleDomain) + ", " +
                              QString::fromUtf8(settings::kExampleIpv4) + " "));
  EXPECT_TRUE(hint.endsWith(" 192.168.0.0/16"));
  EXPECT_TRUE(t->auth().forgotPassword().invalidEmail().endsWith(
      QString::fromUtf8(settings::kExampleEmail) + ")"));
}

TEST_P(LocaleRuUkTexts, LatinWordsAreOnlyTheTermsKeptInLatin) {
  const auto t = buildTranslations(GetParam().locale);
  const Translations en;
  static const QRegularExpression latinWord(QStringLiteral("[A-Za-z][A-Za-z0-9]*"));
  for (const QJsonValue& e : schemaKeys()) {
    const QString key = e.toObject().value("key").toString();
    QString text = sampleText(*t, key);
    if (text == sampleText(en, key) || !text.contains(QRegularExpression("[\u0400-\u04FF]")))
      continue;
    for (const char* s :
         {settings::kSupportEmail, settings::kExampleEmail, settings::kExampleDomain})
      text.remove(QString::fromUtf8(s));
    text.remove("VelmorinVPN").remove("{error}").remove("{date}");
    for (const auto& m : latinWord.globalMatch(text)) {
      EXPECT_TRUE(GetParam().latinWords.count(m.captured()))
          << key.toStdString() << ": " << m.captured().toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LocaleRuUk, LocaleRuUkTexts, ::testing::Values(kRu, kUk),
                         [](const auto& info) {
                           return languageCode(info.param.locale).toStdString();
                         });

TEST(LocaleRuUkRussian, TypedMethodsAndSharedTexts) {
  const TranslationsRu ru;
  EXPECT_EQ(ru.bootstrap().stepError().title(QStringLiteral("vpnCore")), "Ошибка: vpnCore");
  EXPECT_EQ(ru.bootstrap().stepError().title(11), "Ошибка: 11");
  EXPECT_EQ(ru.bootstrap().steps().fallback(9), "Шаг #9");
  EXPECT_EQ(ru.bootstrap().steps().stage(3, "VPN ядро"), "Этап 3: VPN ядро");
  EXPECT_EQ(ru.account().lastActivityDate("14.12.2026"), "Авторизация: 14.12.2026");
  EXPECT_EQ(ru.account().lastActivityDays(21), "Авторизация: 21 дн назад");
  EXPECT_EQ(ru.account().lastActivityHours(12345), "Авторизация: 12345 ч назад");
  EXPECT_EQ(ru.account().lastActivityMinutes(1), "Авторизация: 1 мин назад");
  EXPECT_EQ(ru.account().serverError("503"), "Ошибка сервера (статус 503)");
  EXPECT_EQ(ru.proxies().delaySemantics().result(150), "Задержка: 150мс");
  EXPECT_EQ(ru.settings().vpnExceptions().pastedMsg("4"), "Добавлено записей: 4");
  EXPECT_EQ(ru.settings().vpnExceptions().tileSubtitleSummary("2", "7"),
            "Всегда через VPN: 2 · Всегда напрямую: 7");
  EXPECT_EQ(ru.intro().termsAndPolicyCaution(linkTo("tap")),
            (RichText{{"Продолжая, Вы соглашаетесь с ", ""}, {"Условия и положения", "tap"}}));
  EXPECT_EQ(ru.appUpdate().updateMsg(), "Доступна новая версия VelmorinVPN. Обновить сейчас?");
  EXPECT_EQ(ru[u"appUpdate.updateMsg"]->text(), ru.appUpdate().updateMsg());

  // One text for keys whose English texts differ.
  const std::vector<std::vector<const char*>> groups{
      {"proxies.pageTitle", "settings.network.perAppProxyModes.include",
       "config.serviceModes.proxy", "config.shortServiceModes.proxy"},
      {"config.serviceModes.systemProxy", "config.shortServiceModes.systemProxy",
       "bootstrap.steps.systemProxy"},
      {"general.toggle.disabled", "tray.status.disconnected", "config.ipv6Modes.disable"},
      {"general.toggle.enabled", "config.ipv6Modes.enable"},
      {"profile.update.buttonTxt", "settings.geoAssets.update", "appUpdate.updateNowBtnTxt"},
      {"general.sort", "general.sortBy"},
      {"tray.quit", "account.logout"},
      {"profile.delete.buttonTxt", "settings.vpnExceptions.deleteTooltip"},
      {"appUpdate.ignoreBtnTxt", "bootstrap.skip"},
      {"auth.register.title", "account.registrationLabel"},
      {"settings.requiresRestartMsg", "settings.advanced.debugModeMsg"},
      {"settings.clearAll.dialogMsg", "bootstrap.clearDialog.message"},
      {"config.serviceModes.tunService", "config.shortServiceModes.tunService"},
  };
  expectOneTextPerGroup(ru, groups);
}

TEST(LocaleRuUkUkrainian, TypedMethodsAndSharedTexts) {
  const TranslationsUk uk;
  EXPECT_EQ(uk.proxies().delaySemantics().result(150), "Затримка: 150 мс");
  EXPECT_EQ(uk.settings().vpnExceptions().tileSubtitleSummary("2", "7"),
            "Завжди через VPN: 2 · Завжди напряму: 7");
  EXPECT_EQ(uk.settings().vpnExceptions().pastedMsg("4"), "Додано записів: 4");
  EXPECT_EQ(uk.account().serverError("503"), "Помилка сервера (статус 503)");
  EXPECT_EQ(uk.account().lastActivityMinutes(1), "Вхід: 1 хв тому");
  EXPECT_EQ(uk.account().lastActivityHours(12345), "Вхід: 12345 год тому");
  EXPECT_EQ(uk.account().lastActivityDays(21), "Вхід: 21 дн. тому");
  EXPECT_EQ(uk.account().lastActivityDate("14.12.2026"), "Вхід: 14.12.2026");
  EXPECT_EQ(uk.bootstrap().steps().stage(3, "Ядро VPN"), "Етап 3: Ядро VPN");
  EXPECT_EQ(uk.bootstrap().steps().fallback(9), "Крок №9");
  EXPECT_EQ(uk.bootstrap().stepError().title(QStringLiteral("vpnCore")), "Помилка: vpnCore");
  EXPECT_EQ(uk.appUpdate().updateMsg(), "Доступна нова версія VelmorinVPN. Оновити зараз?");

  // The two clear-data messages differ only in their closing line.
  const QStringList a = uk.settings().clearAll().dialogMsg().split('\n');
  const QStringList b = uk.bootstrap().clearDialog().message().split('\n');
  ASSERT_EQ(a.size(), 6);
  EXPECT_EQ(a.mid(0, 5), b.mid(0, 5));
  EXPECT_NE(a[5], b[5]);
  const std::vector<std::vector<const char*>> groups{
      {"tray.quit", "account.logout", "account.logoutBtn", "account.logoutTooltip"},
      {"stats.connection", "tray.status.connecting", "connection.connecting"},
      {"stats.downlink", "profile.subscription.download"},
      {"stats.uplink", "profile.subscription.upload"},
      {"stats.trafficTotal", "stats.totalTransferred", "profile.subscription.total"},
      {"general.toggle.disabled", "config.ipv6Modes.disable"},
      {"general.toggle.enabled", "config.ipv6Modes.enable"},
      {"proxies.pageTitle", "settings.network.perAppProxyModes.include",
       "config.shortServiceModes.proxy"},
      {"logs.allLevelsFilter", "settings.network.perAppProxyModes.off"},
      {"proxies.checkIp", "proxies.unknownIp"},
      {"config.warpDetourModes.warpOverProxy", "config.warpDetourModes.inbound"},
      {"config.warpDetourModes.proxyOverWarp", "config.warpDetourModes.outbound"},
  };
  expectOneTextPerGroup(uk, groups);
}

TEST(LocaleRuUkUkrainian, EachTextEndsWithTheMarkOfItsEnglishText) {
  const TranslationsUk uk;
  const Translations en;
  const auto mark = [](const QString& s) -> QString {
    if (s.endsWith("...")) return "...";
    return !s.isEmpty() && QStringLiteral(".?!:…").contains(s.back()) ? QString(s.back())
                                                                      : QString();
  };
  std::set<std::string> differ;
  for (const QJsonValue& e : schemaKeys()) {
    const QString key = e.toObject().value("key").toString();
    if (mark(sampleText(uk, key)) != mark(sampleText(en, key))) differ.insert(key.toStdString());
  }
  // The one exception: the abbreviated unit "дн." that closes a builder.
  EXPECT_EQ(differ, (std::set<std::string>{"profile.subscription.remainingDuration"}));
}

}  // namespace
}  // namespace velmorin
