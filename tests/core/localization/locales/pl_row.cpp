// Polish: the keys that keep their English text, builder outputs at the edges (no plural forms),
// the rich texts, and the typography and address of the Polish texts („…” quotes, spaced em
// dashes, informal ty with capitalised possessives, a comma before aby, godz. and min).

#include "core/localization/locales/straight_quote_rules.h"

namespace velmorin::locale_harness {
namespace {
[[maybe_unused]] const bool registeredPl = addRow({
    .locale = AppLocale::pl,
    .sameAsEnglish = {"general.appTitle", "profile.detailsForm.urlLabel",
                      "proxies.ipInfoSemantics.region", "proxies.ipInfoSemantics.asn",
                      "settings.experimental", "settings.general.regions.ir",
                      "settings.network.perAppProxyModes.include", "settings.geoAssets.geoip",
                      "settings.geoAssets.geosite", "about.sourceCode", "about.telegramChannel",
                      "config.serviceModes.tun", "config.shortServiceModes.proxy",
                      "config.shortServiceModes.tun", "config.mtu", "config.warpPort",
                      "account.planPremium", "account.subscriptionStatusLabel",
                      "bootstrap.steps.autoLaunch"},
    .builders =
        {
            // "dni" for every number, 1 included; no agreement with the count.
            {"account.lastActivityDays", {{"n", 1}}, "Logowanie: 1 dni temu"},
            {"account.lastActivityMinutes", {{"n", 0}}, "Logowanie: 0 min temu"},
            {"account.lastActivityHours", {{"n", 12345}}, "Logowanie: 12345 godz. temu"},
            {"account.lastActivityDate", {{"date", "14.12.2026"}}, "Logowanie: 14.12.2026"},
            {"account.serverError", {{"status", "503"}}, "Błąd serwera (status 503)"},
            {"proxies.delaySemantics.result", {{"delay", 85}}, "Opóźnienie: 85 ms"},
            {"bootstrap.steps.stage",
             {{"n", 2}, {"title", "Sprawdzanie internetu"}},
             "Etap 2: Sprawdzanie internetu"},
            {"bootstrap.steps.fallback", {{"n", 14}}, "Krok nr 14"},
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "Błąd: vpnCore"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "1"}}, "Dodano wpisów: 1"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"direct", "0"}, {"vpn", "3"}},
             "Zawsze przez VPN: 3 · Zawsze bezpośrednio: 0"},
            {"failure.clash.core", {{"reason", "x"}}, "Błąd Clash x"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "Wersja 1.2"},
            {"profile.update.namedSuccessMsg", {{"name", "Dom"}}, "„Dom” zaktualizowano pomyślnie"},
            {"profile.update.namedFailureMsg",
             {{"name", "Dom"}},
             "Nie udało się zaktualizować „Dom”"},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"total", "5 GB"}, {"consumed", "1 GB"}},
             "Zużyto 1 GB z 5 GB ruchu"},
            {"profile.subscription.remainingDuration", {{"duration", 1}}, "Pozostało 1 dni"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "2 godz. temu"}},
             "Zaktualizowano 2 godz. temu"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", ""}},
             "Wybierz „” jako aktywny profil"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "Dom"}},
             "Nazwa aktywnego profilu: „Dom”."},
        },
    .richTexts = {{"intro.termsAndPolicyCaution",
                   {{"Kontynuując, akceptujesz ", ""}, {"Regulamin", "tap"}}},
                  {"config.warpConsent.description",
                   {{"Cloudflare WARP to darmowy dostawca VPN WireGuard. Włączając tę opcję, "
                     "akceptujesz ",
                     ""},
                    {"Warunki korzystania z usługi", "tos"},
                    {" i ", ""},
                    {"Politykę prywatności", "privacy"},
                    {" Cloudflare WARP.", ""}}}},
    .rules = latinTypographyRules(
        Dashes::spacedEmDash,
        {forbid("[\"\u201C\u00AB\u00BB]", "quoted labels stand in low-high quotation marks"),
         forbid("\u201E[^\u201D\u201E]*\u201E|\u201D[^\u201D\u201E]*\u201D|^[^\u201E]*\u201D",
                "quotation marks pair as \u201E\u2026\u201D"),
         forbid("\u2019", "no typographic apostrophe"),
         forbid("(?<!\\p{L})tw(\u00F3j|oj\\p{L}*|oi\\p{L}*)(?!\\p{L})",
                "possessives of address are capitalised"),
         forbid("(?i)(?<!\\p{L})(pan|pani|pa\u0144stwo|prosz\u0119)(?!\\p{L})",
                "the user is addressed informally"),
         forbid("[^,] aby(?!\\p{L})", "a comma stands before aby"),
         forbid("(?<!\\p{L})godz(?![.\\p{L}])|(?<!\\p{L})min\\.", "hours are godz., minutes min"),
         forbid("(?<!\\p{L})[Ee]mail", "e-mail is written with a hyphen"),
         forbid("(?i)(?<!\\p{L})proxy(?=\\p{L})", "proxy does not decline")}),
});
}  // namespace
}  // namespace velmorin::locale_harness
