// Persian: the keys that keep their English text, builder outputs at the edges, the rich texts in
// Persian word order, and the Persian writing conventions: Persian letter forms and digits, the
// zero width non-joiner in compounds, after the verb prefix می and before the plural ها, Persian
// punctuation with guillemets, spaced em dashes, no directional marks.

#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {
[[maybe_unused]] const bool registeredFa = addRow({
    .locale = AppLocale::fa,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "account.planPremium"},
    .builders =
        {
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "خطا: vpnCore"},
            {"bootstrap.steps.fallback", {{"n", 12345}}, "گام #12345"},
            {"bootstrap.steps.stage", {{"n", 2}, {"title", "س"}}, "مرحلهٔ 2: س"},
            // Numbers filled in at run time keep ASCII digits.
            {"account.lastActivityMinutes", {{"n", 5}}, "ورود: 5 دقیقه پیش"},
            {"account.lastActivityHours", {{"n", 3}}, "ورود: 3 ساعت پیش"},
            {"account.lastActivityDays", {{"n", 21}}, "ورود: 21 روز پیش"},
            {"account.lastActivityDate", {{"date", "1405/09/23"}}, "ورود: 1405/09/23"},
            {"account.serverError", {{"status", "503"}}, "خطای سرور (وضعیت 503)"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "تأخیر: 150 میلی\u200Cثانیه"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"direct", "0"}, {"vpn", "3"}},
             "همیشه از طریق VPN: 3 · همیشه مستقیم: 0"},
            {"settings.vpnExceptions.pastedMsg",
             {{"count", "4"}},
             "ورودی\u200Cهای افزوده\u200Cشده: 4"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "خانه"}},
             "نام نمایهٔ فعال: «خانه»."},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "Home"}},
             "انتخاب «Home» به\u200Cعنوان نمایهٔ فعال"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "۲ ساعت پیش"}},
             "به\u200Cروزرسانی ۲ ساعت پیش"},
            {"profile.subscription.remainingDuration", {{"duration", 7}}, "7 روز باقی مانده"},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"total", "5 GB"}, {"consumed", "1 GB"}},
             "1 GB از 5 GB ترافیک مصرف شده"},
            {"profile.update.namedFailureMsg", {{"name", ""}}, "به\u200Cروزرسانی «» ناموفق بود"},
            {"profile.update.namedSuccessMsg",
             {{"name", "خانه"}},
             "«خانه» با موفقیت به\u200Cروز شد"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "نسخهٔ 1.2"},
            {"failure.clash.core", {{"reason", "x"}}, "خطای Clash x"},
        },
    .richTexts =
        {
            // The verb follows the link, so the intro has a third piece.
            {"intro.termsAndPolicyCaution",
             {{"با ادامه دادن، ", ""}, {"شرایط و ضوابط", "tap"}, {" را می\u200Cپذیرید", ""}}},
            {"config.warpConsent.description",
             {{"Cloudflare WARP یک ارائه\u200Cدهندهٔ رایگان VPN مبتنی بر WireGuard است. با فعال "
               "کردن این گزینه، ",
               ""},
              {"شرایط خدمات", "tos"},
              {" و ", ""},
              {"سیاست حفظ حریم خصوصی", "privacy"},
              {" Cloudflare WARP را می\u200Cپذیرید.", ""}}},
        },
    .rules =
        {
            require("\\p{Arabic}", "every text not kept in English holds Persian letters"),
            forbid("[\\x{064A}\\x{0643}\\x{0649}\\x{0629}]",
                   "Persian ی and ک, no Arabic yeh, kaf, alef maksura or teh marbuta"),
            forbid("\\x{06C0}", "the ezafe after a final heh is U+0654 on the heh"),
            forbid("(?<![\\p{Arabic}\\x{200C}])(ن?می)(?!لی)(?=\\p{Arabic})",
                   "the verb prefix می stands apart from its stem with U+200C"),
            forbid("(?<!تن)[بپتثجچحخسشصضطظعغفقکگلمنهیئ]ها(ی|یی)?(?![\\p{Arabic}\\x{200C}])",
                   "a plural ها after a joining letter stands apart with U+200C"),
            forbid("(?<!\\p{Arabic})\\x{200C}|\\x{200C}(?!\\p{Arabic})|[اآدذرزژو]\\x{200C}",
                   "U+200C only between Persian letters, after a joining one"),
            forbid("[\\x{200B}\\x{200D}\\x{200E}\\x{200F}\\x{061C}\\x{202A}-\\x{202E}\\x{2066}-\\x{"
                   "2069}\\x{00A0}\\t]",
                   "no joiner, directional, no-break or tab characters"),
            forbid("[,;?\"\\x{201C}\\x{201D}]",
                   "Persian comma, semicolon and question mark, quotes are « »"),
            forbid("«[^»]*(«|$)|^[^«]*»", "every « is closed by »"),
            forbid("(?<![A-Za-z])[0-9]", "numbers in fixed texts use Persian digits",
                   {"settings.vpnExceptions.inputHint"}),
            forbid("[\\x{0660}-\\x{0669}]", "Persian digits, not Arabic-Indic ones"),
            forbid("\\x{2026}", "a trailing ellipsis is three full stops", {"support.chat.typing"}),
            forbid("\\x{2013}|[^ ]\\x{2014}|\\x{2014}[^ ]",
                   "a clause break is an em dash between two spaces"),
            forbid("\\x{FE0F}", "the variation selector only after the arrow of the network hint",
                   {"bootstrap.errors.connectionFailed"}),
            forbid("\\x{2194}(?!\\x{FE0F})", "the left-right arrow is followed by U+FE0F"),
            forbid("\\x{2192}", "a settings path points to the left"),
            forbid(" [:؛،!؟]| \\.(?![a-z])", "no blank before punctuation",
                   {"bootstrap.steps.stage"}),
            forbid("https?://|www\\.", "no address besides the build settings"),
        },
});
}  // namespace
}  // namespace velmorin::locale_harness
