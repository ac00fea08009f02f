import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// A question of the account pages (custom request of a DialogHost): title, message, the plain
// "no" button (answer 0) and the filled "yes" button (answer 1), in the error colours for a
// destructive action. Closing it otherwise answers "dismissed". Destroys itself once closed.
Dialog {
    id: dialog

    required property var request
    property var context: null
    property int answer: -1
    readonly property bool destructive: request.data.destructive === true

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 516, 516)
    padding: 24
    topPadding: 16
    title: request.title
    Overlay.modal: Scrim {}

    background: Rectangle { radius: 28; color: Theme.colors.surfaceContainerHigh }

    header: Label {
        objectName: "dialogTitle"
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: 24
        bottomPadding: 0
        font.pixelSize: 22
        color: Theme.colors.onSurface
    }

    contentItem: Label {
        objectName: "dialogMessage"
        text: dialog.request.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
        font.pixelSize: 14
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            id: cancelButton
            objectName: "cancelButton"
            text: dialog.request.data.cancelText
            flat: true
            Accessible.name: text
            Layout.bottomMargin: 16
            onClicked: { dialog.answer = 0; dialog.close() }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        FilledButton {
            id: confirmButton
            objectName: "confirmButton"
            text: dialog.request.data.confirmText
            Accessible.name: text
            Material.accent: dialog.destructive ? Theme.colors.error : Theme.colors.primary
            Material.foreground: dialog.destructive ? Theme.colors.onError : (Theme.dark ? Theme.colors.onPrimary : undefined)
            Layout.bottomMargin: 16
            Layout.rightMargin: 24
            onClicked: { dialog.answer = 1; dialog.close() }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    onOpened: cancelButton.forceActiveFocus()
    onClosed: {
        request.answer(answer)
        destroy()
    }
}
