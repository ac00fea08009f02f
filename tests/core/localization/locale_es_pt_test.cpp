// Spanish and Portuguese texts beyond their rows in the locale table (locales/es_row.cpp,
// locales/pt_row.cpp): the linked text, the texts around the build settings, texts that repeat
// or share other keys' texts, placeholders, and the order in which rich texts call their links.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace i18n_test;

TEST(LocaleEsPtSpanish, TextsAroundSettingsAndOtherKeys) {
  const TranslationsEs es;
  expectSettingTexts(
      es,
      {.updateMsg = u"Hay una nueva versión de VelmorinVPN disponible. ¿Desea actualizar ahora?"_s,
       .unavailablePrefix = u"El chat de soporte no está disponible temporalmente.\nEscríbanos: "_s,
       .networkSwitch = u"(Wi-Fi \u2194\uFE0F datos móviles)"_s,
       .failedEnd = u"listas de permitidos. Soporte: "_s,
       .invalidEmailPrefix = u"Introduzca un formato de correo válido (p. ej., "_s,
       .hintOr = "o"});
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
  expectSettingTexts(
      pt,
      {.updateMsg = u"Uma nova versão do VelmorinVPN está disponível. Deseja atualizar agora?"_s,
       .unavailablePrefix =
           u"O chat de suporte está temporariamente indisponível.\nEscreva para nós: "_s,
       .networkSwitch = u"(Wi-Fi \u2194\uFE0F dados móveis)"_s,
       .failedEnd = u"listas de permissões. Suporte: "_s,
       .invalidEmailPrefix = u"Insira um formato de e-mail válido (ex.: "_s,
       .hintOr = "ou"});
  EXPECT_TRUE(pt.bootstrap().errors().timeout().startsWith(
      u"Tempo de conexão esgotado.\nVerifique sua Internet"_s));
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
  // Both intro texts end with the link.
  expectLinksCalledInOrder(AppLocale::es, 2,
                           {u"tap:Términos y condiciones"_s, u"tos:Términos de servicio"_s,
                            u"privacy:Política de privacidad"_s});
  expectLinksCalledInOrder(AppLocale::pt, 2,
                           {u"tap:Termos e condições"_s, u"tos:Termos de Serviço"_s,
                            u"privacy:Política de Privacidade"_s});
}

}  // namespace
}  // namespace velmorin
