// Urdu: the keys that keep their English text, builder outputs at the edges, the rich texts, and
// Urdu typography (Urdu letters and punctuation, straight quotes, spaced em dashes, Western digits,
// no bidirectional controls: the renderer orders the right-to-left text).

#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {

// Builders checked with empty arguments leave two blanks where a value stands between two words.
const QStringList kUrduValueBetweenBlanks{"profile.subscription.remainingTrafficSemanticLabel",
                                          "proxies.delaySemantics.result",
                                          "settings.vpnExceptions.tileSubtitleSummary",
                                          "account.lastActivityMinutes",
                                          "account.lastActivityHours",
                                          "account.lastActivityDays",
                                          "settings.vpnExceptions.inputHint",
                                          "intro.termsAndPolicyCaution"};

// The only words written with short-vowel signs: پُر, مثلاً and عموماً.
const QStringList kVowelSigns{"auth.login.fillAllFields", "auth.register.fillAllFields",
                              "auth.forgotPassword.invalidEmail", "support.chat.online"};

[[maybe_unused]] const bool registeredUr = addRow({
    .locale = AppLocale::ur,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "account.planPremium"},
    .builders =
        {
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "خرابی: vpnCore"},
            {"bootstrap.stepError.title", {{"step", 11}}, "خرابی: 11"},
            {"bootstrap.steps.fallback", {{"n", 9}}, "قدم #9"},
            {"bootstrap.steps.stage", {{"n", 3}, {"title", "VPN کور"}}, "مرحلہ 3: VPN کور"},
            {"account.lastActivityDate", {{"date", "14.12.2026"}}, "لاگ ان: 14.12.2026"},
            // The unit is a word followed by "ago"; no plural forms.
            {"account.lastActivityDays", {{"n", 21}}, "لاگ ان: 21 دن پہلے"},
            {"account.lastActivityHours", {{"n", 12345}}, "لاگ ان: 12345 گھنٹے پہلے"},
            {"account.lastActivityMinutes", {{"n", 5}}, "لاگ ان: 5 منٹ پہلے"},
            {"account.serverError", {{"status", "503"}}, "سرور کی خرابی (اسٹیٹس 503)"},
            {"failure.clash.core", {{"reason", "x"}}, "Clash خرابی x"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "ورژن 1.2"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "شامل کردہ اندراجات: 4"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"vpn", "2"}, {"direct", "7"}},
             "ہمیشہ VPN سے: 2 · ہمیشہ براہ راست: 7"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "تاخیر: 150 ملی سیکنڈ"},
            {"profile.update.namedSuccessMsg",
             {{"name", "گھر"}},
             "\"گھر\" کامیابی سے اپ ڈیٹ ہو گیا"},
            // The quoted name opens the text where English ends with it.
            {"profile.update.namedFailureMsg", {{"name", "گھر"}}, "\"گھر\" اپ ڈیٹ نہیں ہو سکا"},
            // Out of the total, this much used.
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "1 GB"}, {"total", "5 GB"}},
             "5 GB میں سے 1 GB ٹریفک استعمال ہوا"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "5 دن باقی"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "2 گھنٹے پہلے"}},
             "اپ ڈیٹ ہوا 2 گھنٹے پہلے"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "گھر"}},
             "\"گھر\" کو فعال پروفائل کے طور پر منتخب کریں"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "Home"}},
             "فعال پروفائل کا نام: \"Home\"۔"},
        },
    .richTexts =
        {
            {"config.warpConsent.description",
             {{"Cloudflare WARP ایک مفت WireGuard VPN فراہم کنندہ ہے۔ اس اختیار کو فعال کر کے آپ "
               "Cloudflare WARP کی ",
               ""},
              {"سروس کی شرائط", "tos"},
              {" اور ", ""},
              {"رازداری کی پالیسی", "privacy"},
              {" سے اتفاق کرتے ہیں۔", ""}}},
            // The verb follows the link, with no closing full stop.
            {"intro.termsAndPolicyCaution",
             {{"جاری رکھ کر آپ ", ""}, {"شرائط و ضوابط", "tap"}, {" سے اتفاق کرتے ہیں", ""}}},
        },
    .rules =
        {
            require("[\\x{0600}-\\x{06FF}]", "every text not kept in English is Urdu"),
            forbid("[\\x{0643}\\x{064A}\\x{0647}]",
                   "Urdu keheh, Farsi yeh and heh goal, not the Arabic letters"),
            forbid("[\\x{064B}-\\x{065F}\\x{0670}]", "short-vowel signs only in three words",
                   kVowelSigns),
            forbid("[\\x{200B}-\\x{200F}\\x{202A}-\\x{202E}\\x{2060}-\\x{2069}\\x{061C}\\x{FEFF}"
                   "\\t\\x{00A0}]",
                   "no bidirectional controls, invisible characters or tabs"),
            forbid("[?,;]", "question mark, comma and semicolon are the Urdu ones"),
            forbid("(?<![.0-9])\\.(?![.0-9]|exe)",
                   "the full stop is ۔ (three full stops only for an ellipsis)"),
            forbid("\\x{2026}", "a trailing ellipsis is three full stops", {"support.chat.typing"}),
            forbid("[\\x{201C}\\x{201D}\\x{201E}\\x{00AB}\\x{00BB}\\x{2018}\\x{2019}]",
                   "quotation marks are straight double quotes"),
            forbid("\\x{2013}|[^ ]\\x{2014}|\\x{2014}[^ ]",
                   "a clause break is an em dash between two blanks"),
            forbid("\\x{2192}", "the settings path points left, in reading order"),
            forbid("\\x{FE0F}", "the variation selector only after the arrow of the network hint",
                   {"bootstrap.errors.connectionFailed"}),
            forbid("\\x{2194}(?!\\x{FE0F})", "the left-right arrow is followed by U+FE0F"),
            forbid("[\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]", "Western digits only"),
            // Placeholders in braces keep their English names.
            forbid("(?<![A-Za-z{])(?!(?:VelmorinVPN|VPN|WARP|Cloudflare|WireGuard|IP|IPv6|DNS|Fake|"
                   "TLS|SNI|TUN|MTU|Mux|"
                   "Clash|API|URL|QR|ASN|GeoIP|GeoSite|Geo|LAN|Microsoft|Store|Android|Telegram|"
                   "Github|Premium|SBP|"
                   "SberPay|MB|Wi|Fi|Deep|Link|exe|ir|cn|ru|af|id)(?![A-Za-z0-9]))[A-Za-z][A-Za-z0-"
                   "9]*",
                   "Latin letters only in the terms kept in Latin",
                   // The check removes the example domain before the example address that holds it.
                   {"auth.forgotPassword.invalidEmail"}),
            forbid("  | \\n|\\n ", "no two blanks in a row and no blank next to a line break",
                   kUrduValueBetweenBlanks),
        },
});

}  // namespace
}  // namespace velmorin::locale_harness
