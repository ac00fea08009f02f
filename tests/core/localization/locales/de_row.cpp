// German: the keys that keep their English text, builder outputs at the edges, the rich texts in
// German word order, and the characters German texts may hold.

#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {
[[maybe_unused]] const bool registeredDe = addRow({
    .locale = AppLocale::de,
    .sameAsEnglish = {"general.appTitle", "profile.subscription.upload", "profile.subscription.download",
                      "profile.detailsForm.nameLabel", "profile.detailsForm.urlLabel",
                      "proxies.ipInfoSemantics.region", "proxies.ipInfoSemantics.asn", "logs.filterHint",
                      "settings.experimental", "settings.general.regions.ir", "settings.general.regions.cn",
                      "settings.general.regions.af", "settings.network.perAppProxyModes.include",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "settings.geoAssets.version",
                      "about.version", "about.sourceCode", "about.telegramChannel", "tray.dashboard",
                      "config.serviceModes.tun", "config.shortServiceModes.proxy", "config.shortServiceModes.tun",
                      "config.mtu", "config.warpPort", "auth.register.name", "account.planPremium",
                      "account.subscriptionStatusLabel", "bootstrap.steps.autoLaunch"},
    .builders = {{"proxies.delaySemantics.result", {{"delay", 120}}, "Latenz: 120 ms"},
                 {"bootstrap.steps.stage", {{"n", 2}, {"title", "Internetprüfung"}}, "Stufe 2: Internetprüfung"},
                 {"bootstrap.steps.fallback", {{"n", 4}}, "Schritt Nr. 4"},
                 {"account.lastActivityDays", {{"n", 3}}, "Anmeldung: vor 3 T."},
                 {"account.lastActivityMinutes", {{"n", 1500}}, "Anmeldung: vor 1500 Min."},
                 {"settings.vpnExceptions.tileSubtitleSummary", {{"direct", "5"}, {"vpn", "2"}},
                  "Immer über VPN: 2 · Immer direkt: 5"},
                 {"profile.activeProfileNameSemanticLabel", {{"name", "Home"}}, "Name des aktiven Profils: „Home“."},
                 {"profile.update.namedFailureMsg", {{"name", "Home"}}, "„Home“ konnte nicht aktualisiert werden"},
                 {"profile.subscription.remainingDuration", {{"duration", 1}}, "1 Tage verbleibend"},
                 {"settings.geoAssets.version", {{"version", "1.2"}}, "Version 1.2"}},
    .richTexts = {{"intro.termsAndPolicyCaution",
                   {{"Indem Sie fortfahren, stimmen Sie den ", ""},
                    {"Allgemeine Geschäftsbedingungen", "tap"},
                    {" zu", ""}}},
                  {"config.warpConsent.description",
                   {{"Cloudflare WARP ist ein kostenloser WireGuard-VPN-Anbieter. Durch Aktivieren dieser Option "
                     "stimmen Sie den ",
                     ""},
                    {"Nutzungsbedingungen", "tos"},
                    {" und der ", ""},
                    {"Datenschutzerklärung", "privacy"},
                    {" von Cloudflare WARP zu.", ""}}}},
    .rules = {forbid("[\"\u201D\u00AB\u00BB]", "German quotation marks are \u201E\u2026\u201C"),
              forbid("['\u2019]", "German texts hold no apostrophe"),
              forbid("[\u00A0\u202F\u200B-\u200D\u2060\uFEFF]", "no invisible or no-break characters"),
              forbid("\u2026", "a trailing ellipsis is three full stops", {"support.chat.typing"}),
              forbid("\u2013", "the en dash only in the two payment notes",
                     {"premium.benefitsDialog.noSubscriptionMsg", "account.choosePlanNote"}),
              forbid("[^ ][\u2013\u2014]|[\u2013\u2014][^ ]", "a dash stands between two spaces"),
              forbid("\uFE0F", "the variation selector only after the arrow of the network hint",
                     {"bootstrap.errors.connectionFailed"}),
              forbid("\u2194(?!\uFE0F)", "the left-right arrow is followed by U+FE0F"),
              forbid(" [:;!?]", "no space before a colon, semicolon, exclamation or question mark",
                     {"bootstrap.steps.stage"}),  // checked with its number left empty
              forbid("https?://|www\\.", "no address besides the build settings")},
});
}  // namespace
}  // namespace velmorin::locale_harness
