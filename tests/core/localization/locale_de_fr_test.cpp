// German and French texts read through the typed tree: the linked text, the texts around the
// build settings, texts that quote other keys, and the order in which rich texts call their links.
// Coverage, the keys equal to English, builder outputs and character rules are the locale rows
// (locales/de_row.cpp, locales/fr_row.cpp).

#include "core/localization/app_locale.h"
#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include "build_settings.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(LocaleDeFrGerman, TreeTextsAroundSettingsAndOtherKeys) {
  const auto t = buildTranslations(AppLocale::de);
  EXPECT_EQ(t->appUpdate().updateMsg(),
            u"Eine neue Version von VelmorinVPN ist verfügbar. Möchten Sie jetzt aktualisieren?"_s);
  EXPECT_EQ((*t)["appUpdate.updateMsg"]->text(), t->appUpdate().updateMsg());
  EXPECT_EQ(t->bootstrap().steps().stage(2, t->bootstrap().steps().internet()),
            u"Stufe 2: Internetprüfung"_s);
  EXPECT_EQ(t->support().unavailable(),
            u"Der Support-Chat ist vorübergehend nicht verfügbar.\nSchreiben Sie uns: "_s +
                i18n_test::kSupportAddress);
  const QString failed = t->bootstrap().errors().connectionFailed();
  EXPECT_FALSE(failed.contains('\n'));
  EXPECT_TRUE(failed.endsWith(u"verursacht werden. Support: "_s + i18n_test::kSupportAddress))
      << failed.toStdString();
  EXPECT_TRUE(failed.contains(u"(WLAN \u2194\uFE0F mobile Daten)"_s));
  EXPECT_EQ(t->bootstrap().errors().timeout().split('\n').size(), 3);
  EXPECT_EQ(t->settings().vpnExceptions().inputHint(),
            QString::fromUtf8(settings::kExampleDomain) + ", " +
                QString::fromUtf8(settings::kExampleIpv4) + " oder 192.168.0.0/16");
  // Texts that name other entries quote them by their German names.
  i18n_test::expectTextsQuoteTheirLabels(*t, u"\u201E"_s, u"\u201C"_s);
  EXPECT_EQ(t->bootstrap().clearDialog().message().split('\n').size(), 6);
  EXPECT_EQ(t->account().subscriptionExpired(), "Abgelaufen am {date}");
  EXPECT_EQ(t->account().close(), "SCHLIESSEN");
  EXPECT_EQ(t->support().chat().typing(), u"schreibt\u2026"_s);
  EXPECT_EQ(t->settings().experimental(), QString());
}

TEST(LocaleDeFrFrench, TreeTextsAroundSettingsAndOtherKeys) {
  const auto t = buildTranslations(AppLocale::fr);
  EXPECT_EQ(
      t->appUpdate().updateMsg(),
      u"Une nouvelle version de VelmorinVPN est disponible. Voulez-vous mettre à jour maintenant ?"_s);
  EXPECT_EQ((*t)["appUpdate.updateMsg"]->text(), t->appUpdate().updateMsg());
  EXPECT_EQ(t->support().unavailable(),
            u"Le chat d'assistance est temporairement indisponible.\nÉcrivez-nous : "_s +
                i18n_test::kSupportAddress);
  EXPECT_FALSE(t->bootstrap().errors().connectionFailed().contains('\n'));
  EXPECT_TRUE(t->bootstrap().errors().serversUnavailable().endsWith("\nAssistance : " +
                                                                    i18n_test::kSupportAddress));
  EXPECT_EQ(t->auth().forgotPassword().invalidEmail(),
            u"Saisissez un format d'e-mail valide (ex. : "_s +
                QString::fromUtf8(settings::kExampleEmail) + ")");
  // Texts that name other entries quote them by their French names.
  i18n_test::expectTextsQuoteTheirLabels(*t, u"« "_s, u" »"_s);
  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ((*t)[key]->text(), "Erreur : {error}") << key;
  }
  EXPECT_EQ(t->account().subscriptionExpired(), u"Expiré le {date}"_s);
  EXPECT_EQ(t->bootstrap().screen().diagnostics(), "DIAGNOSTIC AUTOMATIQUE");
}

TEST(LocaleDeFrRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  // German puts the verb particle after the link.
  i18n_test::expectLinksCalledInOrder(
      AppLocale::de, 3,
      {u"tap:Allgemeine Geschäftsbedingungen"_s, "tos:Nutzungsbedingungen",
       u"privacy:Datenschutzerklärung"_s});
  i18n_test::expectLinksCalledInOrder(
      AppLocale::fr, 2,
      {u"tap:Conditions générales"_s, "tos:Conditions d'utilisation",
       u"privacy:Politique de confidentialité"_s});
}

}  // namespace
}  // namespace velmorin
