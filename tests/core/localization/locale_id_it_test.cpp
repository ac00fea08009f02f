// Indonesian and Italian texts beyond their rows in the locale table (locales/id_row.cpp,
// locales/it_row.cpp): the linked text, the texts around the build settings, texts built from or
// shared with other keys, placeholders, and the order in which rich texts call their links.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace i18n_test;

TEST(LocaleIdItIndonesian, TextsAroundSettingsAndOtherKeys) {
  const TranslationsId id;
  expectSettingTexts(
      id, {.updateMsg = u"Versi baru VelmorinVPN tersedia. Perbarui sekarang?"_s,
           .unavailablePrefix = u"Obrolan dukungan sementara tidak tersedia.\nEmail kami: "_s,
           .networkSwitch = u"(Wi-Fi \u2194\uFE0F data seluler)"_s,
           .failedEnd = u"daftar izin. Dukungan: "_s,
           .invalidEmailPrefix = u"Masukkan format email yang valid (mis. "_s,
           .hintOr = "atau"});
  EXPECT_TRUE(id.bootstrap().errors().serversUnavailable().startsWith(
      u"Server tidak tersedia.\nPeriksa Internet dan antivirus Anda.\n"_s));
  expectTextsQuoteTheirLabels(id, "\"", "\"");

  const auto& benefits = id.premium().benefitsDialog();
  EXPECT_EQ(id.account().choosePlanNote(),
            benefits.noSubscriptionTitle() + u" \u2014 "_s + benefits.noSubscriptionMsg() + '.');
  for (const QString& text :
       {id.settings().clearAll().dialogMsg(), id.bootstrap().clearDialog().message(),
        id.premium().expiredDialogMsg()}) {
    EXPECT_TRUE(text.contains(id.account().pageTitle())) << text.toStdString();
  }
  // One word for several roles.
  expectOneTextPerGroup(id, {{"tray.quit", "account.logout"},
                             {"profile.delete.buttonTxt", "settings.vpnExceptions.deleteTooltip",
                              "bootstrap.clearDialog.clear"}});
  EXPECT_TRUE(id.account().lastActivityMinutes(5).startsWith(id.auth().login().title() + ": "));

  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(id[key]->text(), "Kesalahan: {error}") << key;
  }
  EXPECT_EQ(id.account().subscriptionExpired(), u"Berakhir {date}"_s);
  EXPECT_EQ(id.account().iPaid(), u"SAYA SUDAH BAYAR"_s);
  EXPECT_EQ(id.support().chat().typing(), u"mengetik\u2026"_s);
}

TEST(LocaleIdItItalian, TextsAroundSettingsAndOtherKeys) {
  const TranslationsIt it;
  expectSettingTexts(
      it,
      {.updateMsg = u"\u00C8 disponibile una nuova versione di VelmorinVPN. Vuoi aggiornare ora?"_s,
       .unavailablePrefix = u"La chat di supporto è temporaneamente non disponibile.\nScrivici: "_s,
       .networkSwitch = u"(Wi-Fi \u2194\uFE0F dati mobili)"_s,
       .failedEnd = u"liste di autorizzazione. Supporto: "_s,
       .invalidEmailPrefix = u"Inserisci un formato e-mail valido (es. "_s,
       .hintOr = "o"});
  EXPECT_TRUE(it.bootstrap().errors().timeout().startsWith(
      u"Tempo di connessione scaduto.\nControlla Internet e l'antivirus.\n"_s));
  expectTextsQuoteTheirLabels(it, "\"", "\"");

  // The plan note joins the benefit title and its text, which goes on in lower case.
  const auto& benefits = it.premium().benefitsDialog();
  QString msg = benefits.noSubscriptionMsg();
  msg[0] = msg[0].toLower();
  EXPECT_EQ(it.account().choosePlanNote(), benefits.noSubscriptionTitle() + ": " + msg + '.');
  for (const QString& text :
       {it.settings().clearAll().dialogMsg(), it.bootstrap().clearDialog().message(),
        it.premium().expiredDialogMsg()}) {
    EXPECT_TRUE(text.contains(it.account().pageTitle())) << text.toStdString();
  }
  expectOneTextPerGroup(
      it, {{"tray.quit", "account.logout", "account.logoutBtn", "account.logoutTooltip"},
           {"connection.connecting", "tray.status.connecting", "stats.connection"},
           {"appUpdate.ignoreBtnTxt", "settings.network.perAppProxyModes.exclude"},
           {"auth.register.title", "account.registrationLabel"},
           {"account.pageTitle", "profile.detailsPageTitle"}});

  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(it[key]->text(), "Errore: {error}") << key;
  }
  EXPECT_EQ(it.account().subscriptionExpired(), u"Scaduto il {date}"_s);
  EXPECT_EQ(it.account().deleteAccountError(), u"Impossibile eliminare l'account: {error}"_s);
  EXPECT_TRUE(it["appUpdate.forceUpdateMsg"]->text().startsWith(
      u"\u00C8 disponibile un aggiornamento critico."_s));
  EXPECT_TRUE(it.account().logoutAllConfirm().contains(u"TUTTE"_s));
  EXPECT_EQ(it.bootstrap().launchAsIs(), u"Avvia così com'è"_s);
}

TEST(LocaleIdItRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  // The plain run first, nothing after the link.
  expectLinksCalledInOrder(
      AppLocale::id, 2,
      {u"tap:Syarat dan ketentuan"_s, u"tos:Ketentuan Layanan"_s, u"privacy:Kebijakan Privasi"_s});
  expectLinksCalledInOrder(AppLocale::it, 2,
                           {u"tap:Termini e condizioni"_s, u"tos:Termini di servizio"_s,
                            u"privacy:Informativa sulla privacy"_s});
}

}  // namespace
}  // namespace velmorin
