#include "core/localization/locale_harness.h"
#include "danda_rules.h"

namespace velmorin::locale_harness {
namespace {

using namespace Qt::Literals::StringLiterals;

[[maybe_unused]] const bool registeredBn = addRow({
    .locale = AppLocale::bn,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "account.planPremium"},
    .builders =
        {
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "ত্রুটি: vpnCore"},
            // ASCII digits, no blank after the number sign.
            {"bootstrap.steps.fallback", {{"n", 12}}, "ধাপ #12"},
            {"bootstrap.steps.stage", {{"n", 2}, {"title", "VPN"}}, "ধাপ 2: VPN"},
            {"account.lastActivityMinutes", {{"n", 5}}, "লগইন: 5 মিনিট আগে"},
            {"account.lastActivityHours", {{"n", 1}}, "লগইন: 1 ঘণ্টা আগে"},
            {"account.lastActivityDays", {{"n", 21}}, "লগইন: 21 দিন আগে"},
            {"account.lastActivityDate", {{"date", "14/12/2026"}}, "লগইন: 14/12/2026"},
            {"account.serverError", {{"status", "503"}}, "সার্ভার ত্রুটি (স্ট্যাটাস 503)"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "বিলম্ব: 150 মি.সে."},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "যোগ করা এন্ট্রি: 4"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"direct", "0"}, {"vpn", "3"}},
             "সবসময় VPN দিয়ে: 3 · সবসময় সরাসরি: 0"},
            {"failure.clash.core", {{"reason", "x"}}, "Clash ত্রুটি x"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "সংস্করণ 1.2"},
            {"profile.update.namedSuccessMsg", {{"name", "Home"}}, "\"Home\" সফলভাবে আপডেট হয়েছে"},
            {"profile.update.namedFailureMsg", {{"name", "Home"}}, "\"Home\" আপডেট করা যায়নি"},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "2 GB"}, {"total", "10 GB"}},
             "10 GB-এর মধ্যে 2 GB ট্রাফিক ব্যবহৃত"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "5 দিন বাকি"},
            {"profile.subscription.updatedTimeAgo", {{"timeago", "2h"}}, "আপডেট হয়েছে 2h"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "Home"}},
             "\"Home\"-কে সক্রিয় প্রোফাইল হিসেবে নির্বাচন করুন"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "Home"}},
             "সক্রিয় প্রোফাইলের নাম: \"Home\"।"},
        },
    .richTexts =
        {
            {"config.warpConsent.description",
             {{"Cloudflare WARP একটি বিনামূল্যের WireGuard VPN প্রদানকারী। এই অপশনটি চালু করে আপনি "
               "Cloudflare WARP-এর ",
               ""},
              {"পরিষেবার শর্তাবলি", "tos"},
              {" এবং ", ""},
              {"গোপনীয়তা নীতি", "privacy"},
              {"-তে সম্মত হচ্ছেন।", ""}}},
            // The verb follows the link, without a danda.
            {"intro.termsAndPolicyCaution",
             {{"চালিয়ে গেলে আপনি ", ""}, {"শর্তাবলি", "tap"}, {"-এ সম্মত হচ্ছেন", ""}}},
        },
    .rules = dandaRules(
        u" মি.সে."_s.trimmed(),
        {
            require("\\p{Bengali}", "every text not kept in English is Bengali"),
            forbid("[^\\p{Bengali}\\p{Latin}\\p{Common}\\p{Inherited}]",
                   "Bengali and Latin letters only"),
            forbid("[\\x{09DC}\\x{09DD}\\x{09DF}]",
                   "a nukta letter is its base letter followed by U+09BC"),
            // Only the example subnet and the term IPv6 hold ASCII digits; builders insert theirs.
            forbid("(?<!IPv)[0-9]", "numbers in fixed texts are Bengali digits",
                   {"settings.vpnExceptions.inputHint"}),
            forbid("[A-Za-z][\\x{0980}-\\x{09FF}]|[\\x{0980}-\\x{09FF}][A-Za-z]",
                   "a Bengali ending joins a Latin term with a hyphen"),
        }),
});

}  // namespace
}  // namespace velmorin::locale_harness
