#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {

// Keys whose Russian text is an English text of its own (not the English table's).
const QStringList kEnglishOfTheirOwn{
    "settings.geoAssets.geosite",      "config.section.mux",
    "config.allowConnectionFromLan",   "config.warpDetourModes.inbound",
    "config.warpDetourModes.outbound", "config.warpNoise"};

[[maybe_unused]] const bool registeredRu = addRow({
    .locale = AppLocale::ru,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "about.sourceCode", "about.telegramChannel",
                      "config.serviceModes.tun", "config.shortServiceModes.tun", "config.mtu",
                      "account.planPremium", "auth.login.email", "auth.register.email",
                      "auth.forgotPassword.email", "config.section.outbound",
                      "config.section.tlsTricks", "config.section.warp", "config.enableDnsRouting",
                      "config.warpLicenseKey", "config.warpCleanIp", "config.warpPort"},
    .builders =
        {
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "Ошибка: vpnCore"},
            {"bootstrap.stepError.title", {{"step", 11}}, "Ошибка: 11"},
            {"bootstrap.steps.fallback", {{"n", 9}}, "Шаг #9"},
            {"bootstrap.steps.stage", {{"n", 3}, {"title", "VPN ядро"}}, "Этап 3: VPN ядро"},
            {"account.lastActivityDate", {{"date", "14.12.2026"}}, "Авторизация: 14.12.2026"},
            // No plural forms: the number stands before an abbreviated unit.
            {"account.lastActivityDays", {{"n", 21}}, "Авторизация: 21 дн назад"},
            {"account.lastActivityHours", {{"n", 12345}}, "Авторизация: 12345 ч назад"},
            {"account.lastActivityMinutes", {{"n", 1}}, "Авторизация: 1 мин назад"},
            {"account.lastActivityMinutes", {{"n", 5}}, "Авторизация: 5 мин назад"},
            {"account.serverError", {{"status", "503"}}, "Ошибка сервера (статус 503)"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "Задержка: 150мс"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "Добавлено записей: 4"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"vpn", "2"}, {"direct", "7"}},
             "Всегда через VPN: 2 · Всегда напрямую: 7"},
            {"failure.clash.core", {{"reason", "x"}}, "Ошибка x"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "Версия 1.2"},
            {"profile.update.namedSuccessMsg", {{"name", "Дом"}}, "\"Дом\" успешно обновлено"},
            {"profile.update.namedFailureMsg", {{"name", "Дом"}}, "Не удалось обновить \"Дом\"."},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "1 ГБ"}, {"total", "5 ГБ"}},
             "Использовано 1 ГБ трафика из 5 ГБ"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "Ещё 5 дн"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "2 ч назад"}},
             "Обновлено 2 ч назад"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "Дом"}},
             "Выберите «Дом» в качестве активного профиля."},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "Дом"}},
             "Имя активного профиля: «Дом»."},
        },
    .richTexts =
        {
            {"config.warpConsent.description",
             {{"Cloudflare WARP — бесплатный провайдер WireGuard VPN. Включая эту опцию, вы "
               "соглашаетесь с ",
               ""},
              {"Условиями обслуживания", "tos"},
              {" и ", ""},
              {"Политикой конфиденциальности", "privacy"},
              {" Cloudflare WARP.", ""}}},
            {"intro.termsAndPolicyCaution",
             {{"Продолжая, Вы соглашаетесь с ", ""}, {"Условия и положения", "tap"}}},
        },
    .rules =
        {
            require("[\\x{0400}-\\x{04FF}]", "every text not kept in English is Russian",
                    kEnglishOfTheirOwn),
            forbid("\"", "quotation marks are guillemets «»",
                   {"profile.update.namedFailureMsg", "profile.update.namedSuccessMsg"}),
            forbid("[“”„‘’]", "quotation marks are guillemets «»"),
            forbid("…", "the ellipsis is three full stops", {"support.chat.typing"}),
            forbid("[–‒―]", "dashes are em dashes"),
            forbid("[^ ]—|—[^ ]", "an em dash has a blank on each side"),
            forbid("(?![0-9])\\p{Nd}", "Western digits only"),
            forbid("[\\x{3000}-\\x{303F}\\x{FF01}-\\x{FF5E}]", "no full-width punctuation"),
        },
    .blanksAtEnds = {"general.showMore", "general.showLess", "stats.connection",
                     "profile.subscription.upload", "profile.subscription.expireDate",
                     "config.allOptions"},
});

}  // namespace
}  // namespace velmorin::locale_harness
