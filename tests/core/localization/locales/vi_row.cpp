#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {

[[maybe_unused]] const bool registeredVi = addRow({
    .locale = AppLocale::vi,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.general.regions.ir", "settings.general.regions.af",
                      "settings.general.regions.id", "settings.network.perAppProxyModes.include",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.proxy", "config.shortServiceModes.tun",
                      "config.mtu", "auth.login.email", "auth.register.email",
                      "auth.forgotPassword.email", "account.planPremium"},
    .builders =
        {
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "Nhà"}},
             "Tên hồ sơ đang hoạt động: \"Nhà\"."},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "Nhà"}},
             "Chọn \"Nhà\" làm hồ sơ hoạt động"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "2 giờ trước"}},
             "Đã cập nhật 2 giờ trước"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "Còn 5 ngày"},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "1 GB"}, {"total", "5 GB"}},
             "Đã dùng 1 GB trên 5 GB lưu lượng"},
            {"profile.update.namedFailureMsg", {{"name", "Nhà"}}, "Không thể cập nhật \"Nhà\""},
            {"profile.update.namedSuccessMsg", {{"name", "Nhà"}}, "Đã cập nhật \"Nhà\" thành công"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "Độ trễ: 150ms"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"vpn", "2"}, {"direct", "7"}},
             "Luôn qua VPN: 2 · Luôn trực tiếp: 7"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "Đã thêm mục: 4"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "Phiên bản 1.2"},
            {"failure.clash.core", {{"reason", "x"}}, "Lỗi Clash x"},
            {"account.serverError", {{"status", "503"}}, "Lỗi máy chủ (trạng thái 503)"},
            {"account.lastActivityMinutes", {{"n", 5}}, "Đăng nhập: 5 phút trước"},
            {"account.lastActivityHours", {{"n", 12345}}, "Đăng nhập: 12345 giờ trước"},
            {"account.lastActivityDays", {{"n", 21}}, "Đăng nhập: 21 ngày trước"},
            {"account.lastActivityDate", {{"date", "14/12/2026"}}, "Đăng nhập: 14/12/2026"},
            {"bootstrap.steps.stage", {{"n", 3}, {"title", "Lõi VPN"}}, "Giai đoạn 3: Lõi VPN"},
            {"bootstrap.steps.fallback", {{"n", 9}}, "Bước #9"},
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "Lỗi: vpnCore"},
            {"bootstrap.stepError.title", {{"step", 11}}, "Lỗi: 11"},
        },
    .richTexts =
        {
            {"config.warpConsent.description",
             {{"Cloudflare WARP là nhà cung cấp VPN WireGuard miễn phí. Khi bật tùy chọn này, bạn "
               "đồng ý với ",
               ""},
              {"Điều khoản dịch vụ", "tos"},
              {" và ", ""},
              {"Chính sách quyền riêng tư", "privacy"},
              {" của Cloudflare WARP.", ""}}},
            {"intro.termsAndPolicyCaution",
             {{"Bằng cách tiếp tục, bạn đồng ý với ", ""}, {"Điều khoản và điều kiện", "tap"}}},
        },
    .rules =
        {
            // Vietnamese letters beyond ASCII, or a word only Vietnamese spells this way.
            require(
                "[À-ỹĐđƠơƯư]", "every text not kept in English is Vietnamese",
                // Vietnamese words that need no letter beyond ASCII, and the proxies page's name.
                {"proxies.pageTitle", "settings.general.sectionTitle",
                 "settings.general.regions.ru", "settings.vpnExceptions.btnVpn"}),
            forbid("[^\\p{Latin}\\p{Common}\\p{Inherited}]", "Latin script only"),
            forbid("\\p{Mn}", "precomposed letters only (no combining marks)",
                   {"bootstrap.errors.connectionFailed"}),
            forbid("(?i)(oà|oá|oả|oã|oạ|uỳ|uý|uỷ|uỹ|uỵ)(?![a-"
                   "zàáảãạăằắẳẵặâầấẩẫậđèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵ])",
                   "the tone of oa and uy in an open syllable stands on the first vowel"),
            forbid("[“”‘’«»]", "quotation marks are straight"),
            forbid("[^ \\n]—|—[^ ]", "the em dash has a blank on each side"),
            forbid("…", "the ellipsis is three full stops", {"support.chat.typing"}),
            forbid(" [:?!]", "no blank before a colon, question or exclamation mark",
                   {"bootstrap.steps.stage"}),
            forbid("[\\x{3000}-\\x{303F}\\x{FF01}-\\x{FF5E}]", "no full-width forms"),
        },
});

}  // namespace
}  // namespace velmorin::locale_harness
