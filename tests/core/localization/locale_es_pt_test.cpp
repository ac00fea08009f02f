// Spanish and Portuguese texts beyond their rows in the locale table (locales/es_row.cpp,
// locales/pt_row.cpp): the linked text, the texts around the build settings, texts that repeat
// other keys' texts, and the order in which rich texts call their links.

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

TEST(LocaleEsPtSpanish, TextsAroundSettingsAndOtherKeys) {
  const TranslationsEs es;
  EXPECT_EQ(es.appUpdate().updateMsg(),
            u"Hay una nueva versión de VelmorinVPN disponible. ¿Desea actualizar ahora?"_s);
  EXPECT_EQ(es["appUpdate.updateMsg"]->text(), es.appUpdate().updateMsg());
  EXPECT_EQ(es.support().unavailable(),
            u"El chat de soporte no está disponible temporalmente.\nEscríbanos: "_s + kEmail);
  const QString failed = es.bootstrap().errors().connectionFailed();
  EXPECT_FALSE(failed.contains('\n'));
  EXPECT_TRUE(failed.contains(u"(Wi-Fi \u2194\uFE0F datos móviles)"_s));
  EXPECT_TRUE(failed.endsWith(u"listas de permitidos. Soporte: "_s + kEmail))
      << failed.toStdString();
  for (const QString& text :
       {es.bootstrap().errors().timeout(), es.bootstrap().errors().serversUnavailable()}) {
    EXPECT_EQ(text.split('\n').size(), 3);
    EXPECT_TRUE(text.endsWith("\nSoporte: " + kEmail));
  }
  EXPECT_EQ(es.auth().forgotPassword().invalidEmail(),
            u"Introduzca un formato de correo válido (p. ej., "_s + kExampleEmail + ")");
  EXPECT_EQ(es.settings().vpnExceptions().inputHint(), kHintStart + "o 192.168.0.0/16");

  expectTextsQuoteTheirLabels(es, "\"", "\"");
  expectOneTextPerGroup(es, {{"settings.clearAll.dialogMsg", "bootstrap.clearDialog.message"}});
  EXPECT_EQ(es.settings().clearAll().dialogMsg().split('\n').size(), 6);

  EXPECT_EQ(es.account().subscriptionExpired(), u"Caducó el {date}"_s);
  EXPECT_EQ(es.account().deleteAccountError(), u"No se pudo eliminar la cuenta: {error}"_s);
  EXPECT_EQ(es.account().logoutAllUpper(), u"CERRAR SESIÓN EN TODOS LOS DISPOSITIVOS"_s);
  EXPECT_EQ(es.support().chat().typing(), u"escribiendo\u2026"_s);
  EXPECT_EQ(es.settings().experimental(), QString());
}

TEST(LocaleEsPtSpanish, SharesTheStepTitlesOfEnglishAndPortuguese) {
  const TranslationsEs es;
  const TranslationsPt pt;
  const Translations en;
  for (const QVariant& step : {QVariant(u"vpnCore"_s), QVariant(11), QVariant(QString())}) {
    EXPECT_EQ(es.bootstrap().stepError().title(step), en.bootstrap().stepError().title(step));
  }
  EXPECT_EQ(es.bootstrap().steps().stage(2, es.bootstrap().steps().internet()),
            u"Etapa 2: Comprobación de Internet"_s);
  EXPECT_EQ(es.bootstrap().steps().stage(0, "x"), pt.bootstrap().steps().stage(0, "x"));
}

TEST(LocaleEsPtPortuguese, TextsAroundSettingsAndOtherKeys) {
  const TranslationsPt pt;
  EXPECT_EQ(pt.appUpdate().updateMsg(),
            u"Uma nova versão do VelmorinVPN está disponível. Deseja atualizar agora?"_s);
  EXPECT_EQ(pt["appUpdate.updateMsg"]->text(), pt.appUpdate().updateMsg());
  EXPECT_EQ(pt.support().unavailable(),
            u"O chat de suporte está temporariamente indisponível.\nEscreva para nós: "_s + kEmail);
  const QString failed = pt.bootstrap().errors().connectionFailed();
  EXPECT_FALSE(failed.contains('\n'));
  EXPECT_TRUE(failed.contains(u"(Wi-Fi \u2194\uFE0F dados móveis)"_s));
  EXPECT_TRUE(failed.endsWith(u"listas de permissões. Suporte: "_s + kEmail))
      << failed.toStdString();
  EXPECT_EQ(
      pt.bootstrap().errors().timeout(),
      u"Tempo de conexão esgotado.\nVerifique sua Internet e seu antivírus.\nSuporte: "_s + kEmail);
  EXPECT_TRUE(
      pt.auth().forgotPassword().invalidEmail().endsWith(u"(ex.: "_s + kExampleEmail + ")"));
  EXPECT_EQ(pt.settings().vpnExceptions().inputHint(), kHintStart + "ou 192.168.0.0/16");

  expectTextsQuoteTheirLabels(pt, "\"", "\"");
  EXPECT_TRUE(pt.settings().vpnExceptions().pasteToDirect().endsWith(u"\"Sempre direto\""_s));
  // The account page is named by its own title wherever a text sends the user there.
  for (const QString& text : {pt.settings().clearAll().dialogMsg(), pt.premium().expiredDialogMsg(),
                              pt.premium().expiredOpenProfileBtnTxt()}) {
    EXPECT_TRUE(text.contains(pt.account().pageTitle())) << text.toStdString();
  }

  // One text for keys whose English texts differ, and the reverse.
  expectOneTextPerGroup(
      pt, {{"tray.quit", "account.logout", "account.logoutBtn", "account.logoutTooltip"},
           {"appUpdate.ignoreBtnTxt", "settings.network.perAppProxyModes.exclude"},
           {"settings.clearAll.dialogMsg", "bootstrap.clearDialog.message"},
           {"settings.clearAll.confirm", "bootstrap.clearDialog.clear"}});
  EXPECT_EQ(pt["auth.login.register"]->text(), u"Cadastre-se"_s);
  EXPECT_EQ(pt["auth.register.title"]->text(), u"Cadastro"_s);
  EXPECT_EQ(pt["auth.register.registerBtn"]->text(), u"Cadastrar"_s);
  EXPECT_EQ(pt["logs.clearTooltip"]->text(), u"Limpar"_s);

  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(pt[key]->text(), "Erro: {error}") << key;
  }
  EXPECT_EQ(pt.account().subscriptionExpired(), u"Expirou em {date}"_s);
  EXPECT_EQ(pt.account().iPaid(), u"JÁ PAGUEI"_s);
  EXPECT_EQ(pt.bootstrap().screen().statusSkipped(), u"pulado"_s);
}

TEST(LocaleEsPtRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  struct Case {
    AppLocale locale;
    QStringList calls;
  };
  const Case cases[] = {
      {AppLocale::es,
       {u"tap:Términos y condiciones"_s, u"tos:Términos de servicio"_s,
        u"privacy:Política de privacidad"_s}},
      {AppLocale::pt,
       {u"tap:Termos e condições"_s, u"tos:Termos de Serviço"_s,
        u"privacy:Política de Privacidade"_s}},
  };
  for (const Case& c : cases) {
    const auto t = buildTranslations(c.locale);
    RecordingLinks links;
    const RichText intro = t->intro().termsAndPolicyCaution(links("tap"));
    ASSERT_EQ(intro.size(), 2);  // ends with the link
    EXPECT_EQ(intro[1].text, t->about().termsAndConditions());
    const RichText consent = (*t)["config.warpConsent.description"]->buildRich(
        QMap<QString, LinkFn>{{"privacy", links("privacy")}, {"tos", links("tos")}});
    EXPECT_EQ(consent.size(), 5);
    EXPECT_EQ(links.calls, c.calls);
  }
}

}  // namespace
}  // namespace velmorin
