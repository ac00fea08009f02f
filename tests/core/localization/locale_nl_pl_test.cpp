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
      nl,
      {.updateMsg = u"Er is een nieuwe versie van VelmorinVPN beschikbaar. Wilt u nu bijwerken?"_s,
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
  expectOneTextPerGroup(
      nl, {{"tray.status.connect", "tray.status.connecting", "connection.connecting",
            "connection.connectAnyWay"},
           {"tray.status.disconnect", "tray.status.disconnecting", "connection.disconnecting"},
           {"account.choosePlan", "account.choosePlanTitle"}});
  EXPECT_EQ(nl.tray().status().connect(), u"Verbinden"_s);
  EXPECT_EQ(nl.connection().disconnecting(), u"Verbreken"_s);

  // Typed methods write the same text as the table's builders.
  EXPECT_EQ(nl.account().lastActivityHours(7), u"Aanmelding: 7 u geleden"_s);
  EXPECT_EQ(nl["account.lastActivityHours"]->build(QVariantMap{{"n", 7}}),
            nl.account().lastActivityHours(7));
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

TEST(LocaleNlPlPolish, TextsAroundSettingsAndOtherKeys) {
  const TranslationsPl pl;
  expectSettingTexts(
      pl, {.updateMsg = u"Dostępna jest nowa wersja VelmorinVPN. Czy chcesz zaktualizować teraz?"_s,
           .unavailablePrefix = u"Czat wsparcia jest tymczasowo niedostępny.\nNapisz do nas: "_s,
           .networkSwitch = u"(Wi-Fi \u2194\uFE0F dane mobilne)"_s,
           .failedEnd = u"list dozwolonych. Wsparcie: "_s,
           .invalidEmailPrefix = u"Podaj prawidłowy format e-maila (np. "_s,
           .hintOr = "lub"});
  EXPECT_TRUE(pl.bootstrap().errors().serversUnavailable().startsWith(
      u"Serwery są niedostępne.\nSprawdź internet i program antywirusowy.\n"_s));
  expectTextsQuoteTheirLabels(pl, u"\u201E"_s, u"\u201D"_s);

  // The account page's title, declined, where a text sends the user there.
  for (const QString& text :
       {pl.settings().clearAll().dialogMsg(), pl.bootstrap().clearDialog().message(),
        pl.premium().expiredDialogMsg(), pl.premium().expiredOpenProfileBtnTxt()}) {
    EXPECT_TRUE(text.contains(u"Profilu"_s)) << text.toStdString();
  }
  expectOneTextPerGroup(pl, {{"bootstrap.skip", "settings.network.perAppProxyModes.exclude"},
                             {"connection.connecting", "tray.status.connecting"},
                             {"connection.connected", "tray.status.connected"}});
  EXPECT_EQ(pl.settings().network().perAppProxyModes().exclude(), u"Pomiń"_s);

  // Typed methods write the same text as the table's builders, with no plural form for 1.
  EXPECT_EQ(pl.account().lastActivityDays(1), u"Logowanie: 1 dni temu"_s);
  EXPECT_EQ(pl["account.lastActivityDays"]->build(QVariantMap{{"n", 1}}),
            pl.account().lastActivityDays(1));
  EXPECT_EQ(pl.proxies().delaySemantics().result(85), u"Opóźnienie: 85 ms"_s);

  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(pl[key]->text(), u"Błąd: {error}"_s) << key;
  }
  EXPECT_EQ(pl.auth().register_().errorMsg(), u"Błąd rejestracji: {error}"_s);
  EXPECT_EQ(pl.account().subscriptionExpired(), u"Wygasła {date}"_s);
  EXPECT_EQ(pl.account().iPaid(), u"ZAPŁACIŁEM"_s);
  EXPECT_TRUE(pl.account().logoutAllConfirm().contains(u"WSZYSTKIE"_s));
  EXPECT_EQ(pl.support().chat().typing(), u"pisze\u2026"_s);
}

TEST(LocaleNlPlRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  expectLinksCalledInOrder(
      AppLocale::nl, 2,
      {u"tap:Algemene voorwaarden"_s, u"tos:Servicevoorwaarden"_s, u"privacy:Privacybeleid"_s});
  // The second link is in the accusative, not the title of the privacy page.
  expectLinksCalledInOrder(AppLocale::pl, 2,
                           {u"tap:Regulamin"_s, u"tos:Warunki korzystania z usługi"_s,
                            u"privacy:Politykę prywatności"_s});
}

}  // namespace
}  // namespace velmorin
