import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The payment for a plan and method: waits for the payment page's link (at least 1.5 s), opens
// it in the browser, shows it with copy and open buttons, and after "I PAID" reads the
// subscription and the server list again and closes. Neither a tap outside nor Escape closes
// it; its lower button always does. Openers create it and call open().
Dialog {
    id: dialog

    property var context: null
    property string planId
    property string method

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    width: Math.max(300, parent ? (parent.width >= 600 ? Math.min(450, parent.width - 48) : parent.width * 0.9) : 450)
    height: Math.min(implicitHeight, parent ? parent.height * 0.8 : implicitHeight)
    padding: 24
    Overlay.modal: Scrim {}
    Behavior on implicitHeight { NumberAnimation { duration: 300 } }

    PaymentProcessViewModel {
        id: viewModel
        context: dialog.context
        planId: dialog.planId
        method: dialog.method
        onCloseRequested: dialog.close()
    }

    background: Rectangle { radius: 16; color: Theme.colors.surfaceContainerHigh }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            objectName: "paymentTitle"
            text: viewModel.title
            font.pixelSize: 20
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.colors.onSurface
            Layout.fillWidth: true
        }

        ColumnLayout {
            objectName: "paymentBusy"
            visible: viewModel.busy && viewModel.errorText === ""
            spacing: 12
            Layout.fillWidth: true
            BusyIndicator { running: parent.visible; Layout.alignment: Qt.AlignHCenter }
            Label {
                objectName: "paymentBusyText"
                text: viewModel.busyText
                color: Theme.colors.onSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            objectName: "paymentInvoice"
            visible: viewModel.canConfirm
            spacing: 8
            Layout.fillWidth: true
            AppIcon { glyph: "account/wallet"; size: 64; color: "#1e88e5"; Layout.alignment: Qt.AlignHCenter }
            Label { text: I18n.t.account.invoiceCreated; font.bold: true; color: Theme.colors.onSurface; Layout.alignment: Qt.AlignHCenter }
            Label {
                objectName: "paymentNote"
                text: viewModel.invoiceNote
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Rectangle {
                objectName: "paymentLinkBox"
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: copyButton.activeFocus || openButton.activeFocus ? Theme.colors.primary : Theme.colors.outlineVariant
                implicitHeight: linkRow.implicitHeight + 8
                Layout.fillWidth: true
                RowLayout {
                    id: linkRow
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 4
                    spacing: 4
                    AppIcon { glyph: "account/link"; size: 20; color: Theme.colors.onSurfaceVariant }
                    Label {
                        objectName: "paymentLink"
                        text: viewModel.paymentLink
                        textFormat: Text.PlainText
                        color: "#1e88e5"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    ToolButton {
                        id: copyButton
                        objectName: "paymentCopy"
                        icon.source: "qrc:/Velmorin/assets/icons/account/copy.svg"
                        ToolTip.visible: hovered || activeFocus
                        ToolTip.text: I18n.t.account.payment.copyLinkTooltip
                        Accessible.name: ToolTip.text
                        FocusGrowth.factor: 1.2
                        scale: FocusGrowth.scale
                        Behavior on scale { NumberAnimation { duration: 200 } }
                        onClicked: viewModel.copyLink()
                        KeyNavigation.right: openButton
                        KeyNavigation.down: paidButton
                    }
                    ToolButton {
                        id: openButton
                        objectName: "paymentOpen"
                        icon.source: "qrc:/Velmorin/assets/icons/account/open_in_new.svg"
                        ToolTip.visible: hovered || activeFocus
                        ToolTip.text: I18n.t.account.payment.openLinkTooltip
                        Accessible.name: ToolTip.text
                        FocusGrowth.factor: 1.2
                        scale: FocusGrowth.scale
                        Behavior on scale { NumberAnimation { duration: 200 } }
                        onClicked: viewModel.openLink()
                        KeyNavigation.down: paidButton
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "paymentError"
            visible: viewModel.errorText !== ""
            spacing: 8
            Layout.fillWidth: true
            AppIcon { glyph: "error"; size: 64; color: Theme.colors.error; Layout.alignment: Qt.AlignHCenter }
            Label {
                objectName: "paymentErrorText"
                text: viewModel.errorText
                color: Theme.colors.error
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        FilledButton {
            id: paidButton
            objectName: "paymentPaid"
            visible: viewModel.canConfirm
            text: I18n.t.account.iPaid
            Accessible.name: text
            Layout.fillWidth: true
            Layout.topMargin: 12
            FocusGrowth.factor: 1.05
            scale: FocusGrowth.scale
            Behavior on scale { NumberAnimation { duration: 200 } }
            onClicked: viewModel.confirmPaid()
            Keys.onReturnPressed: clicked()
            KeyNavigation.up: copyButton
            KeyNavigation.down: closeButton
        }
        Button {
            id: closeButton
            objectName: "paymentClose"
            text: viewModel.closeText
            flat: true
            Accessible.name: text
            Layout.fillWidth: true
            FocusGrowth.factor: 1.05
            scale: FocusGrowth.scale
            Behavior on scale { NumberAnimation { duration: 200 } }
            onClicked: dialog.close()
            Keys.onReturnPressed: clicked()
            KeyNavigation.up: paidButton.visible ? paidButton : null
        }
    }

    Connections {
        target: viewModel
        function onStateChanged() {
            if (viewModel.canConfirm && !paidButton.activeFocus && !copyButton.activeFocus && !openButton.activeFocus)
                paidButton.forceActiveFocus()
        }
    }
    onOpened: closeButton.forceActiveFocus()
    onClosed: destroy()
}
