import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The notice that the premium subscription ended (opened through PremiumExpiredDialog::show):
// the premium icon, the title, the message, "Later" and "Renew in Profile". The answer is the
// button's index (0 Later, 1 Renew); Escape answers "dismissed".
Dialog {
    id: dialog

    required property var request
    property var context: null
    property int answer: -1
    readonly property var texts: I18n.t.premium

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(parent ? parent.width - 48 : 516, 516)
    padding: 24
    topPadding: 0
    Material.elevation: 6
    title: request.title

    background: Rectangle {
        radius: 28
        color: Theme.colors.surfaceContainerHigh
    }

    Overlay.modal: Scrim {}

    header: ColumnLayout {
        spacing: 16
        AppIcon {
            glyph: "premium"
            size: 32
            color: "#FFA000"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
        }
        Label {
            objectName: "dialogTitle"
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 22
            color: Theme.colors.onSurface
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
        }
    }

    contentItem: ScrollView {
        implicitHeight: Math.min(message.implicitHeight, 360)
        clip: true
        Label {
            id: message
            objectName: "dialogMessage"
            width: Math.min(468, dialog.availableWidth)
            text: dialog.request.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
            font.pixelSize: 14
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            id: laterButton
            objectName: "laterButton"
            text: dialog.texts.expiredLaterBtnTxt
            Accessible.name: text
            flat: true
            highlighted: true
            Layout.bottomMargin: 12
            KeyNavigation.right: renewButton
            onClicked: { dialog.answer = 0; dialog.close() }
        }
        FilledButton {
            id: renewButton
            objectName: "renewButton"
            text: dialog.texts.expiredOpenProfileBtnTxt
            Accessible.name: text
            Layout.bottomMargin: 12
            Layout.rightMargin: 16
            KeyNavigation.left: laterButton
            onClicked: { dialog.answer = 1; dialog.close() }
        }
    }

    onOpened: renewButton.forceActiveFocus()
    onClosed: {
        request.answer(answer)
        destroy()
    }
}
