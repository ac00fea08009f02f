#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {

[[maybe_unused]] const bool registeredJa = addRow({
    .locale = AppLocale::ja,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "account.planPremium"},
    .builders =
        {
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "自宅"}},
             "アクティブなプロファイル名：「自宅」。"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "自宅"}},
             "「自宅」をアクティブなプロファイルとして選択"},
            {"profile.subscription.updatedTimeAgo", {{"timeago", "2時間前"}}, "更新：2時間前"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "残り5日"},
            // The total comes first in Japanese.
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "1 GB"}, {"total", "5 GB"}},
             "5 GB中1 GBのトラフィックを使用"},
            {"profile.update.namedFailureMsg", {{"name", "自宅"}}, "「自宅」の更新に失敗しました"},
            {"profile.update.namedSuccessMsg", {{"name", "自宅"}}, "「自宅」を更新しました"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "遅延：150ミリ秒"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"direct", "7"}, {"vpn", "2"}},
             "常にVPN経由：2 · 常に直接：7"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "追加されたエントリ：4"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "バージョン 1.2"},
            {"failure.clash.core", {{"reason", "x"}}, "Clashエラー x"},
            {"account.serverError", {{"status", "503"}}, "サーバーエラー（ステータス 503）"},
            {"account.lastActivityMinutes", {{"n", 5}}, "ログイン：5分前"},
            {"account.lastActivityHours", {{"n", 12345}}, "ログイン：12345時間前"},
            {"account.lastActivityDays", {{"n", 21}}, "ログイン：21日前"},
            {"account.lastActivityDate", {{"date", "2026/12/14"}}, "ログイン：2026/12/14"},
            {"bootstrap.steps.stage", {{"n", 3}, {"title", "VPNコア"}}, "ステージ3：VPNコア"},
            {"bootstrap.steps.fallback", {{"n", 9}}, "ステップ #9"},
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "エラー：vpnCore"},
        },
    .richTexts =
        {
            {"config.warpConsent.description",
             {{"Cloudflare WARPは無料のWireGuard "
               "VPNプロバイダーです。このオプションを有効にすると、Cloudflare WARPの",
               ""},
              {"利用規約", "tos"},
              {"と", ""},
              {"プライバシーポリシー", "privacy"},
              {"に同意したことになります。", ""}}},
            {"intro.termsAndPolicyCaution",
             {{"続行すると、", ""}, {"利用規約", "tap"}, {"に同意したことになります", ""}}},
        },
    .rules =
        {
            require("[\\p{Hiragana}\\p{Katakana}\\p{Han}]",
                    "every text not kept in English is Japanese"),
            forbid("[^\\p{Hiragana}\\p{Katakana}\\p{Han}\\p{Latin}\\p{Common}\\p{Inherited}]",
                   "no other script"),
            forbid("[,?!:;]", "punctuation is full-width"),
            forbid("[\"“”‘’]", "quotation marks are corner brackets 「」"),
            forbid("[^ ]—|—[^ ]", "the em dash has a space on each side"),
            forbid("…", "the ellipsis is three full stops", {"support.chat.typing"}),
            forbid("[０-９Ａ-Ｚａ-ｚ]", "digits and Latin letters are half-width"),
            forbid("[A-Za-z0-9] "
                   "[\\p{Hiragana}\\p{Katakana}\\p{Han}]|[\\p{Hiragana}\\p{Katakana}\\p{Han}] "
                   "[A-Za-z0-9]",
                   "no space where Latin letters meet Japanese",
                   {"appUpdate.storeFixMsg", "connection.batteryOptimization.message",
                    "appUpdate.updateMsg"}),
        },
});

}  // namespace
}  // namespace velmorin::locale_harness
