import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// One open dialog of a DialogHost: the error dialog (title when given, message, OK) or the
// confirmation (title, message, OK then Cancel). Closing it without a button (Escape, a tap
// outside) answers "dismissed". Destroys itself once closed.
Dialog {
    id: dialog

    // The DialogRequest drawn.
    required property var request
    property int answer: -1

    readonly property bool confirm: request.kind === "confirm"

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 516, 516)
    padding: 24
    topPadding: request.hasTitle ? 16 : 24
    Material.elevation: 6
    title: request.hasTitle ? request.title : ""

    background: Rectangle {
        radius: 28
        color: Theme.colors.surfaceContainerHigh
    }

    Overlay.modal: Scrim {}

    header: Label {
        objectName: "dialogTitle"
        visible: dialog.request.hasTitle
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: 24
        bottomPadding: 0
        font.pixelSize: 22
        color: Theme.colors.onSurface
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
            id: okButton
            objectName: "okButton"
            text: qsTranslate("QPlatformTheme", "OK")
            flat: true
            Material.foreground: Theme.colors.primary
            Layout.bottomMargin: 12
            Layout.rightMargin: dialog.confirm ? 0 : 16
            onClicked: { dialog.answer = 0; dialog.close() }
        }
        Button {
            objectName: "cancelButton"
            visible: dialog.confirm
            text: qsTranslate("QPlatformTheme", "Cancel")
            flat: true
            Material.foreground: Theme.colors.primary
            Layout.bottomMargin: 12
            Layout.rightMargin: 16
            onClicked: { dialog.answer = 1; dialog.close() }
        }
    }

    onOpened: okButton.forceActiveFocus()
    onClosed: {
        request.answer(answer)
        destroy()
    }
}
