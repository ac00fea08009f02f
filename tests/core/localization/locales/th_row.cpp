#include "core/localization/locale_harness.h"

namespace velmorin::locale_harness {
namespace {

// Checked with their arguments empty, these builders show two blanks in a row.
const QStringList kBuildersAroundValues{"profile.subscription.remainingTrafficSemanticLabel",
                                        "profile.subscription.remainingDuration",
                                        "account.lastActivityMinutes",
                                        "account.lastActivityHours",
                                        "account.lastActivityDays",
                                        "proxies.delaySemantics.result",
                                        "settings.vpnExceptions.tileSubtitleSummary",
                                        "settings.vpnExceptions.inputHint"};

[[maybe_unused]] const bool registeredTh = addRow({
    .locale = AppLocale::th,
    .sameAsEnglish = {"profile.detailsForm.urlLabel", "proxies.ipInfoSemantics.asn",
                      "settings.geoAssets.geoip", "settings.geoAssets.geosite", "about.sourceCode",
                      "about.telegramChannel", "config.serviceModes.tun",
                      "config.shortServiceModes.tun", "config.mtu", "config.tlsPaddingSize",
                      "account.planPremium"},
    .builders =
        {
            {"bootstrap.stepError.title", {{"step", "vpnCore"}}, "ข้อผิดพลาด: vpnCore"},
            {"bootstrap.steps.fallback", {{"n", 9}}, "ขั้นตอน #9"},
            {"bootstrap.steps.stage", {{"n", 3}, {"title", "คอร์ VPN"}}, "ขั้นที่ 3: คอร์ VPN"},
            {"account.lastActivityDate", {{"date", "14/12/2026"}}, "เข้าสู่ระบบ: 14/12/2026"},
            {"account.lastActivityDays", {{"n", 21}}, "เข้าสู่ระบบ: 21 วันที่แล้ว"},
            {"account.lastActivityHours", {{"n", 12345}}, "เข้าสู่ระบบ: 12345 ชั่วโมงที่แล้ว"},
            {"account.lastActivityMinutes", {{"n", 5}}, "เข้าสู่ระบบ: 5 นาทีที่แล้ว"},
            {"account.serverError", {{"status", "503"}}, "ข้อผิดพลาดเซิร์ฟเวอร์ (สถานะ 503)"},
            {"failure.clash.core", {{"reason", "x"}}, "ข้อผิดพลาด Clash x"},
            {"settings.geoAssets.version", {{"version", "1.2"}}, "เวอร์ชัน 1.2"},
            {"settings.vpnExceptions.pastedMsg", {{"count", "4"}}, "เพิ่มรายการแล้ว: 4"},
            {"settings.vpnExceptions.tileSubtitleSummary",
             {{"vpn", "2"}, {"direct", "7"}},
             "ผ่าน VPN เสมอ: 2 · โดยตรงเสมอ: 7"},
            {"proxies.delaySemantics.result", {{"delay", 150}}, "ความหน่วง: 150 มิลลิวินาที"},
            {"profile.update.namedSuccessMsg", {{"name", "บ้าน"}}, "อัปเดต \"บ้าน\" สำเร็จ"},
            {"profile.update.namedFailureMsg", {{"name", "บ้าน"}}, "ไม่สามารถอัปเดต \"บ้าน\" ได้"},
            {"profile.subscription.remainingTrafficSemanticLabel",
             {{"consumed", "1 GB"}, {"total", "5 GB"}},
             "ใช้ไปแล้ว 1 GB จาก 5 GB"},
            {"profile.subscription.remainingDuration", {{"duration", 5}}, "เหลืออีก 5 วัน"},
            {"profile.subscription.updatedTimeAgo",
             {{"timeago", "2 ชั่วโมงที่แล้ว"}},
             "อัปเดตเมื่อ 2 ชั่วโมงที่แล้ว"},
            {"profile.nonActiveProfileBtnSemanticLabel",
             {{"name", "บ้าน"}},
             "เลือก \"บ้าน\" เป็นโปรไฟล์ที่ใช้งาน"},
            {"profile.activeProfileNameSemanticLabel",
             {{"name", "บ้าน"}},
             "ชื่อโปรไฟล์ที่ใช้งาน: \"บ้าน\""},
        },
    .richTexts =
        {
            {"config.warpConsent.description",
             {{"Cloudflare WARP เป็นผู้ให้บริการ VPN แบบ WireGuard ฟรี การเปิดใช้ตัวเลือกนี้แสดงว่าคุณยอมรับ ",
               ""},
              {"ข้อกำหนดการให้บริการ", "tos"},
              {" และ ", ""},
              {"นโยบายความเป็นส่วนตัว", "privacy"},
              {" ของ Cloudflare WARP", ""}}},
            {"intro.termsAndPolicyCaution",
             {{"การดำเนินการต่อแสดงว่าคุณยอมรับ ", ""}, {"ข้อกำหนดและเงื่อนไข", "tap"}}},
        },
    .rules =
        {
            require("[\\x{0E01}-\\x{0E4F}]", "every text not kept in English is Thai"),
            forbid("[^\\x{0E00}-\\x{0E7F}\\x{0020}-\\x{007E}\\n—•…→↔\\x{FE0F}·]",
                   "Thai, ASCII and a few symbols only"),
            forbid("[\\x{0E50}-\\x{0E59}]", "Western digits only"),
            forbid("[\\x{0E00}-\\x{0E7F}][A-Za-z0-9]|[A-Za-z0-9][\\x{0E00}-\\x{0E7F}]",
                   "a blank between Thai and Latin letters or digits"),
            forbid("(?<![.A-Za-z0-9])\\.(?![.A-Za-z0-9])|[\\x{0E00}-\\x{0E7F}]\\.(?!\\.\\.)",
                   "a Thai sentence never ends with a full stop"),
            forbid(",", "list items are joined with blanks",
                   {"account.payment.allSubtitle", "settings.vpnExceptions.inputHint"}),
            forbid(" [?!:]", "no blank before a question, exclamation mark or colon",
                   {"bootstrap.steps.stage"}),
            forbid("[“”‘’']", "straight double quotes only"),
            forbid("[^ ]—|—[^ ]", "the em dash has a blank on each side"),
            forbid("…", "the ellipsis is three full stops", {"support.chat.typing"}),
            forbid("  | \\n|\\n |\\t", "no double blank, no blank at a line break",
                   kBuildersAroundValues),
            forbid("[^ ]ๆ", "the repetition mark follows its word after a blank"),
            forbid("ครับ|ค่ะ|กรุณา", "no spoken politeness particles, no formal request word"),
        },
});

}  // namespace
}  // namespace velmorin::locale_harness
