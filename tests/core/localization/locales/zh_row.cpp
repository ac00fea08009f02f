#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {

[[maybe_unused]] const bool registeredZh = addRow({
    .locale = AppLocale::zh,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "account.planPremium"},
    .builders =
        {
            {"profile.activeProfileNameSemanticLabel", {{"name", "家"}}, "当前配置名称：\"家\"。"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "家"}},
             "选择\"家\"作为当前配置"},
            {"profile.subscription.updatedTimeAgo", {{"timeago", "2 小时前"}}, "更新于 2 小时前"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "剩余 5 天"},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "1 GB"}, {"total", "5 GB"}},
             "已使用 1 GB/5 GB 流量"},
            {"profile.update.namedFailureMsg", {{"name", "家"}}, "更新\"家\"失败"},
            {"profile.update.namedSuccessMsg", {{"name", "家"}}, "\"家\"更新成功"},
            // The unit follows the number without a blank here only.
            {"proxies.delaySemantics.result", {{"delay", 150}}, "延迟：150毫秒"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"vpn", "2"}, {"direct", "7"}},
             "始终走 VPN：2 · 始终直连：7"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "已添加条目：4"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "版本 1.2"},
            {"failure.clash.core", {{"reason", "x"}}, "Clash 错误 x"},
            {"account.serverError", {{"status", "503"}}, "服务器错误（状态 503）"},
            {"account.lastActivityMinutes", {{"n", 5}}, "登录：5 分钟前"},
            {"account.lastActivityHours", {{"n", 12345}}, "登录：12345 小时前"},
            {"account.lastActivityDays", {{"n", 21}}, "登录：21 天前"},
            {"account.lastActivityDate", {{"date", "2026-12-14"}}, "登录：2026-12-14"},
            {"bootstrap.steps.stage", {{"n", 3}, {"title", "VPN 核心"}}, "阶段 3：VPN 核心"},
            {"bootstrap.steps.fallback", {{"n", 9}}, "步骤 #9"},
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "错误：vpnCore"},
        },
    .richTexts =
        {
            {"config.warpConsent.description",
             {{"Cloudflare WARP 是免费的 WireGuard VPN 提供商。启用此选项即表示您同意 Cloudflare "
               "WARP 的",
               ""},
              {"服务条款", "tos"},
              {"和", ""},
              {"隐私政策", "privacy"},
              {"。", ""}}},
            {"intro.termsAndPolicyCaution", {{"继续即表示您同意 ", ""}, {"条款和条件", "tap"}}},
        },
    .rules =
        {
            require("[\\x{4E00}-\\x{9FFF}]",
                    "every text not kept in English holds Chinese characters"),
            forbid("[^\\p{Han}\\p{Latin}\\p{Common}\\p{Inherited}]",
                   "no script but Chinese and Latin"),
            forbid("你", "the address is the polite 您"),
            // A few frequent traditional forms stand for the rest.
            forbid("[們這個來時後為與說對開關連設應體發網設點擊]", "simplified characters only"),
            forbid("[,;?!]|(?<=[\\x{4E00}-\\x{9FFF}]):|[\\x{4E00}-\\x{9FFF}]\\.(?!\\.\\.)",
                   "punctuation is full-width"),
            forbid(
                " [，。：？！；、（）]|[，。：？！；、（）] ", "no blank next to a full-width mark",
                // Checked with empty arguments and without the build settings' texts, these
                // leave a blank beside a mark.
                {"bootstrap.steps.stage", "account.serverError", "auth.forgotPassword.invalidEmail",
                 "account.lastActivityMinutes", "account.lastActivityHours",
                 "account.lastActivityDays", "settings.vpnExceptions.tileSubtitleSummary",
                 "settings.vpnExceptions.inputHint"}),
            // Ideographs only: the script property also counts the full-width marks as Chinese.
            forbid("[\\x{4E00}-\\x{9FFF}][A-Za-z0-9]|[A-Za-z0-9][\\x{4E00}-\\x{9FFF}]",
                   "a blank between Chinese and Latin letters or digits"),
            forbid("[“”‘’]", "quotation marks are straight"),
            forbid("(?<!—)—(?!—)| ——|—— ", "the dash is —— without blanks"),
            forbid("…", "the ellipsis is three full stops", {"support.chat.typing"}),
            forbid("(?![0-9])\\p{Nd}", "Western digits only"),
        },
});

}  // namespace
}  // namespace velmorin::locale_harness
