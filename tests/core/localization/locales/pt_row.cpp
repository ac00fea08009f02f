// Portuguese (Brazil): the keys that keep their English text, builder outputs at the edges, the
// rich texts, and the typography of the Portuguese texts (straight quotes, spaced em dashes).

#include "core/localization/locales/straight_quote_rules.h"

namespace velmorin::locale_harness {
namespace {
[[maybe_unused]] const bool registeredPt = addRow({
    .locale = AppLocale::pt,
    .sameAsEnglish = {"general.appTitle", "profile.subscription.upload",
                      "profile.subscription.download", "profile.detailsForm.urlLabel",
                      "proxies.pageTitle", "proxies.ipInfoSemantics.asn", "settings.experimental",
                      "settings.general.regions.cn", "settings.network.perAppProxyModes.include",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.proxy", "config.shortServiceModes.tun",
                      "config.mtu", "account.planPremium", "account.subscriptionStatusLabel"},
    .builders =
        {
            {"bootstrap.steps.stage",
             {{"n", 3}, {"title", "Verificação da Internet"}},
             "Etapa 3: Verificação da Internet"},
            {"bootstrap.steps.fallback", {{"n", 14}}, "Passo #14"},
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "Erro: vpnCore"},
            {"proxies.delaySemantics.result", {{"delay", 120}}, "Latência: 120 ms"},
            // No plural forms: the short units stand for every number.
            {"account.lastActivityMinutes", {{"n", 5}}, "Acesso: há 5 min"},
            {"account.lastActivityHours", {{"n", 1}}, "Acesso: há 1 h"},
            {"account.lastActivityDays", {{"n", 12345}}, "Acesso: há 12345 d"},
            {"account.lastActivityDate", {{"date", "14/12/2026"}}, "Acesso: 14/12/2026"},
            {"account.serverError", {{"status", "503"}}, "Erro do servidor (status 503)"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "Entradas adicionadas: 4"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"direct", "0"}, {"vpn", "3"}},
             "Sempre pela VPN: 3 · Sempre direto: 0"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "Versão 1.2"},
            {"failure.clash.core", {{"reason", "x"}}, "Erro do Clash x"},
            {"profile.update.namedSuccessMsg",
             {{"name", "Casa"}},
             "\"Casa\" atualizado com sucesso"},
            {"profile.update.namedFailureMsg", {{"name", ""}}, "Falha ao atualizar \"\""},
            {"profile.subscription.updatedTimeAgo", {{"timeago", "há 2 h"}}, "Atualizado há 2 h"},
            {"profile.subscription.remainingDuration", {{"duration", 1}}, "1 dias restantes"},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"total", "5 GB"}, {"consumed", "1 GB"}},
             "1 GB de 5 GB de tráfego consumido"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "Casa"}},
             "Nome do perfil ativo: \"Casa\"."},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "Casa"}},
             "Selecionar \"Casa\" como perfil ativo"},
        },
    .richTexts = {{"intro.termsAndPolicyCaution",
                   {{"Ao continuar, você concorda com os ", ""}, {"Termos e condições", "tap"}}},
                  {"config.warpConsent.description",
                   {{"O Cloudflare WARP é um provedor gratuito de VPN WireGuard. Ao ativar esta "
                     "opção, você concorda "
                     "com os ",
                     ""},
                    {"Termos de Serviço", "tos"},
                    {" e a ", ""},
                    {"Política de Privacidade", "privacy"},
                    {" do Cloudflare WARP.", ""}}}},
    .rules = straightQuoteRules(
        Dashes::spacedEmDash,
        {forbid("\u2019", "the apostrophe is straight"),
         forbid("\\binternet\\b", "Internet is written with a capital",
                {"errors.secureConnection"}),
         forbid("\\baplica[çc]", "the application is \"app\" or \"aplicativo\"")}),
});
}  // namespace
}  // namespace velmorin::locale_harness
