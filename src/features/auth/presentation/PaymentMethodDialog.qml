import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The payment method for a chosen plan: a card closes the dialog and then emits methodChosen
// ("sbp" or "all"); a tap outside only closes it.
Dialog {
    id: dialog

    property string planId
    property string chosenMethod: ""
    signal methodChosen(string planId, string method)

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    padding: 24
    Overlay.modal: Scrim {}

    background: Rectangle { radius: 28; color: Theme.colors.surfaceContainerHigh }

    header: Label {
        text: I18n.t.account.paymentMethod
        horizontalAlignment: Text.AlignHCenter
        padding: 24
        bottomPadding: 0
        font.pixelSize: 22
        color: Theme.colors.onSurface
    }

    contentItem: ColumnLayout {
        spacing: 12
        PaymentMethodCard {
            id: sbpCard
            objectName: "methodSbp"
            glyph: "account/qr_scanner"
            title: I18n.t.account.payment.sbpTitle
            subtitle: I18n.t.account.payment.sbpSubtitle
            Layout.fillWidth: true
            KeyNavigation.down: allCard
            onActivated: { dialog.chosenMethod = "sbp"; dialog.close() }
        }
        PaymentMethodCard {
            id: allCard
            objectName: "methodAll"
            glyph: "account/wallet"
            title: I18n.t.account.payment.allTitle
            subtitle: I18n.t.account.payment.allSubtitle
            Layout.fillWidth: true
            KeyNavigation.up: sbpCard
            onActivated: { dialog.chosenMethod = "all"; dialog.close() }
        }
    }

    onOpened: sbpCard.forceActiveFocus()
    onClosed: {
        if (chosenMethod !== "") methodChosen(planId, chosenMethod)
        destroy()
    }
}
