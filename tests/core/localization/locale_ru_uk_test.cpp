// The Russian and Ukrainian tables: complete, their own texts where they must differ from
// English, the builders' exact templates and the typographic rules of each language.

#include "core/localization/translation_table.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"
#include "i18n/translation_tree.h"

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

namespace velmorin {
namespace {

const QJsonArray& schemaKeys() {
  static const QJsonArray keys = [] {
    QFile f(QStringLiteral(VELMORIN_I18N_DATA_DIR "/schema.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object().value("keys").toArray();
  }();
  return keys;
}

const QString kEmail = QString::fromUtf8(settings::kSupportEmail);

// Every value as one text: plain texts as they are, builders with fixed sample arguments, rich
// texts joined. Enough to check characters and compare with English.
QString sampleText(const Translations& t, const QString& key) {
  const auto v = t[key];
  switch (v->kind()) {
    case TranslationValue::Kind::text: return v->text();
    case TranslationValue::Kind::rich: return plainText(v->buildRich(QMap<QString, LinkFn>{}));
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
  std::shared_ptr<const Translations> (*root)();
  std::set<std::string> equalToEnglish;
};

const LocaleCase kRu{AppLocale::ru, [] { return std::shared_ptr<const Translations>(TranslationsRu::build()); },
                     {"general.appTitle", "settings.experimental", "profile.detailsForm.urlLabel",
                      "proxies.ipInfoSemantics.asn", "settings.geoAssets.geoip", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun", "config.shortServiceModes.tun",
                      "config.mtu", "account.planPremium", "auth.login.email", "auth.register.email",
                      "auth.forgotPassword.email", "config.section.outbound", "config.section.tlsTricks",
                      "config.section.warp", "config.enableDnsRouting", "config.warpLicenseKey",
                      "config.warpCleanIp", "config.warpPort"}};
const LocaleCase kUk{AppLocale::uk, [] { return std::shared_ptr<const Translations>(TranslationsUk::build()); },
                     {"general.appTitle", "settings.experimental", "profile.detailsForm.urlLabel",
                      "proxies.ipInfoSemantics.asn", "settings.geoAssets.geoip", "settings.geoAssets.geosite",
                      "about.sourceCode", "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "config.tlsPaddingSize", "auth.login.email",
                      "auth.register.email", "auth.forgotPassword.email", "account.planPremium"}};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << languageCode(c.locale).toStdString(); }

class LocaleRuUkTable : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleRuUkTable, AnswersEveryKeyItselfWithTheSchemaKindAndArguments) {
  const auto t = GetParam().root();
  const i18n::LocaleTable& own = i18n::localeTable(GetParam().locale);
  ASSERT_NE(own.entries, nullptr);
  ASSERT_EQ(schemaKeys().size(), 666);
  for (int i = 0; i < schemaKeys().size(); ++i) {
    const QJsonObject entry = schemaKeys()[i].toObject();
    const QString key = entry.value("key").toString();
    EXPECT_NE(own.entries[i].pieces, nullptr) << "falls back to English: " << key.toStdString();
    QStringList names;
    for (const QJsonValue& a : entry.value("args").toArray()) names << a.toObject().value("name").toString();
    const auto value = (*t)[key];
    ASSERT_TRUE(value) << key.toStdString();
    EXPECT_EQ(value->argumentNames(), names) << key.toStdString();
    const QString kind = entry.value("kind").toString();
    const auto expectedKind = kind == "builder" ? TranslationValue::Kind::builder
                              : kind == "rich"  ? TranslationValue::Kind::rich
                                                : TranslationValue::Kind::text;
    EXPECT_EQ(value->kind(), expectedKind) << key.toStdString();
  }
  EXPECT_EQ((*t)[u"settings.experimental"]->text(), QString());
  EXPECT_FALSE((*t)[u"settings.experimental.extra"]);
}

TEST_P(LocaleRuUkTable, EqualsEnglishExactlyWhereTheLanguageKeepsTheEnglishText) {
  const auto t = GetParam().root();
  const Translations en;
  std::set<std::string> equal;
  for (const QJsonValue& e : schemaKeys()) {
    const QString key = e.toObject().value("key").toString();
    if (sampleText(*t, key) == sampleText(en, key)) equal.insert(key.toStdString());
  }
  EXPECT_EQ(equal, GetParam().equalToEnglish);
}

TEST_P(LocaleRuUkTable, KeepsTheLineStructureAndPlaceholdersOfEnglish) {
  const auto t = GetParam().root();
  const Translations en;
  for (const QJsonValue& e : schemaKeys()) {
    const QString key = e.toObject().value("key").toString();
    const QString mine = sampleText(*t, key), english = sampleText(en, key);
    // Same lines, empty lines in the same places.
    const QStringList a = mine.split('\n'), b = english.split('\n');
    ASSERT_EQ(a.size(), b.size()) << key.toStdString();
    for (int i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].isEmpty(), b[i].isEmpty()) << key.toStdString();
    for (const char* token : {"{error}", "{date}"})
      EXPECT_EQ(mine.count(QLatin1String(token)), english.count(QLatin1String(token))) << key.toStdString();
    // The same kind of ellipsis where English has one; no other.
    EXPECT_EQ(mine.contains("..."), english.contains("...")) << key.toStdString();
    EXPECT_EQ(mine.contains(u'…'), english.contains(u'…')) << key.toStdString();
    EXPECT_FALSE(mine.contains(u'–')) << "en dash in " << key.toStdString();
    static const QRegularExpression looseDash(QStringLiteral("[^ ]—|—[^ ]"));
    EXPECT_FALSE(mine.contains(looseDash)) << key.toStdString();
    EXPECT_FALSE(mine.startsWith(u' ')) << key.toStdString();
    EXPECT_FALSE(mine.contains(QLatin1String("  ")) || mine.contains(u'\t')) << key.toStdString();
    EXPECT_FALSE(mine.contains(u'\u2019') || mine.contains(u'\u02BC')) << key.toStdString();
    for (QChar c : mine) EXPECT_FALSE(c.isDigit() && c.unicode() > 0x7f) << key.toStdString();
  }
  for (const char* key : {"support.unavailable", "bootstrap.errors.timeout", "bootstrap.errors.serversUnavailable",
                          "bootstrap.errors.connectionFailed"}) {
    EXPECT_TRUE((*t)[key]->text().endsWith(QStringLiteral(": ") + kEmail)) << key;
  }
  EXPECT_TRUE((*t)[u"bootstrap.errors.connectionFailed"]->text().contains(QString::fromUtf8("Wi-Fi ↔\uFE0F ")));
  const QString hint = t->settings().vpnExceptions().inputHint();
  EXPECT_TRUE(hint.startsWith(QString::fromUtf8(settings::kExampleDomain) + ", " +
                              QString::fromUtf8(settings::kExampleIpv4) + " "));
  EXPECT_TRUE(hint.endsWith(" 192.168.0.0/16"));
  EXPECT_TRUE(t->auth().forgotPassword().invalidEmail().endsWith(QString::fromUtf8(settings::kExampleEmail) + ")"));
}

INSTANTIATE_TEST_SUITE_P(LocaleRuUk, LocaleRuUkTable, ::testing::Values(kRu, kUk),
                         [](const auto& info) { return info.param.locale == AppLocale::ru ? "ru" : "uk"; });

// Checks every value of a root against a rule; returns the keys that break it.
template <typename Rule>
std::set<std::string> keysWhere(const Translations& t, Rule rule) {
  std::set<std::string> out;
  for (const QJsonValue& e : schemaKeys()) {
    const QString key = e.toObject().value("key").toString();
    if (rule(sampleText(t, key))) out.insert(key.toStdString());
  }
  return out;
}

TEST(LocaleRuUkRussian, CharacterRules) {
  const TranslationsRu ru;
  // Straight quotes only in the two profile-update builders; the rest quote with guillemets.
  EXPECT_EQ(keysWhere(ru, [](const QString& s) { return s.contains(u'"'); }),
            (std::set<std::string>{"profile.update.namedFailureMsg", "profile.update.namedSuccessMsg"}));
  EXPECT_EQ(keysWhere(ru, [](const QString& s) { return s.endsWith(u' '); }),
            (std::set<std::string>{"general.showMore", "general.showLess", "stats.connection",
                                   "profile.subscription.upload", "profile.subscription.expireDate",
                                   "config.allOptions"}));
  // Wholly Latin: the texts kept in English, and six English texts of their own.
  static const QRegularExpression cyrillic(QStringLiteral("[\u0400-\u04FF]"));
  std::set<std::string> latin = keysWhere(ru, [](const QString& s) { return !s.isEmpty() && !s.contains(cyrillic); });
  std::set<std::string> expected = kRu.equalToEnglish;
  expected.erase("settings.experimental");
  expected.insert({"settings.geoAssets.geosite", "config.section.mux", "config.allowConnectionFromLan",
                   "config.warpDetourModes.inbound", "config.warpDetourModes.outbound", "config.warpNoise"});
  EXPECT_EQ(latin, expected);
  EXPECT_EQ(ru[u"config.warpDetourModes.inbound"]->text(), "Detour WARP through proxies");
  EXPECT_EQ(ru[u"settings.geoAssets.geosite"]->text(), "Geosite");
}

TEST(LocaleRuUkRussian, BuildersAndLinkedTexts) {
  const TranslationsRu ru;
  EXPECT_EQ(ru.bootstrap().stepError().title(QStringLiteral("vpnCore")), "Ошибка: vpnCore");
  EXPECT_EQ(ru.bootstrap().stepError().title(11), "Ошибка: 11");
  EXPECT_EQ(ru.bootstrap().steps().fallback(9), "Шаг #9");
  EXPECT_EQ(ru.bootstrap().steps().stage(3, "VPN ядро"), "Этап 3: VPN ядро");
  EXPECT_EQ(ru.account().lastActivityDate("14.12.2026"), "Авторизация: 14.12.2026");
  EXPECT_EQ(ru.account().lastActivityDays(21), "Авторизация: 21 дн назад");
  EXPECT_EQ(ru.account().lastActivityHours(12345), "Авторизация: 12345 ч назад");  // no grouping, no plural
  EXPECT_EQ(ru.account().lastActivityMinutes(1), "Авторизация: 1 мин назад");
  EXPECT_EQ(ru.account().serverError("503"), "Ошибка сервера (статус 503)");
  EXPECT_EQ(ru.proxies().delaySemantics().result(150), "Задержка: 150мс");
  EXPECT_EQ(ru.settings().vpnExceptions().pastedMsg("4"), "Добавлено записей: 4");
  EXPECT_EQ(ru.settings().vpnExceptions().tileSubtitleSummary("2", "7"), "Всегда через VPN: 2 · Всегда напрямую: 7");

  const std::vector<std::tuple<const char*, QVariantMap, QString>> table{
      {"failure.clash.core", {{"reason", "x"}}, "Ошибка x"},
      {"settings.geoAssets.version", {{"version", "1.2"}}, "Версия 1.2"},
      {"profile.update.namedSuccessMsg", {{"name", "Дом"}}, "\"Дом\" успешно обновлено"},
      {"profile.update.namedFailureMsg", {{"name", "Дом"}}, "Не удалось обновить \"Дом\"."},
      {"profile.subscription.remainingTrafficSemanticLabel", {{"consumed", "1 ГБ"}, {"total", "5 ГБ"}},
       "Использовано 1 ГБ трафика из 5 ГБ"},
      {"profile.subscription.remainingDuration", {{"duration", 5}}, "Ещё 5 дн"},
      {"profile.subscription.updatedTimeAgo", {{"timeago", "2 ч назад"}}, "Обновлено 2 ч назад"},
      {"profile.nonActiveProfileBtnSemanticLabel", {{"name", "Дом"}}, "Выберите «Дом» в качестве активного профиля."},
      {"profile.activeProfileNameSemanticLabel", {{"name", "Дом"}}, "Имя активного профиля: «Дом»."},
  };
  for (const auto& [key, args, expected] : table) EXPECT_EQ(ru[key]->build(args), expected) << key;

  EXPECT_EQ(ru[u"config.warpConsent.description"]->buildRich(QList<LinkFn>{linkTo("tos"), linkTo("pp")}),
            (RichText{{"Cloudflare WARP — бесплатный провайдер WireGuard VPN. Включая эту опцию, вы соглашаетесь с ", ""},
                      {"Условиями обслуживания", "tos"}, {" и ", ""}, {"Политикой конфиденциальности", "pp"},
                      {" Cloudflare WARP.", ""}}));
  EXPECT_EQ(ru.intro().termsAndPolicyCaution(linkTo("tap")),
            (RichText{{"Продолжая, Вы соглашаетесь с ", ""}, {"Условия и положения", "tap"}}));
  EXPECT_EQ(ru.appUpdate().updateMsg(), "Доступна новая версия VelmorinVPN. Обновить сейчас?");
  EXPECT_EQ(ru[u"appUpdate.updateMsg"]->text(), ru.appUpdate().updateMsg());
  // Several keys, one text.
  EXPECT_EQ(ru.settings().clearAll().dialogMsg(), ru.bootstrap().clearDialog().message());
  EXPECT_EQ(ru.settings().requiresRestartMsg(), ru.settings().advanced().debugModeMsg());
  EXPECT_EQ(ru.config().serviceModes().systemProxy(), ru.bootstrap().steps().systemProxy());
  EXPECT_EQ(ru.support().unavailable(), "Чат техподдержки временно недоступен.\nНапишите нам: " + kEmail);
}

TEST(LocaleRuUkUkrainian, CharacterRules) {
  const TranslationsUk uk;
  const auto none = std::set<std::string>{};
  EXPECT_EQ(keysWhere(uk, [](const QString& s) { return s.contains(QRegularExpression("[ыэъёЫЭЪЁ]")); }), none);
  EXPECT_EQ(keysWhere(uk, [](const QString& s) { return s.contains(u'"'); }), none);
  EXPECT_EQ(keysWhere(uk, [](const QString& s) { return s.endsWith(u' '); }), none);
  static const QRegularExpression cyrillic(QStringLiteral("[\u0400-\u04FF]"));
  std::set<std::string> latin = keysWhere(uk, [](const QString& s) { return !s.isEmpty() && !s.contains(cyrillic); });
  std::set<std::string> expected = kUk.equalToEnglish;
  expected.erase("settings.experimental");
  EXPECT_EQ(latin, expected);

  // Each text ends with the same kind of mark as its English text.
  const Translations en;
  const auto mark = [](const QString& s) -> QString {
    if (s.endsWith("...")) return "...";
    return !s.isEmpty() && QStringLiteral(".?!:…").contains(s.back()) ? QString(s.back()) : QString();
  };
  std::set<std::string> markDiffers;
  for (const QJsonValue& e : schemaKeys()) {
    const QString key = e.toObject().value("key").toString();
    if (mark(sampleText(uk, key)) != mark(sampleText(en, key))) markDiffers.insert(key.toStdString());
  }
  // The one exception is the abbreviated unit that closes a builder.
  EXPECT_EQ(markDiffers, (std::set<std::string>{"profile.subscription.remainingDuration"}));
}

TEST(LocaleRuUkUkrainian, BuildersAndLinkedTexts) {
  const TranslationsUk uk;
  EXPECT_EQ(uk.proxies().delaySemantics().result(150), "Затримка: 150 мс");
  EXPECT_EQ(uk.settings().vpnExceptions().tileSubtitleSummary("2", "7"), "Завжди через VPN: 2 · Завжди напряму: 7");
  EXPECT_EQ(uk.settings().vpnExceptions().pastedMsg("4"), "Додано записів: 4");
  EXPECT_EQ(uk.account().serverError("503"), "Помилка сервера (статус 503)");
  EXPECT_EQ(uk.account().lastActivityMinutes(1), "Вхід: 1 хв тому");
  EXPECT_EQ(uk.account().lastActivityHours(12345), "Вхід: 12345 год тому");
  EXPECT_EQ(uk.account().lastActivityDays(21), "Вхід: 21 дн. тому");
  EXPECT_EQ(uk.account().lastActivityDate("14.12.2026"), "Вхід: 14.12.2026");
  EXPECT_EQ(uk.bootstrap().steps().stage(3, "Ядро VPN"), "Етап 3: Ядро VPN");
  EXPECT_EQ(uk.bootstrap().steps().fallback(9), "Крок №9");
  EXPECT_EQ(uk.bootstrap().stepError().title(QStringLiteral("vpnCore")), "Помилка: vpnCore");

  const std::vector<std::tuple<const char*, QVariantMap, QString>> table{
      {"profile.activeProfileNameSemanticLabel", {{"name", "Дім"}}, "Назва активного профілю: «Дім»."},
      {"profile.nonActiveProfileBtnSemanticLabel", {{"name", "Дім"}}, "Вибрати «Дім» як активний профіль"},
      {"profile.subscription.updatedTimeAgo", {{"timeago", "2 год тому"}}, "Оновлено 2 год тому"},
      {"profile.subscription.remainingDuration", {{"duration", 5}}, "Залишилось 5 дн."},
      {"profile.subscription.remainingTrafficSemanticLabel", {{"consumed", "1 ГБ"}, {"total", "5 ГБ"}},
       "Використано 1 ГБ із 5 ГБ трафіку"},
      {"profile.update.namedFailureMsg", {{"name", "Дім"}}, "Не вдалося оновити «Дім»"},
      {"profile.update.namedSuccessMsg", {{"name", "Дім"}}, "«Дім» успішно оновлено"},
      {"settings.geoAssets.version", {{"version", "1.2"}}, "Версія 1.2"},
      {"failure.clash.core", {{"reason", "x"}}, "Помилка Clash x"},
  };
  for (const auto& [key, args, expected] : table) EXPECT_EQ(uk[key]->build(args), expected) << key;

  EXPECT_EQ(uk[u"config.warpConsent.description"]->buildRich(QList<LinkFn>{linkTo("tos"), linkTo("pp")}),
            (RichText{{"Cloudflare WARP — безкоштовний WireGuard VPN-провайдер. Умикаючи цю опцію, ви погоджуєтесь з ", ""},
                      {"Умовами надання послуг", "tos"}, {" і ", ""}, {"Політикою конфіденційності", "pp"},
                      {" Cloudflare WARP.", ""}}));
  EXPECT_EQ(uk.intro().termsAndPolicyCaution(linkTo("tap")),
            (RichText{{"Продовжуючи, ви погоджуєтесь з ", ""}, {"Умови та положення", "tap"}}));
  EXPECT_EQ(uk.appUpdate().updateMsg(), "Доступна нова версія VelmorinVPN. Оновити зараз?");
  // The two clear-data messages differ only in their closing line.
  const QStringList a = uk.settings().clearAll().dialogMsg().split('\n');
  const QStringList b = uk.bootstrap().clearDialog().message().split('\n');
  ASSERT_EQ(a.size(), 6);
  EXPECT_EQ(a.mid(0, 5), b.mid(0, 5));
  EXPECT_NE(a[5], b[5]);
  EXPECT_EQ(uk.tray().quit(), uk.account().logout());
  EXPECT_EQ(uk[u"config.ipv6Modes.enable"]->text(), uk[u"general.toggle.enabled"]->text());
}

}  // namespace
}  // namespace velmorin
