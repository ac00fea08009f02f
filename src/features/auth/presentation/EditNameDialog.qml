import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// Changes the signed-in user's name. Enter in the field moves to Save; Save closes once the
// change went through and shows a failure otherwise. Openers create it and call open(); it
// destroys itself once closed.
Dialog {
    id: dialog

    // The page's toast and dialog context (null: the shell's).
    property var context: null

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    padding: 24
    title: I18n.t.account.editName
    Overlay.modal: Scrim {}

    AccountEditViewModel {
        id: viewModel
        context: dialog.context
        onCloseRequested: dialog.close()
    }

    background: Rectangle { radius: 28; color: Theme.colors.surfaceContainerHigh }
    header: Label {
        text: dialog.title
        padding: 24
        bottomPadding: 0
        font.pixelSize: 22
        color: Theme.colors.onSurface
    }

    contentItem: OutlinedTextField {
        id: nameField
        objectName: "editNameField"
        labelStays: true
        placeholderText: I18n.t.account.newName
        Accessible.name: I18n.t.account.newName
        Component.onCompleted: text = viewModel.currentName
        onAccepted: saveButton.forceActiveFocus()
        KeyNavigation.down: saveButton
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "editNameCancel"
            text: I18n.t.account.cancel
            flat: true
            Accessible.name: text
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        FilledButton {
            id: saveButton
            objectName: "editNameSave"
            text: I18n.t.account.save
            Accessible.name: text
            Layout.bottomMargin: 16
            Layout.rightMargin: 24
            FocusGrowth.factor: 1.1
            scale: FocusGrowth.scale
            Behavior on scale { NumberAnimation { duration: 200 } }
            onClicked: viewModel.saveName(nameField.text)
            Keys.onReturnPressed: clicked()
        }
    }

    onOpened: nameField.forceActiveFocus()
    onClosed: destroy()
}
