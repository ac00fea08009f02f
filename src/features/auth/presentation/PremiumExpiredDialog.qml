import QtQuick
import QtQuick.Controls
import Velmorin

// The notice that the premium subscription ended (opened through PremiumExpiredDialog::show):
// the amber premium icon, the title, the message, "Later" and "Renew in Profile", which has the
// focus. The answer is the button's index (0 Later, 1 Renew); only Escape closes it otherwise
// ("dismissed").
TwoButtonDialog {
    readonly property var texts: I18n.t.premium

    glyph: "premium"
    glyphColor: "#FFA000"
    closePolicy: Popup.CloseOnEscape
    dismissText: texts.expiredLaterBtnTxt
    acceptText: texts.expiredOpenProfileBtnTxt
    acceptFocused: true
}
