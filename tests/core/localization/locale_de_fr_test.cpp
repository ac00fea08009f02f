// German and French texts: every key answered by the locale itself, the few texts that stay
// English, the builders and rich texts, and the typography each locale keeps.

#include "core/localization/app_locale.h"
#include "core/localization/translation_table.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include "build_settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;

const QVariantList kArgs{7, "x"};

QList<LinkFn> links() { return {linkTo("a"), linkTo("b")}; }

/// A value as one comparable text: builders with fixed sample arguments, rich texts with their
/// links marked.
QString render(const TranslationValue& v) {
  switch (v.kind()) {
    case TranslationValue::Kind::text: return v.text();
    case TranslationValue::Kind::builder: return v.build(kArgs);
    case TranslationValue::Kind::rich: {
      QString out;
      for (const RichSpan& span : v.buildRich(links())) out += span.link + '[' + span.text + ']';
      return out;
    }
  }
  return {};
}

struct LocaleCase {
  AppLocale locale;
  std::set<std::string> equalToEnglish;
};

const LocaleCase kGerman{
    AppLocale::de,
    {"general.appTitle", "profile.subscription.upload", "profile.subscription.download",
     "profile.detailsForm.nameLabel", "profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.region",
     "proxies.ipInfoSemantics.asn", "logs.filterHint", "settings.experimental", "settings.general.regions.ir",
     "settings.general.regions.cn", "settings.general.regions.af", "settings.network.perAppProxyModes.include",
     "settings.geoAssets.geoip", "settings.geoAssets.geosite", "settings.geoAssets.version", "about.version",
     "about.sourceCode", "about.telegramChannel", "tray.dashboard", "config.serviceModes.tun",
     "config.shortServiceModes.proxy", "config.shortServiceModes.tun", "config.mtu", "config.warpPort",
     "auth.register.name", "account.planPremium", "account.subscriptionStatusLabel",
     "bootstrap.steps.autoLaunch"}};

const LocaleCase kFrench{
    AppLocale::fr,
    {"general.appTitle", "profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn", "logs.pauseTooltip",
     "settings.experimental", "settings.general.regions.ir", "settings.general.regions.af",
     "settings.network.perAppProxyModes.include", "settings.vpnExceptions.btnVpn",
     "settings.vpnExceptions.btnDirect", "settings.geoAssets.geoip", "settings.geoAssets.geosite",
     "settings.geoAssets.version", "about.version", "about.sourceCode", "about.telegramChannel",
     "config.serviceModes.tun", "config.shortServiceModes.proxy", "config.shortServiceModes.tun",
     "config.ipv6Modes.only", "config.mtu", "config.warpPort", "account.planPremium"}};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << (c.locale == AppLocale::de ? "de" : "fr"); }

class LocaleDeFrCoverage : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleDeFrCoverage, EveryKeyIsTheLocalesOwnWithTheEnglishShape) {
  const LocaleCase& c = GetParam();
  const i18n::LocaleTable& table = i18n::localeTable(c.locale);
  ASSERT_NE(table.entries, nullptr);
  const Translations en;
  const auto t = buildTranslations(c.locale);
  ASSERT_EQ(i18n::keyCount(), 666);
  for (int i = 0; i < i18n::keyCount(); ++i) {
    const char* key = i18n::keyInfo(i).key;
    EXPECT_NE(table.entries[i].pieces, nullptr) << key;  // never left to the English table
    const TranslationValue mine = t->valueAt(i), english = en.valueAt(i);
    EXPECT_EQ(mine.kind(), english.kind()) << key;
    EXPECT_EQ(mine.argumentNames(), english.argumentNames()) << key;
  }
}

TEST_P(LocaleDeFrCoverage, OnlyTheListedKeysEqualEnglish) {
  const LocaleCase& c = GetParam();
  const Translations en;
  const auto t = buildTranslations(c.locale);
  std::set<std::string> equal;
  for (int i = 0; i < i18n::keyCount(); ++i) {
    if (render(t->valueAt(i)) == render(en.valueAt(i))) equal.insert(i18n::keyInfo(i).key);
  }
  EXPECT_EQ(equal, c.equalToEnglish);
}

/// Every text of the locale with sample arguments and plain link texts, by key.
QList<std::pair<QString, QString>> allTexts(const Translations& t) {
  QList<std::pair<QString, QString>> out;
  for (int i = 0; i < i18n::keyCount(); ++i) {
    const TranslationValue v = t.valueAt(i);
    const QString text = v.kind() == TranslationValue::Kind::rich ? plainText(v.buildRich(links())) : render(v);
    out.append({QString::fromLatin1(i18n::keyInfo(i).key), text});
  }
  return out;
}

TEST_P(LocaleDeFrCoverage, LineBreaksAndInvisibleCharactersFollowEnglish) {
  const Translations en;
  const auto t = buildTranslations(GetParam().locale);
  for (const auto& [key, text] : allTexts(*t)) {
    const QString english = render(*en[key]);
    EXPECT_EQ(text.count('\n'), english.count('\n')) << key.toStdString();
    EXPECT_EQ(text, text.trimmed()) << key.toStdString();
    EXPECT_FALSE(text.contains(u'"')) << key.toStdString();
    EXPECT_FALSE(text.contains(u'\u2019')) << key.toStdString();
    EXPECT_EQ(text.contains(u'\uFE0F'), key == "bootstrap.errors.connectionFailed") << key.toStdString();
    EXPECT_EQ(text.contains(u'\u2026'), key == "support.chat.typing") << key.toStdString();
    for (QChar ch : text) {
      const bool invisible = ch == u'\u00A0' || ch == u'\u202F' || ch.category() == QChar::Other_Format ||
                             (ch.category() == QChar::Separator_Space && ch != u' ');
      EXPECT_FALSE(invisible) << key.toStdString() << " U+" << std::hex << int(ch.unicode());
    }
    EXPECT_FALSE(QRegularExpression(u"\\S\u2014|\u2014\\S"_s).match(text).hasMatch()) << key.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(LocaleDeFr, LocaleDeFrCoverage, testing::Values(kGerman, kFrench),
                         [](const auto& info) { return info.param.locale == AppLocale::de ? "de" : "fr"; });

TEST(LocaleDeFrGerman, BuildersAndLinkedText) {
  const auto t = buildTranslations(AppLocale::de);
  EXPECT_EQ(t->appUpdate().updateMsg(),
            u"Eine neue Version von VelmorinVPN ist verfügbar. Möchten Sie jetzt aktualisieren?"_s);
  EXPECT_EQ((*t)[u"appUpdate.updateMsg"]->text(), t->appUpdate().updateMsg());
  EXPECT_EQ(t->proxies().delaySemantics().result(120), "Latenz: 120 ms");
  EXPECT_EQ(t->bootstrap().steps().stage(2, t->bootstrap().steps().internet()), u"Stufe 2: Internetprüfung"_s);
  EXPECT_EQ(t->account().lastActivityDays(3), "Anmeldung: vor 3 T.");
  EXPECT_EQ(t->account().lastActivityMinutes(1500), "Anmeldung: vor 1500 Min.");
  EXPECT_EQ(t->bootstrap().steps().fallback(4), "Schritt Nr. 4");
  EXPECT_EQ((*t)[u"settings.vpnExceptions.tileSubtitleSummary"]->build(QVariantMap{{"direct", "5"}, {"vpn", "2"}}),
            u"Immer über VPN: 2 · Immer direkt: 5"_s);
  EXPECT_EQ((*t)[u"profile.update.namedFailureMsg"]->build(QVariantMap{{"name", "Home"}}),
            u"„Home“ konnte nicht aktualisiert werden"_s);
  EXPECT_EQ((*t)[u"profile.subscription.remainingDuration"]->build(QVariantMap{{"duration", 1}}),
            "1 Tage verbleibend");
  EXPECT_EQ(t->account().subscriptionExpired(), "Abgelaufen am {date}");
  EXPECT_EQ((*t)[u"auth.register.errorMsg"]->text(), "Registrierungsfehler: {error}");
  EXPECT_EQ(t->settings().experimental(), QString());
}

TEST(LocaleDeFrGerman, RichTextsPutTheirPiecesInGermanOrder) {
  const auto t = buildTranslations(AppLocale::de);
  EXPECT_EQ(t->intro().termsAndPolicyCaution(linkTo("tap")),
            (RichText{{"Indem Sie fortfahren, stimmen Sie den ", ""},
                      {u"Allgemeine Geschäftsbedingungen"_s, "tap"},
                      {" zu", ""}}));
  EXPECT_EQ(t->about().termsAndConditions(), u"Allgemeine Geschäftsbedingungen"_s);
  QStringList calls;
  const auto recording = [&calls](QString name) {
    return LinkFn([&calls, name](const QString& text) {
      calls << name + ':' + text;
      return RichSpan{text, name};
    });
  };
  const RichText consent = (*t)[u"config.warpConsent.description"]->buildRich(
      QMap<QString, LinkFn>{{"privacy", recording("privacy")}, {"tos", recording("tos")}});
  EXPECT_EQ(consent.size(), 5);
  EXPECT_EQ(calls, (QStringList{"tos:Nutzungsbedingungen", u"privacy:Datenschutzerklärung"_s}));
  EXPECT_EQ(consent[4].text, " von Cloudflare WARP zu.");
}

TEST(LocaleDeFrGerman, AddressesAndLineBreaks) {
  const auto t = buildTranslations(AppLocale::de);
  const QString email = QString::fromUtf8(settings::kSupportEmail);
  EXPECT_EQ(t->support().unavailable(),
            u"Der Support-Chat ist vorübergehend nicht verfügbar.\nSchreiben Sie uns: "_s + email);
  const QString failed = t->bootstrap().errors().connectionFailed();
  EXPECT_FALSE(failed.contains('\n'));
  EXPECT_TRUE(failed.endsWith(u"verursacht werden. Support: "_s + email));
  EXPECT_TRUE(failed.contains(u"(WLAN \u2194\uFE0F mobile Daten)"_s));
  EXPECT_EQ(t->settings().vpnExceptions().inputHint(), QString::fromUtf8(settings::kExampleDomain) + ", " +
                                                           QString::fromUtf8(settings::kExampleIpv4) +
                                                           " oder 192.168.0.0/16");
  EXPECT_EQ(t->bootstrap().clearDialog().message().split('\n').size(), 6);
  EXPECT_TRUE((*t)["connection.batteryOptimization.warningMessage"]->text().endsWith(
      u"\u201E"_s + t->settings().general().ignoreBatteryOptimizations() + u"\u201C."_s));
}

TEST(LocaleDeFrGerman, Characters) {
  const auto t = buildTranslations(AppLocale::de);
  for (const auto& [key, text] : allTexts(*t)) {
    EXPECT_FALSE(text.contains(u'\'')) << key.toStdString();
    const bool enDash = key == "premium.benefitsDialog.noSubscriptionMsg" || key == "account.choosePlanNote";
    EXPECT_EQ(text.contains(u'\u2013'), enDash) << key.toStdString();
    EXPECT_FALSE(text.contains(u'\u00AB') || text.contains(u'\u00BB')) << key.toStdString();
  }
  EXPECT_EQ(t->account().close(), "SCHLIESSEN");
  EXPECT_EQ(t->account().logoutAllUpper(), u"VON ALLEN GERÄTEN ABMELDEN"_s);
  EXPECT_EQ(t->bootstrap().screen().statusSkipped(), u"übersprungen"_s);
  EXPECT_EQ(t->support().chat().typing(), u"schreibt\u2026"_s);
  EXPECT_EQ(t->general().loading(), "Wird geladen...");
}

TEST(LocaleDeFrFrench, BuildersAndLinkedText) {
  const auto t = buildTranslations(AppLocale::fr);
  const Translations en;
  EXPECT_EQ(t->appUpdate().updateMsg(),
            u"Une nouvelle version de VelmorinVPN est disponible. Voulez-vous mettre à jour maintenant ?"_s);
  EXPECT_EQ((*t)[u"appUpdate.updateMsg"]->text(), t->appUpdate().updateMsg());
  EXPECT_EQ(t->account().lastActivityMinutes(1500), "Connexion : il y a 1500 min");
  EXPECT_EQ(t->bootstrap().steps().fallback(3), u"Étape n\u00B03"_s);
  EXPECT_EQ(t->bootstrap().steps().stage(2, "X"), u"Étape 2 : X"_s);
  EXPECT_EQ(t->proxies().delaySemantics().result(80), "Latence : 80 ms");
  for (const char* version : {"1.2.3", "", "2026-12-14"}) {
    const QVariantMap args{{"version", version}};
    EXPECT_EQ((*t)[u"settings.geoAssets.version"]->build(args), en[u"settings.geoAssets.version"]->build(args));
  }
  EXPECT_EQ((*t)[u"profile.activeProfileNameSemanticLabel"]->build(QVariantMap{{"name", "Maison"}}),
            u"Nom du profil actif : « Maison »."_s);
  EXPECT_EQ(t->account().subscriptionExpired(), u"Expiré le {date}"_s);
  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ((*t)[key]->text(), "Erreur : {error}") << key;
  }
  EXPECT_EQ(t->settings().experimental(), QString());
}

TEST(LocaleDeFrFrench, RichTextsCallEachLinkOnce) {
  const auto t = buildTranslations(AppLocale::fr);
  QStringList calls;
  const auto recording = [&calls](QString name) {
    return LinkFn([&calls, name](const QString& text) {
      calls << name + ':' + text;
      return RichSpan{text, name};
    });
  };
  EXPECT_EQ(t->intro().termsAndPolicyCaution(recording("tap")),
            (RichText{{"En continuant, vous acceptez les ", ""}, {u"Conditions générales"_s, "tap"}}));
  const RichText consent = (*t)[u"config.warpConsent.description"]->buildRich(
      QMap<QString, LinkFn>{{"privacy", recording("privacy")}, {"tos", recording("tos")}});
  EXPECT_EQ(consent.size(), 5);
  EXPECT_EQ(calls, (QStringList{u"tap:Conditions générales"_s, "tos:Conditions d'utilisation",
                                u"privacy:Politique de confidentialité"_s}));
}

TEST(LocaleDeFrFrench, Typography) {
  const auto t = buildTranslations(AppLocale::fr);
  // One ordinary space before ":", ";", "!" and "?" (a URL scheme has none; no French text has one).
  const QRegularExpression tightPunctuation(u"[^ ][:;!?]"_s);
  const QRegularExpression guillemetWithoutSpace(u"«(?! )|(?<! )»"_s);
  for (const auto& [key, text] : allTexts(*t)) {
    EXPECT_FALSE(tightPunctuation.match(text).hasMatch()) << key.toStdString() << ": " << text.toStdString();
    EXPECT_FALSE(text.contains(u'\u2013')) << key.toStdString();
    EXPECT_FALSE(text.contains(u'\u00BA')) << key.toStdString();
    EXPECT_FALSE(guillemetWithoutSpace.match(text).hasMatch()) << key.toStdString();
  }
  EXPECT_EQ(t->settings().vpnExceptions().pasteToVpn(), u"Coller du presse-papiers dans « Toujours via VPN »"_s);
  EXPECT_TRUE((*t)["connection.batteryOptimization.warningMessage"]->text().endsWith(
      u"« "_s + t->settings().general().ignoreBatteryOptimizations() + u" »."_s));
  EXPECT_EQ(t->support().unavailable(), u"Le chat d'assistance est temporairement indisponible.\nÉcrivez-nous : "_s +
                                            QString::fromUtf8(settings::kSupportEmail));
  EXPECT_EQ(t->account().close(), "FERMER");
  EXPECT_EQ(t->bootstrap().screen().diagnostics(), "DIAGNOSTIC AUTOMATIQUE");
}

}  // namespace
}  // namespace velmorin
