// French: the keys that keep their English text, builder outputs at the edges, the rich texts,
// and French typography (ordinary spaces before high punctuation, guillemets, apostrophes).

#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {
[[maybe_unused]] const bool registeredFr = addRow({
    .locale = AppLocale::fr,
    .sameAsEnglish = {"general.appTitle", "profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "logs.pauseTooltip", "settings.experimental", "settings.general.regions.ir",
                      "settings.general.regions.af", "settings.network.perAppProxyModes.include",
                      "settings.vpnExceptions.btnVpn", "settings.vpnExceptions.btnDirect", "settings.geoAssets.geoip",
                      "settings.geoAssets.geosite", "settings.geoAssets.version", "about.version", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun", "config.shortServiceModes.proxy",
                      "config.shortServiceModes.tun", "config.ipv6Modes.only", "config.mtu", "config.warpPort",
                      "account.planPremium"},
    .builders = {{"account.lastActivityMinutes", {{"n", 1500}}, "Connexion : il y a 1500 min"},
                 {"account.lastActivityDays", {{"n", 3}}, "Connexion : il y a 3 j"},
                 {"bootstrap.steps.fallback", {{"n", 3}}, "Étape n°3"},
                 {"bootstrap.steps.stage", {{"n", 2}, {"title", "X"}}, "Étape 2 : X"},
                 {"proxies.delaySemantics.result", {{"delay", 80}}, "Latence : 80 ms"},
                 {"settings.geoAssets.version", {{"version", "1.2.3"}}, "Version 1.2.3"},
                 {"settings.vpnExceptions.tileSubtitleSummary", {{"direct", "5"}, {"vpn", "2"}},
                  "Toujours via VPN : 2 · Toujours direct : 5"},
                 {"profile.activeProfileNameSemanticLabel", {{"name", "Maison"}}, "Nom du profil actif : « Maison »."},
                 {"profile.update.namedFailureMsg", {{"name", "Maison"}}, "Échec de la mise à jour de « Maison »"},
                 {"profile.subscription.remainingTrafficSemanticLabel", {{"consumed", "1 Go"}, {"total", "5 Go"}},
                  "1 Go sur 5 Go de trafic consommé"}},
    .richTexts = {{"intro.termsAndPolicyCaution",
                   {{"En continuant, vous acceptez les ", ""}, {"Conditions générales", "tap"}}},
                  {"config.warpConsent.description",
                   {{"Cloudflare WARP est un fournisseur gratuit de VPN WireGuard. En activant cette option, vous "
                     "acceptez les ",
                     ""},
                    {"Conditions d'utilisation", "tos"},
                    {" et la ", ""},
                    {"Politique de confidentialité", "privacy"},
                    {" de Cloudflare WARP.", ""}}}},
    .rules = {forbid("[\"\u201C\u201D\u201E]", "quoted words stand between \u00AB and \u00BB"),
              forbid("\u00AB(?! )|(?<! )\u00BB", "one ordinary space inside each guillemet"),
              forbid("\u2019", "the apostrophe is U+0027"),
              forbid("[\u00A0\u202F\u200B-\u200D\u2060\uFEFF]", "no invisible or no-break characters"),
              forbid("[^ ][:;!?]", "one ordinary space before a colon, semicolon, exclamation or question mark"),
              forbid("\u2026", "a trailing ellipsis is three full stops", {"support.chat.typing"}),
              forbid("\u2013", "French texts use the em dash"),
              forbid("[^ ]\u2014|\u2014[^ ]", "the em dash stands between two spaces"),
              forbid("\u00BA", "n\u00B0 is written with the degree sign"),
              forbid("\uFE0F", "the variation selector only after the arrow of the network hint",
                     {"bootstrap.errors.connectionFailed"}),
              forbid("\u2194(?!\uFE0F)", "the left-right arrow is followed by U+FE0F"),
              forbid("https?://|www\\.", "no address besides the build settings")},
});
}  // namespace
}  // namespace velmorin::locale_harness
