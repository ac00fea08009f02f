import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The action row of the settings dialogs: Reset, Cancel and (optional) OK from left to right,
// in capitals. The keyboard reaches them in the order OK, Cancel, Reset.
RowLayout {
    id: row

    property bool showReset: true
    property bool showOk: true
    signal resetClicked()
    signal cancelClicked()
    signal okClicked()

    readonly property Item firstButton: showOk ? okButton : cancelButton

    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true
    // Drawn right to left, so that the focus chain (the children's order) runs OK, Cancel, Reset.
    layoutDirection: Qt.RightToLeft
    spacing: 4

    Button {
        id: okButton
        objectName: "dialogOkButton"
        visible: row.showOk
        flat: true
        Material.foreground: Theme.colors.primary
        text: qsTranslate("QPlatformTheme", "OK")
        font.capitalization: Font.AllUppercase
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: row.okClicked()
    }
    Button {
        id: cancelButton
        objectName: "dialogCancelButton"
        flat: true
        Material.foreground: Theme.colors.primary
        text: qsTranslate("QPlatformTheme", "Cancel")
        font.capitalization: Font.AllUppercase
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: row.cancelClicked()
    }
    Button {
        objectName: "dialogResetButton"
        visible: row.showReset
        flat: true
        Material.foreground: Theme.colors.primary
        text: I18n.t.general.reset
        font.capitalization: Font.AllUppercase
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: row.resetClicked()
    }
    Item { Layout.fillWidth: true }
}
