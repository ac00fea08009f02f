import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Confirmation of "Clear everything and restart". A tap outside does not close it; only Clear
// confirms, every other way of closing it (Cancel, Escape) does nothing.
Dialog {
    id: dialog
    objectName: "clearDataDialog"

    required property var vm
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    padding: 24
    title: vm.texts["clearDialog.title"]

    background: Rectangle {
        radius: 24
        color: dialog.vm.colors.header
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    header: Label {
        text: dialog.title
        color: dialog.vm.colors.text
        font.pixelSize: 20
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        padding: 24
        bottomPadding: 0
    }
    contentItem: ScrollView {
        implicitHeight: Math.min(message.implicitHeight, 300)
        clip: true
        Label {
            id: message
            width: dialog.availableWidth
            text: dialog.vm.texts["clearDialog.message"]
            color: dialog.vm.colors.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "clearDialogCancel"
            text: dialog.vm.texts["clearDialog.cancel"]
            flat: true
            focus: true
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            onClicked: dialog.close()
            Layout.bottomMargin: 16
        }
        Button {
            objectName: "clearDialogClear"
            text: dialog.vm.texts["clearDialog.clear"]
            highlighted: true
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
        }
    }
}
