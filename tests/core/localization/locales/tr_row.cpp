// Turkish: the keys that keep their English text, builder outputs at the edges, the rich texts,
// and Turkish typography (straight quotes, plain apostrophes before suffixes, spaced em dashes,
// sentence case, the dotted capital İ).

#include "core/localization/locales/straight_quote_rules.h"

namespace velmorin::locale_harness {
namespace {

// Builders checked with empty arguments leave two blanks where a value stands between two words.
const QStringList kTurkishValueBetweenBlanks{"profile.subscription.remainingTrafficSemanticLabel",
                                             "proxies.delaySemantics.result",
                                             "settings.vpnExceptions.tileSubtitleSummary",
                                             "account.lastActivityMinutes",
                                             "account.lastActivityHours",
                                             "account.lastActivityDays",
                                             "settings.vpnExceptions.inputHint"};

[[maybe_unused]] const bool registeredTr = addRow({
    .locale = AppLocale::tr,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.network.perAppProxyModes.include", "config.shortServiceModes.proxy",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "account.planPremium"},
    .builders =
        {
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "Hata: vpnCore"},
            {"bootstrap.stepError.title", {{"step", 11}}, "Hata: 11"},
            {"bootstrap.steps.fallback", {{"n", 9}}, "Adım #9"},
            {"bootstrap.steps.stage",
             {{"n", 3}, {"title", "VPN çekirdeği"}},
             "Aşama 3: VPN çekirdeği"},
            {"account.lastActivityDate", {{"date", "14.12.2026"}}, "Giriş: 14.12.2026"},
            // The noun after a number stays singular: no plural forms.
            {"account.lastActivityDays", {{"n", 1}}, "Giriş: 1 gün önce"},
            {"account.lastActivityDays", {{"n", 21}}, "Giriş: 21 gün önce"},
            {"account.lastActivityHours", {{"n", 12345}}, "Giriş: 12345 sa önce"},
            {"account.lastActivityMinutes", {{"n", 5}}, "Giriş: 5 dk önce"},
            {"account.serverError", {{"status", "503"}}, "Sunucu hatası (durum 503)"},
            {"failure.clash.core", {{"reason", "x"}}, "Clash hatası x"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "Sürüm 1.2"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "Eklenen girişler: 4"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"vpn", "2"}, {"direct", "7"}},
             "Her zaman VPN ile: 2 · Her zaman doğrudan: 7"},
            // A blank before the unit, unlike English.
            {"proxies.delaySemantics.result", {{"delay", 150}}, "Gecikme: 150 ms"},
            {"profile.update.namedSuccessMsg", {{"name", "Ev"}}, "\"Ev\" başarıyla güncellendi"},
            // The quoted name opens the text where English ends with it.
            {"profile.update.namedFailureMsg", {{"name", "Ev"}}, "\"Ev\" güncellenemedi"},
            {"profile.update.namedFailureMsg", {{"name", ""}}, "\"\" güncellenemedi"},
            // The total comes before the consumed amount.
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "1 GB"}, {"total", "5 GB"}},
             "5 GB trafikten 1 GB kullanıldı"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "5 gün kaldı"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "2 sa önce"}},
             "Güncellendi: 2 sa önce"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "Ev"}},
             "\"Ev\" profilini etkin profil olarak seç"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "Ev"}},
             "Etkin profil adı: \"Ev\"."},
        },
    .richTexts =
        {
            // The case suffix of the second link's label follows it without a blank.
            {"config.warpConsent.description",
             {{"Cloudflare WARP ücretsiz bir WireGuard VPN sağlayıcısıdır. Bu seçeneği "
               "etkinleştirerek Cloudflare "
               "WARP'ın ",
               ""},
              {"Hizmet Şartları", "tos"},
              {" ve ", ""},
              {"Gizlilik Politikası", "privacy"},
              {"'nı kabul etmiş olursunuz.", ""}}},
            // The verb follows the link, with no closing full stop.
            {"intro.termsAndPolicyCaution",
             {{"Devam ederek ", ""},
              {"Şartlar ve koşullar", "tap"},
              {" kabul etmiş olursunuz", ""}}},
        },
    .rules = straightQuoteRules(
        Dashes::spacedEmDash,
        {
            forbid("[^A-Za-zÇĞİÖŞÜÂÎçğıöşüâî\\P{L}]",
                   "letters of the Turkish alphabet only (with â and î)"),
            forbid("(?<![\\p{L}'])I(?=\\p{Ll})", "the capital of i is İ"),
            forbid("[\u2018\u2019\u02BC]", "suffixes follow a plain apostrophe"),
            // Words with q, w or x are English unless they are terms kept in Latin letters.
            forbid("(?<![\\p{L}.])(?!(?:Wi|Fi|WireGuard|WARP|Mux|exe|QR|[Pp]roxy|web)(?!\\p{L}))"
                   "\\p{L}*[qwxQWX]",
                   "no English words besides the terms kept in Latin letters"),
            // A capital word after a capital word is a name (or part of one).
            forbid(
                "(?<!\\p{L})\\p{Lu}\\p{Ll}+ "
                "(?!(?:Store|Link|Geo|Spam|Kutusu|Profil|Şartları|Politikası)(?!\\p{Ll}))"
                "\\p{Lu}\\p{Ll}+",
                "sentence case: only the first word, names and abbreviations begin with a capital"),
            forbid("[^\\n.!?:\"] Proxy|(^|[.!?] )proxy", "proxy is lower case inside a sentence"),
            forbid("[0-9](?:ms|MB|dk|sa)(?!\\p{L})", "a blank between a number and its unit"),
            forbid("(?![0-9])\\p{Nd}", "Western digits only"),
            forbid("[\\x{3000}-\\x{303F}\\x{FF01}-\\x{FF5E}]", "no full-width punctuation"),
            forbid("  ", "no two blanks in a row", kTurkishValueBetweenBlanks),
        }),
});

}  // namespace
}  // namespace velmorin::locale_harness
