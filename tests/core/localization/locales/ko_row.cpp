#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {

[[maybe_unused]] const bool registeredKo = addRow({
    .locale = AppLocale::ko,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "account.planPremium"},
    .builders =
        {
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "오류: vpnCore"},
            {"bootstrap.steps.fallback", {{"n", 9}}, "단계 #9"},
            {"bootstrap.steps.stage", {{"n", 3}, {"title", "VPN 코어"}}, "단계 3: VPN 코어"},
            {"account.lastActivityDate", {{"date", "2026. 12. 14."}}, "로그인: 2026. 12. 14."},
            {"account.lastActivityDays", {{"n", 21}}, "로그인: 21일 전"},
            {"account.lastActivityHours", {{"n", 12345}}, "로그인: 12345시간 전"},
            {"account.lastActivityMinutes", {{"n", 5}}, "로그인: 5분 전"},
            {"account.serverError", {{"status", "503"}}, "서버 오류(상태 503)"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "지연 시간: 150ms"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "추가된 항목: 4"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"direct", "7"}, {"vpn", "2"}},
             "항상 VPN 경유: 2 · 항상 직접: 7"},
            {"failure.clash.core", {{"reason", "x"}}, "Clash 오류 x"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "버전 1.2"},
            // Both forms of the particle, whatever the name ends with.
            {"profile.update.namedSuccessMsg", {{"name", "집"}}, "\"집\"이(가) 업데이트되었습니다"},
            {"profile.update.namedSuccessMsg",
             {{"name", "회사"}},
             "\"회사\"이(가) 업데이트되었습니다"},
            {"profile.update.namedFailureMsg", {{"name", "집"}}, "\"집\" 업데이트 실패"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "집"}},
             "\"집\"을(를) 활성 프로필로 선택"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "집"}},
             "활성 프로필 이름: \"집\"."},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "1 GB"}, {"total", "5 GB"}},
             "5 GB 중 1 GB 트래픽 사용됨"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "5일 남음"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "2시간 전"}},
             "업데이트: 2시간 전"},
        },
    .richTexts =
        {
            {"config.warpConsent.description",
             {{"Cloudflare WARP는 무료 WireGuard VPN 제공업체입니다. 이 옵션을 활성화하면 "
               "Cloudflare WARP의 ",
               ""},
              {"서비스 약관", "tos"},
              {" 및 ", ""},
              {"개인정보 처리방침", "privacy"},
              {"에 동의하는 것입니다.", ""}}},
            {"intro.termsAndPolicyCaution",
             {{"계속하면 ", ""}, {"이용약관", "tap"}, {"에 동의하는 것입니다", ""}}},
        },
    .rules =
        {
            require("\\p{Hangul}", "every text not kept in English is Korean"),
            forbid("[^\\p{Hangul}\\p{Latin}\\p{Common}\\p{Inherited}]",
                   "Hangul and Latin letters only, no Hanja"),
            forbid("[\\x{3000}-\\x{303F}\\x{FF01}-\\x{FF5E}]",
                   "punctuation, digits and letters are half-width"),
            forbid("[“”‘’「」]", "quoted names stand in straight double quotes"),
            forbid("[^ ]—|—[^ ]", "the em dash has a space on each side"),
            forbid("…", "the ellipsis is three full stops", {"support.chat.typing"}),
            forbid(" \\(", "an opening parenthesis joins the word before it",
                   {"settings.general.regions.ir", "settings.general.regions.cn",
                    "settings.general.regions.ru", "settings.general.regions.af",
                    "settings.general.regions.id", "settings.network.addExecutable",
                    "appUpdate.storeFixMsg"}),
        },
});

}  // namespace
}  // namespace velmorin::locale_harness
