// Dutch and Polish texts beyond their rows in the locale table (locales/nl_row.cpp,
// locales/pl_row.cpp): the linked text, the texts around the build settings, texts built from or
// shared with other keys, placeholders, typed methods, and the order in which rich texts call
// their links.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace i18n_test;

TEST(LocaleNlPlDutch, TextsAroundSettingsAndOtherKeys) {
  const TranslationsNl nl;
  expectSettingTexts(
      nl, {.updateMsg = u"Er is een nieuwe versie van VelmorinVPN beschikbaar. Wilt u nu bijwerken?"_s,
           .unavailablePrefix = u"De supportchat is tijdelijk niet beschikbaar.\nMail ons: "_s,
           .networkSwitch = u"(Wi-Fi \u2194\uFE0F mobiele data)"_s,
           .failedEnd = u"toestemmingslijsten. Support: "_s,
           .invalidEmailPrefix = u"Voer een geldig e-mailformaat in (bijv. "_s,
           .hintOr = "of"});
  EXPECT_TRUE(nl.bootstrap().errors().timeout().startsWith(
      u"Time-out van de verbinding.\nControleer uw internet en antivirus.\n"_s));
  expectTextsQuoteTheirLabels(nl, "\"", "\"");
  for (const QString& text :
       {nl.settings().clearAll().dialogMsg(), nl.bootstrap().clearDialog().message(),
        nl.premium().expiredDialogMsg()}) {
    EXPECT_TRUE(text.contains(nl.account().pageTitle())) << text.toStdString();
  }

  // The ongoing states read as the actions that start them.
  expectOneTextPerGroup(nl, {{"tray.status.connect", "tray.status.connecting", "connection.connecting",
                              "connection.connectAnyWay"},
                             {"tray.status.disconnect", "tray.status.disconnecting",
                              "connection.disconnecting"},
                             {"account.choosePlan", "account.choosePlanTitle"}});
  EXPECT_EQ(nl.tray().status().connect(), u"Verbinden"_s);
  EXPECT_EQ(nl.connection().disconnecting(), u"Verbreken"_s);

  // Typed methods write the same text as the table's builders.
  EXPECT_EQ(nl.account().lastActivityHours(7), u"Aanmelding: 7 u geleden"_s);
  EXPECT_EQ(nl["account.lastActivityHours"]->build(QVariantMap{{"n", 7}}), nl.account().lastActivityHours(7));
  EXPECT_EQ(nl.settings().vpnExceptions().tileSubtitleSummary("3", "0"),
            u"Altijd via VPN: 3 \u00B7 Altijd rechtstreeks: 0"_s);

  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(nl[key]->text(), "Fout: {error}") << key;
  }
  EXPECT_EQ(nl.account().subscriptionExpired(), u"Verlopen op {date}"_s);
  EXPECT_EQ(nl.account().deleteAccountError(), u"Account verwijderen mislukt: {error}"_s);
  EXPECT_EQ(nl.errors().sessionExpired(), u"Je sessie is be\u00EBindigd. Log opnieuw in."_s);
  EXPECT_EQ(nl.support().chat().typing(), u"typt\u2026"_s);
}

TEST(LocaleNlPlRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  expectLinksCalledInOrder(
      AppLocale::nl, 2,
      {u"tap:Algemene voorwaarden"_s, u"tos:Servicevoorwaarden"_s, u"privacy:Privacybeleid"_s});
}

}  // namespace
}  // namespace velmorin
