// Indonesian and Italian texts beyond their rows in the locale table (locales/id_row.cpp,
// locales/it_row.cpp): the linked text, the texts around the build settings, texts built from or
// shared with other keys, placeholders, and the order in which rich texts call their links.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include "build_settings.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;
using i18n_test::expectOneTextPerGroup;
using i18n_test::expectTextsQuoteTheirLabels;
using i18n_test::RecordingLinks;

const QString kEmail = QString::fromUtf8(settings::kSupportEmail);
const QString kExampleEmail = QString::fromUtf8(settings::kExampleEmail);
const QString kHintStart = QString::fromUtf8(settings::kExampleDomain) + ", " +
                           QString::fromUtf8(settings::kExampleIpv4) + " ";

TEST(LocaleIdItIndonesian, TextsAroundSettingsAndOtherKeys) {
  const TranslationsId id;
  EXPECT_EQ(id.appUpdate().updateMsg(), u"Versi baru VelmorinVPN tersedia. Perbarui sekarang?"_s);
  EXPECT_EQ(id["appUpdate.updateMsg"]->text(), id.appUpdate().updateMsg());
  EXPECT_EQ(id.support().unavailable(),
            u"Obrolan dukungan sementara tidak tersedia.\nEmail kami: "_s + kEmail);
  const QString failed = id.bootstrap().errors().connectionFailed();
  EXPECT_FALSE(failed.contains('\n'));
  EXPECT_TRUE(failed.contains(u"(Wi-Fi \u2194\uFE0F data seluler)"_s));
  EXPECT_TRUE(failed.endsWith(u"daftar izin. Dukungan: "_s + kEmail)) << failed.toStdString();
  EXPECT_EQ(id.bootstrap().errors().serversUnavailable(),
            u"Server tidak tersedia.\nPeriksa Internet dan antivirus Anda.\nDukungan: "_s + kEmail);
  EXPECT_EQ(id.auth().forgotPassword().invalidEmail(),
            u"Masukkan format email yang valid (mis. "_s + kExampleEmail + ")");
  EXPECT_EQ(id.settings().vpnExceptions().inputHint(), kHintStart + "atau 192.168.0.0/16");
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
  EXPECT_EQ(it.appUpdate().updateMsg(),
            u"\u00C8 disponibile una nuova versione di VelmorinVPN. Vuoi aggiornare ora?"_s);
  EXPECT_EQ(it["appUpdate.updateMsg"]->text(), it.appUpdate().updateMsg());
  EXPECT_EQ(it.support().unavailable(),
            u"La chat di supporto è temporaneamente non disponibile.\nScrivici: "_s + kEmail);
  const QString failed = it.bootstrap().errors().connectionFailed();
  EXPECT_FALSE(failed.contains('\n'));
  EXPECT_TRUE(failed.contains(u"(Wi-Fi \u2194\uFE0F dati mobili)"_s));
  EXPECT_TRUE(failed.endsWith(u"liste di autorizzazione. Supporto: "_s + kEmail))
      << failed.toStdString();
  EXPECT_EQ(
      it.bootstrap().errors().timeout(),
      u"Tempo di connessione scaduto.\nControlla Internet e l'antivirus.\nSupporto: "_s + kEmail);
  EXPECT_EQ(it.auth().forgotPassword().invalidEmail(),
            u"Inserisci un formato e-mail valido (es. "_s + kExampleEmail + ")");
  EXPECT_EQ(it.settings().vpnExceptions().inputHint(), kHintStart + "o 192.168.0.0/16");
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
  struct Case {
    AppLocale locale;
    QStringList calls;
  };
  const Case cases[] = {
      {AppLocale::id,
       {u"tap:Syarat dan ketentuan"_s, u"tos:Ketentuan Layanan"_s, u"privacy:Kebijakan Privasi"_s}},
      {AppLocale::it,
       {u"tap:Termini e condizioni"_s, u"tos:Termini di servizio"_s,
        u"privacy:Informativa sulla privacy"_s}},
  };
  for (const Case& c : cases) {
    const auto t = buildTranslations(c.locale);
    RecordingLinks links;
    const RichText intro = t->intro().termsAndPolicyCaution(links("tap"));
    ASSERT_EQ(intro.size(), 2);  // the plain run first, nothing after the link
    EXPECT_EQ(intro[1].text, t->about().termsAndConditions());
    const RichText consent = (*t)["config.warpConsent.description"]->buildRich(
        QMap<QString, LinkFn>{{"privacy", links("privacy")}, {"tos", links("tos")}});
    EXPECT_EQ(consent.size(), 5);
    EXPECT_EQ(links.calls, c.calls);
  }
}

}  // namespace
}  // namespace velmorin
