#include "core/localization/translations.h"
#include "core/localization/hand_table.h"
#include "core/localization/translation_table.h"
#include "i18n/locale_roots.h"
#include "i18n/member_checks.h"

#include "build_paths.h"
#include "build_settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace velmorin {
namespace {

QJsonObject readData(const char* file) {
  QFile f(QString::fromUtf8(build_paths::kI18nDataDir) + QStringLiteral("/") +
          QString::fromLatin1(file));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
  return QJsonDocument::fromJson(f.readAll()).object();
}

QString settingValue(const QString& name) {
  static const std::map<QString, QString> values{
      {"supportEmail", QString::fromUtf8(settings::kSupportEmail)},
      {"exampleDomain", QString::fromUtf8(settings::kExampleDomain)},
      {"exampleIpv4", QString::fromUtf8(settings::kExampleIpv4)},
      {"exampleEmail", QString::fromUtf8(settings::kExampleEmail)}};
  return values.at(name);
}

TEST(I18nKeyTable, HoldsTheKeysOfTheSchemaWithTheirKinds) {
  const QJsonArray schema = readData("schema.json").value("keys").toArray();
  ASSERT_EQ(schema.size(), 671);
  ASSERT_EQ(i18n::keyCount(), 671);
  std::map<QString, int> kinds;
  for (int i = 0; i < schema.size(); ++i) {
    const QJsonObject entry = schema[i].toObject();
    const QString key = entry.value("key").toString();
    EXPECT_EQ(QString::fromLatin1(i18n::keyInfo(i).key), key);
    EXPECT_EQ(i18n::findKey(key), i) << key.toStdString();
    ++kinds[entry.value("kind").toString()];
    QStringList names;
    for (const QJsonValue& a : entry.value("args").toArray())
      names << a.toObject().value("name").toString();
    EXPECT_EQ(Translations()[key]->argumentNames(), names) << key.toStdString();
  }
  EXPECT_EQ(kinds,
            (std::map<QString, int>{{"text", 648}, {"builder", 20}, {"rich", 2}, {"linked", 1}}));

  int inNamespaces = 0;
  for (int i = 0; i < i18n::keyCount(); ++i) inNamespaces += i18n::keyInfo(i).inNamespace;
  EXPECT_EQ(inNamespaces, 560);
}

TEST(I18nKeyTable, EnglishTextsAreTheDataFileTextsByteForByte) {
  const QJsonObject en = readData("en.json");
  const Translations t;
  int texts = 0;
  for (auto it = en.begin(); it != en.end(); ++it) {
    const auto value = t[it.key()];
    ASSERT_TRUE(value) << it.key().toStdString();
    if (value->kind() != TranslationValue::Kind::text) continue;
    QString expected;
    if (it->isString()) {
      expected = it->toString();
    } else {
      for (const QJsonValue& piece : it->toArray()) {
        const QJsonObject p = piece.toObject();
        if (piece.isString())
          expected += piece.toString();
        else if (p.contains("setting"))
          expected += settingValue(p.value("setting").toString());
        else if (p.contains("ref"))
          expected += en.value(p.value("ref").toString()).toString();
        else
          ADD_FAILURE() << "unexpected piece in " << it.key().toStdString();
      }
    }
    EXPECT_EQ(value->text(), expected) << it.key().toStdString();
    ++texts;
  }
  EXPECT_EQ(texts, 649);  // 647 texts, the empty text and the linked text
}

TEST(I18nKeyTable, LookupIsAnExactMatchOnAFullKey) {
  const Translations t;
  for (const char* miss :
       {"general", "General.appTitle", "general.apptitle", "general.appTitle.extra", "", "general.",
        ".general.appTitle", " general.appTitle", "général.appTitle"}) {
    EXPECT_FALSE(t[QString::fromUtf8(miss)]) << miss;
  }
  // The empty text is a text, not a miss.
  const auto experimental = t[u"settings.experimental"];
  ASSERT_TRUE(experimental);
  EXPECT_EQ(experimental->kind(), TranslationValue::Kind::text);
  EXPECT_TRUE(experimental->text().isEmpty());
  EXPECT_EQ(t.settings().experimental(), QString());
}

TEST(I18nTexts, SpecialTexts) {
  const Translations t;
  EXPECT_EQ(t.appUpdate().updateMsg(),
            "A new version of VelmorinVPN is available. Would you like to update now?");
  EXPECT_EQ(t[u"appUpdate.updateMsg"]->text(), t.appUpdate().updateMsg());
  EXPECT_EQ(t.bootstrap().proxyBlock().message().count('\n'), 1);
  EXPECT_EQ(t.bootstrap().clearDialog().message().split('\n').size(), 6);
  EXPECT_EQ(t.bootstrap().clearDialog().message().split('\n')[4], QString());
  const QString email = QString::fromUtf8(settings::kSupportEmail);
  for (const QString& text :
       {t.support().unavailable(), t.bootstrap().errors().timeout(),
        t.bootstrap().errors().serversUnavailable(), t.bootstrap().errors().connectionFailed()}) {
    EXPECT_TRUE(text.endsWith(QStringLiteral(": ") + email)) << text.toStdString();
  }
  EXPECT_EQ(t.support().unavailable(),
            "Support chat is temporarily unavailable.\nEmail us: " + email);
  EXPECT_EQ(t.settings().vpnExceptions().inputHint(),
            QString::fromUtf8(settings::kExampleDomain) + ", " +
                QString::fromUtf8(settings::kExampleIpv4) + " or 192.168.0.0/16");
  EXPECT_EQ(t.auth().forgotPassword().invalidEmail(),
            "Enter a valid email format (e.g. " + QString::fromUtf8(settings::kExampleEmail) + ")");
  // Placeholders stay for the showing code to fill.
  EXPECT_EQ(t.account().subscriptionExpired(), "Expired {date}");
  EXPECT_EQ(t[u"proxy.disableError"]->text(), "Error: {error}");
  EXPECT_EQ(t.support().chat().and_(), "and");
}

TEST(I18nTexts, BuildersJoinTheirArguments) {
  const Translations t;
  EXPECT_EQ(t.bootstrap().steps().stage(3, "VPN core"), "Stage 3: VPN core");
  EXPECT_EQ(t.account().lastActivityHours(5), "Login: 5 h ago");
  EXPECT_EQ(t.account().lastActivityMinutes(12345), "Login: 12345 min ago");  // no digit grouping
  EXPECT_EQ(t.account().lastActivityDays(-2), "Login: -2 d ago");
  EXPECT_EQ(t.account().lastActivityDate("14.12.2026"), "Login: 14.12.2026");
  EXPECT_EQ(t.account().serverError("503"), "Server error (status 503)");
  EXPECT_EQ(t.proxies().delaySemantics().result(1500), "Delay: 1500ms");
  EXPECT_EQ(t.settings().vpnExceptions().pastedMsg("4"), "Entries added: 4");
  EXPECT_EQ(t.settings().vpnExceptions().tileSubtitleSummary("2", "7"),
            "Always via VPN: 2 · Always direct: 7");
  EXPECT_EQ(t.bootstrap().steps().fallback(9), "Step #9");
  EXPECT_EQ(t.bootstrap().stepError().title(QStringLiteral("vpnCore")), "Error: vpnCore");
  EXPECT_EQ(t.bootstrap().stepError().title(11), "Error: 11");

  const std::vector<std::tuple<const char*, QVariantMap, QString>> table{
      {"profile.activeProfileNameSemanticLabel",
       {{"name", "Home"}},
       "Active Profile Name: \"Home\"."},
      {"profile.nonActiveProfileBtnSemanticLabel",
       {{"name", "Home"}},
       "Select \"Home\" as Active Profile"},
      {"profile.subscription.updatedTimeAgo", {{"timeago", "2 hours ago"}}, "Updated 2 hours ago"},
      {"profile.subscription.remainingDuration", {{"duration", 5}}, "5 Days Remaining"},
      {"profile.subscription.remainingTrafficSemanticLabel",
       {{"consumed", "1 GB"}, {"total", "5 GB"}},
       "1 GB of 5 GB Traffic Consumed"},
      {"profile.update.namedFailureMsg", {{"name", "Home"}}, "Failed to Update \"Home\""},
      {"profile.update.namedSuccessMsg", {{"name", "Home"}}, "\"Home\" Updated Successfully"},
      {"settings.geoAssets.version", {{"version", "1.2"}}, "Version 1.2"},
      {"failure.clash.core", {{"reason", "x"}}, "Clash Error x"},
      {"bootstrap.steps.stage", {{"title", "T"}, {"n", 1}}, "Stage 1: T"},
  };
  for (const auto& [key, args, expected] : table)
    EXPECT_EQ(t[QString::fromLatin1(key)]->build(args), expected) << key;

  EXPECT_THROW(t[u"bootstrap.steps.stage"]->build(QVariantMap{{"n", 1}}), std::invalid_argument);
  EXPECT_THROW(t[u"general.appTitle"]->build(QVariantMap{}), std::invalid_argument);
}

TEST(I18nTexts, RichTextsApplyTheirLinkFunctions) {
  const Translations t;
  EXPECT_EQ(t.intro().termsAndPolicyCaution(linkTo("terms")),
            (RichText{{"By Continuing You Agree With ", ""}, {"Terms and Conditions", "terms"}}));
  EXPECT_EQ(
      t[u"config.warpConsent.description"]->buildRich(
          {{"tos", linkTo("tos")}, {"privacy", linkTo("pp")}}),
      (RichText{
          {"Cloudflare WARP is a Free WireGuard VPN Provider. By enabling this option you are "
           "agreeing to the Cloudflare WARP's ",
           ""},
          {"Terms of Service", "tos"},
          {" and ", ""},
          {"Privacy Policy", "pp"},
          {".", ""}}));
  // Without its link function a piece stays plain.
  EXPECT_EQ(t[u"intro.termsAndPolicyCaution"]->buildRich(QMap<QString, LinkFn>{}),
            (RichText{{"By Continuing You Agree With ", ""}, {"Terms and Conditions", ""}}));
}

void expectMembersMatchTable(const Translations& t) {
  const QList<i18n::MemberReading> readings = i18n::readEveryMember(t);
  ASSERT_EQ(readings.size(), 560);
  for (const i18n::MemberReading& r : readings) {
    const auto value = t[QString::fromLatin1(r.key)];
    ASSERT_TRUE(value) << r.key;
    switch (value->kind()) {
      case TranslationValue::Kind::text:
        EXPECT_EQ(r.text, value->text()) << r.key;
        break;
      case TranslationValue::Kind::builder:
        EXPECT_EQ(r.text, value->build(r.args)) << r.key;
        break;
      case TranslationValue::Kind::rich:
        EXPECT_EQ(r.rich, value->buildRich(QList<LinkFn>{linkTo("a"), linkTo("b")})) << r.key;
        break;
    }
  }
}

TEST(I18nTree, EveryMemberGivesItsTableValue) { expectMembersMatchTable(Translations()); }

TEST(I18nTree, NamespacesAreCreatedOncePerRoot) {
  const auto a = Translations::build();
  const auto b = Translations::build();
  EXPECT_NE(a, b);
  EXPECT_EQ(&a->settings(), &a->settings());
  EXPECT_EQ(&a->settings().vpnExceptions(), &a->settings().vpnExceptions());
  EXPECT_NE(&a->settings(), &b->settings());
  EXPECT_NE(&a->settings().vpnExceptions(), &b->settings().vpnExceptions());
  EXPECT_EQ(&a->settings().root(), a.get());
  EXPECT_EQ(&a->settings().general().themeModes().root(), a.get());
  const auto de = TranslationsDe::build();
  EXPECT_EQ(&de->failure().connection().root(), de.get());
}

// A locale root over a hand-made table, to show how a locale's own texts and English meet.
const i18n::LocaleTable& germanFixture() {
  static i18n_test::HandTable table;
  static const bool filled = [] {
    table.set(u"general.appTitle", {i18n_test::HandTable::literal("Velmorin X")})
        .set(u"settings.general.locale", {i18n_test::HandTable::literal("Sprache der Oberfläche")});
    return true;
  }();
  (void)filled;
  return table.table();
}
class FixtureRoot final : public Translations {
 public:
  FixtureRoot() : Translations(AppLocale::de, germanFixture()) {}
};

TEST(I18nTree, ALocaleAnswersFromItsOwnTableThenFromEnglish) {
  const FixtureRoot t;
  EXPECT_EQ(t.settings().general().locale(), "Sprache der Oberfläche");
  EXPECT_EQ(t[u"settings.general.locale"]->text(), "Sprache der Oberfläche");
  EXPECT_EQ(t.settings().general().region(), "Your region (VPN is not used for regional sites)");
  // The linked text reads the product name of the same root.
  EXPECT_EQ(t.appUpdate().updateMsg(),
            "A new version of Velmorin X is available. Would you like to update now?");
  EXPECT_FALSE(t[u"settings.general"]);
  expectMembersMatchTable(t);
}

}  // namespace
}  // namespace velmorin
