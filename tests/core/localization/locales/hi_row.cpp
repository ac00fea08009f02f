#include "core/localization/locale_harness.h"
#include "danda_rules.h"

namespace velmorin::locale_harness {
namespace {

using namespace Qt::Literals::StringLiterals;

[[maybe_unused]] const bool registeredHi = addRow({
    .locale = AppLocale::hi,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "account.planPremium"},
    .builders =
        {
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "त्रुटि: vpnCore"},
            {"bootstrap.steps.fallback", {{"n", 3}}, "चरण #3"},
            {"bootstrap.steps.stage", {{"n", 2}, {"title", "VPN"}}, "चरण 2: VPN"},
            {"account.lastActivityMinutes", {{"n", 5}}, "लॉगिन: 5 मिनट पहले"},
            // The words stay the same whatever the number.
            {"account.lastActivityHours", {{"n", 1}}, "लॉगिन: 1 घंटे पहले"},
            {"account.lastActivityDays", {{"n", 21}}, "लॉगिन: 21 दिन पहले"},
            {"account.lastActivityDate", {{"date", "14/12/2026"}}, "लॉगिन: 14/12/2026"},
            {"account.serverError", {{"status", "503"}}, "सर्वर त्रुटि (स्थिति 503)"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "विलंब: 150 मि.से."},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "प्रविष्टियाँ जोड़ी गईं: 4"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"direct", "0"}, {"vpn", "3"}},
             "हमेशा VPN से: 3 · हमेशा सीधे: 0"},
            {"failure.clash.core", {{"reason", "x"}}, "Clash त्रुटि x"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "संस्करण 1.2"},
            {"profile.update.namedSuccessMsg",
             {{"name", "Home"}},
             "\"Home\" सफलतापूर्वक अपडेट किया गया"},
            {"profile.update.namedFailureMsg", {{"name", "Home"}}, "\"Home\" अपडेट करने में विफल"},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "2 GB"}, {"total", "10 GB"}},
             "10 GB में से 2 GB ट्रैफ़िक उपयोग किया गया"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "5 दिन शेष"},
            {"profile.subscription.updatedTimeAgo", {{"timeago", "2h"}}, "अपडेट किया गया 2h"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "Home"}},
             "\"Home\" को सक्रिय प्रोफ़ाइल के रूप में चुनें"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "Home"}},
             "सक्रिय प्रोफ़ाइल का नाम: \"Home\"।"},
        },
    .richTexts =
        {
            {"config.warpConsent.description",
             {{"Cloudflare WARP एक निःशुल्क WireGuard VPN प्रदाता है। इस विकल्प को सक्षम करके आप "
               "Cloudflare WARP की ",
               ""},
              {"सेवा शर्तों", "tos"},
              {" और ", ""},
              {"गोपनीयता नीति", "privacy"},
              {" से सहमत होते हैं।", ""}}},
            // The verb follows the link, without a danda.
            {"intro.termsAndPolicyCaution",
             {{"जारी रखकर आप ", ""}, {"नियम और शर्तें", "tap"}, {" से सहमत होते हैं", ""}}},
        },
    .rules = dandaRules(
        u" मि.से."_s.trimmed(),
        {
            require("\\p{Devanagari}", "every text not kept in English is Hindi"),
            forbid("[^\\p{Devanagari}\\p{Latin}\\p{Common}\\p{Inherited}]",
                   "Devanagari and Latin letters only"),
            forbid("[\\x{0958}-\\x{095F}]", "a nukta letter is its base letter followed by U+093C"),
            forbid("[\\x{0966}-\\x{096F}]", "digits are ASCII digits"),
        }),
});

}  // namespace
}  // namespace velmorin::locale_harness
