// Arabic: the keys that keep their English text, builder outputs at the edges, the rich texts,
// and Arabic typography (Arabic comma, semicolon and question mark, ASCII digits, straight
// quotes, spaced em dashes, no directional marks).

#include "core/localization/locales/straight_quote_rules.h"

namespace velmorin::locale_harness {
namespace {
[[maybe_unused]] const bool registeredAr = addRow({
    .locale = AppLocale::ar,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "account.planPremium"},
    .builders =
        {
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "خطأ: vpnCore"},
            {"bootstrap.steps.stage", {{"n", 2}, {"title", "س"}}, "المرحلة 2: س"},
            {"bootstrap.steps.fallback", {{"n", 12345}}, "الخطوة #12345"},
            // One singular noun whatever the number.
            {"account.lastActivityMinutes", {{"n", 5}}, "الدخول: قبل 5 دقيقة"},
            {"account.lastActivityHours", {{"n", 3}}, "الدخول: قبل 3 ساعة"},
            {"account.lastActivityDays", {{"n", 21}}, "الدخول: قبل 21 يوم"},
            {"account.lastActivityDate", {{"date", "2026-12-14"}}, "الدخول: 2026-12-14"},
            {"account.serverError", {{"status", "503"}}, "خطأ في الخادم (الحالة 503)"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "التأخير: 150 م.ث"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "الإدخالات المضافة: 4"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"direct", "0"}, {"vpn", "3"}},
             "دائمًا عبر VPN: 3 · دائمًا مباشر: 0"},
            {"failure.clash.core", {{"reason", "x"}}, "خطأ Clash x"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "الإصدار 1.2"},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"total", "5 GB"}, {"consumed", "1 GB"}},
             "تم استهلاك 1 GB من 5 GB من البيانات"},
            {"profile.subscription.remainingDuration", {{"duration", 7}}, "متبقٍ 7 يومًا"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "منذ ساعتين"}},
             "تم التحديث منذ ساعتين"},
            {"profile.update.namedSuccessMsg", {{"name", "المنزل"}}, "تم تحديث \"المنزل\" بنجاح"},
            {"profile.update.namedFailureMsg", {{"name", ""}}, "فشل في تحديث \"\""},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "Home"}},
             "اختيار \"Home\" كملف نشط"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "المنزل"}},
             "اسم الملف النشط: \"المنزل\"."},
        },
    .richTexts =
        {
            {"intro.termsAndPolicyCaution",
             {{"بالمتابعة فإنك توافق على ", ""}, {"الشروط والأحكام", "tap"}}},
            {"config.warpConsent.description",
             {{"Cloudflare WARP مزوّد مجاني لـ VPN بتقنية WireGuard. بتفعيل هذا الخيار فإنك توافق "
               "على ",
               ""},
              {"شروط الخدمة", "tos"},
              {" و", ""},
              {"سياسة الخصوصية", "privacy"},
              {" الخاصة بـ Cloudflare WARP.", ""}}},
        },
    .rules = straightQuoteRules(
        Dashes::spacedEmDash,
        {require("\\p{Arabic}", "every text not kept in English holds Arabic letters"),
         forbid("[\\x{06CC}\\x{06A9}\\x{067E}\\x{0686}\\x{0698}\\x{06AF}\\x{06C0}]",
                "Arabic letter forms only, no Persian letters"),
         forbid("[,;?]", "comma, semicolon and question mark are the Arabic ، ؛ ؟"),
         forbid("(?![0-9])\\p{Nd}", "ASCII digits only"),
         forbid("[\\x{200E}\\x{200F}\\x{061C}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]",
                "no directional formatting characters"),
         forbid("\\x{2192}", "a settings path points to the left")}),
});
}  // namespace
}  // namespace velmorin::locale_harness
