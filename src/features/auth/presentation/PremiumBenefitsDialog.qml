import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// What Premium offers: seven benefits in a list that scrolls in a short window while the title
// and Close stay in view. Openers create it and call open(); it destroys itself once closed.
Dialog {
    id: dialog

    readonly property var benefits: [
        { glyph: "speed", title: I18n.t.premium.benefitsDialog.speedTitle, message: I18n.t.premium.benefitsDialog.speedMsg },
        { glyph: "public", title: I18n.t.premium.benefitsDialog.serversTitle, message: I18n.t.premium.benefitsDialog.serversMsg },
        { glyph: "account/devices", title: I18n.t.premium.benefitsDialog.devicesTitle, message: I18n.t.premium.benefitsDialog.devicesMsg },
        { glyph: "account/shield", title: I18n.t.premium.benefitsDialog.protectionTitle, message: I18n.t.premium.benefitsDialog.protectionMsg },
        { glyph: "account/block", title: I18n.t.premium.benefitsDialog.noAdsTitle, message: I18n.t.premium.benefitsDialog.noAdsMsg },
        { glyph: "account/support_agent", title: I18n.t.premium.benefitsDialog.supportTitle, message: I18n.t.premium.benefitsDialog.supportMsg },
        { glyph: "account/card_off", title: I18n.t.premium.benefitsDialog.noSubscriptionTitle, message: I18n.t.premium.benefitsDialog.noSubscriptionMsg }
    ]

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.max(300, parent ? (parent.width >= 600 ? Math.min(450, parent.width - 48) : parent.width * 0.9) : 450)
    height: Math.min(implicitHeight, parent ? parent.height * 0.8 : implicitHeight)
    padding: 24
    Overlay.modal: Scrim {}

    background: Rectangle { radius: 16; color: Theme.colors.surfaceContainerHigh }

    contentItem: ColumnLayout {
        spacing: 8
        Rectangle {
            width: 80
            height: 80
            radius: 40
            color: Qt.rgba(1.0, 0.76, 0.03, 0.15)
            Layout.alignment: Qt.AlignHCenter
            AppIcon { anchors.centerIn: parent; glyph: "account/premium"; size: 48; color: "#ffc107" }
        }
        Label {
            objectName: "benefitsTitle"
            text: I18n.t.premium.benefitsDialog.title
            font.pixelSize: 22
            font.bold: true
            color: Theme.colors.onSurface
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: I18n.t.premium.benefitsDialog.subtitle
            font.pixelSize: 14
            color: Theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        ListView {
            id: list
            objectName: "benefitList"
            model: dialog.benefits
            clip: true
            spacing: 12
            interactive: contentHeight > height
            implicitHeight: contentHeight
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            Layout.preferredHeight: contentHeight
            Layout.minimumHeight: 60
            ScrollBar.vertical: ScrollBar {}
            delegate: RowLayout {
                required property var modelData
                width: ListView.view.width
                spacing: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.title + ": " + modelData.message
                Rectangle {
                    width: 36
                    height: 36
                    radius: 8
                    color: Theme.colors.primaryContainer
                    AppIcon { anchors.centerIn: parent; glyph: modelData.glyph; size: 20; color: Theme.colors.primary }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label { text: modelData.title; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.colors.onSurface; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    Label { text: modelData.message; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant; wrapMode: Text.Wrap; Layout.fillWidth: true }
                }
                AppIcon { glyph: "account/check_circle"; size: 18; color: "#43a047" }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                id: closeButton
                objectName: "benefitsClose"
                text: I18n.t.premium.benefitsDialog.close
                flat: true
                Accessible.name: text
                onClicked: dialog.close()
            }
        }
    }

    onOpened: closeButton.forceActiveFocus()
    onClosed: destroy()
}
