#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {

[[maybe_unused]] const bool registeredUk = addRow({
    .locale = AppLocale::uk,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "config.tlsPaddingSize",
                      "auth.login.email", "auth.register.email", "auth.forgotPassword.email",
                      "account.planPremium"},
    .builders =
        {
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "Дім"}},
             "Назва активного профілю: «Дім»."},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "Дім"}},
             "Вибрати «Дім» як активний профіль"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "2 год тому"}},
             "Оновлено 2 год тому"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "Залишилось 5 дн."},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "1 ГБ"}, {"total", "5 ГБ"}},
             "Використано 1 ГБ із 5 ГБ трафіку"},
            {"profile.update.namedFailureMsg", {{"name", "Дім"}}, "Не вдалося оновити «Дім»"},
            {"profile.update.namedSuccessMsg", {{"name", "Дім"}}, "«Дім» успішно оновлено"},
            // A blank between the number and its unit, no digit grouping, no plural forms.
            {"proxies.delaySemantics.result", {{"delay", 150}}, "Затримка: 150 мс"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"vpn", "2"}, {"direct", "7"}},
             "Завжди через VPN: 2 · Завжди напряму: 7"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "Додано записів: 4"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "Версія 1.2"},
            {"failure.clash.core", {{"reason", "x"}}, "Помилка Clash x"},
            {"account.serverError", {{"status", "503"}}, "Помилка сервера (статус 503)"},
            {"account.lastActivityMinutes", {{"n", 1}}, "Вхід: 1 хв тому"},
            {"account.lastActivityHours", {{"n", 12345}}, "Вхід: 12345 год тому"},
            {"account.lastActivityDays", {{"n", 21}}, "Вхід: 21 дн. тому"},
            {"account.lastActivityDate", {{"date", "14.12.2026"}}, "Вхід: 14.12.2026"},
            {"bootstrap.steps.stage", {{"n", 3}, {"title", "Ядро VPN"}}, "Етап 3: Ядро VPN"},
            {"bootstrap.steps.fallback", {{"n", 9}}, "Крок №9"},
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "Помилка: vpnCore"},
        },
    .richTexts =
        {
            {"intro.termsAndPolicyCaution",
             {{"Продовжуючи, ви погоджуєтесь з ", ""}, {"Умови та положення", "tap"}}},
            {"config.warpConsent.description",
             {{"Cloudflare WARP — безкоштовний WireGuard VPN-провайдер. Умикаючи цю опцію, ви "
               "погоджуєтесь з ",
               ""},
              {"Умовами надання послуг", "tos"},
              {" і ", ""},
              {"Політикою конфіденційності", "privacy"},
              {" Cloudflare WARP.", ""}}},
        },
    .rules =
        {
            require("[\\x{0400}-\\x{04FF}]", "every text not kept in English is Ukrainian"),
            forbid("[ыэъёЫЭЪЁ]", "no letter particular to Russian"),
            forbid("[\\x{2019}\\x{02BC}]", "the apostrophe is the typewriter apostrophe '"),
            forbid("[\"“”„]", "quotation marks are guillemets «»"),
            forbid("…", "the ellipsis is three full stops", {"support.chat.typing"}),
            forbid("[–‒―]", "dashes are em dashes"),
            forbid("[^ ]—|—[^ ]", "an em dash has a blank on each side"),
            forbid("\\t", "no tabs"),
            forbid("(?![0-9])\\p{Nd}", "Western digits only"),
            forbid("%", "no percent sign"),
            forbid("[0-9][.,][0-9]", "no decimal fractions", {"settings.vpnExceptions.inputHint"}),
        },
});

}  // namespace
}  // namespace velmorin::locale_harness
